// The Double a field reads as is the nearest one, ties to even. A Double
// stored into a field is cut toward zero; what lies outside the signed 64-bit
// range takes fixed patterns (see DoubleToInt64 and DoubleToUInt64), never
// reaching a C++ conversion, which would be undefined for it.
#include "memoryblock/numeric_fields.h"

#include "memoryblock/block.h"
#include "memoryblock/byte_order.h"

namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// Cut toward zero. NaN, both infinities and every value outside
// (-2^63, 2^63) give -2^63, which is also the result for -2^63 itself.
int64_t DoubleToInt64(double value) {
  if (!(value > -kTwoTo63 && value < kTwoTo63)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// Values from 2^63 are shifted down into the signed range and the top bit put
// back, so that [2^63, 2^64) keeps its value while 2^64, everything above it
// and +infinity wrap to 0. Everything else, negatives and NaN included, is the
// bit pattern of DoubleToInt64.
uint64_t DoubleToUInt64(double value) {
  if (value >= kTwoTo63) return static_cast<uint64_t>(DoubleToInt64(value - kTwoTo63)) + kTopBit;
  return static_cast<uint64_t>(DoubleToInt64(value));
}

// The conversions to Double go through the 32-bit halves, which convert
// exactly, so that the one rounding is an SSE2 addition: nearest, ties to even,
// whatever state the x87 unit is left in.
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

double ReadULong(HostObject block, int32_t offset, ByteOrder order) {
  const uint8_t* field = FixedWidthField(block, offset, 4);
  return field != nullptr ? static_cast<double>(LoadUInt32(field, order)) : 0.0;
}

// The low 32 bits of the signed conversion, so -1.0 stores 0xFFFFFFFF and 2^32 stores 0.
void WriteULong(HostObject block, int32_t offset, ByteOrder order, double value) {
  uint8_t* field = FixedWidthField(block, offset, 4);
  if (field != nullptr) StoreUInt32(field, static_cast<uint32_t>(DoubleToInt64(value)), order);
}

double ReadInt64(HostObject block, int32_t offset, ByteOrder order) {
  const uint8_t* field = FixedWidthField(block, offset, 8);
  return field != nullptr ? Int64ToDouble(static_cast<int64_t>(LoadUInt64(field, order))) : 0.0;
}

void WriteInt64(HostObject block, int32_t offset, ByteOrder order, double value) {
  uint8_t* field = FixedWidthField(block, offset, 8);
  if (field != nullptr) StoreUInt64(field, static_cast<uint64_t>(DoubleToInt64(value)), order);
}

double ReadUInt64(HostObject block, int32_t offset, ByteOrder order) {
  const uint8_t* field = FixedWidthField(block, offset, 8);
  return field != nullptr ? UInt64ToDouble(LoadUInt64(field, order)) : 0.0;
}

void WriteUInt64(HostObject block, int32_t offset, ByteOrder order, double value) {
  uint8_t* field = FixedWidthField(block, offset, 8);
  if (field != nullptr) StoreUInt64(field, DoubleToUInt64(value), order);
}

}  // namespace

double ULongZKT(HostObject instance, int32_t offset) {
  return ReadULong(instance, offset, ByteOrder::LittleEndian);
}

void SetULongZKT(HostObject instance, int32_t offset, double value) {
  WriteULong(instance, offset, ByteOrder::LittleEndian, value);
}

double ULongEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadULong(instance, offset, ByteOrderOf(littleEndian));
}

void SetULongEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian, double value) {
  WriteULong(instance, offset, ByteOrderOf(littleEndian), value);
}

double Int64DoubleZKT(HostObject instance, int32_t offset) {
  return ReadInt64(instance, offset, ByteOrder::LittleEndian);
}

void SetInt64DoubleZKT(HostObject instance, int32_t offset, double value) {
  WriteInt64(instance, offset, ByteOrder::LittleEndian, value);
}

double Int64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadInt64(instance, offset, ByteOrderOf(littleEndian));
}

void SetInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                             double value) {
  WriteInt64(instance, offset, ByteOrderOf(littleEndian), value);
}

double UInt64DoubleZKT(HostObject instance, int32_t offset) {
  return ReadUInt64(instance, offset, ByteOrder::LittleEndian);
}

void SetUInt64DoubleZKT(HostObject instance, int32_t offset, double value) {
  WriteUInt64(instance, offset, ByteOrder::LittleEndian, value);
}

double UInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadUInt64(instance, offset, ByteOrderOf(littleEndian));
}

void SetUInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                              double value) {
  WriteUInt64(instance, offset, ByteOrderOf(littleEndian), value);
}
