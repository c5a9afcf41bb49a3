#include "kernels/double_conversion.h"

#include "platform/target.h"

namespace kernels {

namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr uint64_t kTopBit = uint64_t{1} << 63;

}  // namespace

// The cut toward zero. SSE3's x87 store cuts by itself, and every processor
// the bundle runs on has it. Without it, the C++ conversion would be made on
// x87 with its rounding mode changed and put back around the store, a step
// that costs more than the rest of a field's call; so the cut is made in
// SSE2 conversions of 32 bits. A magnitude from 2^31 on is cut in two
// halves: the high one by scaling, which is exact, and the low one from
// what is left, which the subtraction leaves exact too, as both its terms
// are multiples of the magnitude's last place and the difference is below
// 2^32.
int64_t DoubleToInt64(double value) {
  if (!(value > -kTwoTo63 && value < kTwoTo63)) return INT64_MIN;
#if defined(__SSE3__)
  return static_cast<int64_t>(value);
#else
  constexpr double kTwoTo31 = 2147483648.0;
  constexpr double kTwoToMinus32 = 1 / kTwoTo32;
  constexpr uint32_t kTopBit32 = uint32_t{1} << 31;
  if (value > -kTwoTo31 && value < kTwoTo31) return static_cast<int32_t>(value);
  const double magnitude = value < 0 ? -value : value;
  const auto high = static_cast<int32_t>(magnitude * kTwoToMinus32);  // below 2^31
  const double rest = magnitude - static_cast<double>(high) * kTwoTo32;
  const uint32_t low =
      rest < kTwoTo31 ? static_cast<uint32_t>(static_cast<int32_t>(rest))
                      : static_cast<uint32_t>(static_cast<int32_t>(rest - kTwoTo31)) + kTopBit32;
  const auto cut = static_cast<int64_t>(uint64_t{static_cast<uint32_t>(high)} << 32 | low);
  return value < 0 ? -cut : cut;
#endif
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
