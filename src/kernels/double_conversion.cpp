#include "kernels/double_conversion.h"

#include "platform/target.h"

namespace kernels {

namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr uint64_t kTopBit = uint64_t{1} << 63;

}  // namespace

int64_t DoubleToInt64(double value) {
  if (!(value > -kTwoTo63 && value < kTwoTo63)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// Values from 2^63 are shifted down into the signed range and the top bit put
// back; 2^64 and above shift to a value that is still out of range, whose
// -2^63 wraps to 0 when the top bit is added.
uint64_t DoubleToUInt64(double value) {
  if (value >= kTwoTo63) return static_cast<uint64_t>(DoubleToInt64(value - kTwoTo63)) + kTopBit;
  return static_cast<uint64_t>(DoubleToInt64(value));
}

// Through the 32-bit halves, which convert exactly, so that the one rounding
// is an SSE2 addition: nearest, ties to even, whatever state the x87 unit is
// left in.
double UInt64ToDouble(uint64_t value) {
  const auto high = static_cast<uint32_t>(value >> 32);
  const auto low = static_cast<uint32_t>(value);
  return static_cast<double>(high) * kTwoTo32 + static_cast<double>(low);
}

double Int64ToDouble(int64_t value) {
  const auto high = static_cast<int32_t>(value >> 32);
  const auto low = static_cast<uint32_t>(value);
  return static_cast<double>(high) * kTwoTo32 + static_cast<double>(low);
}

}  // namespace kernels
