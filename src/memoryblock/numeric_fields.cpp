// The Double a field reads as is the nearest one, ties to even. A Double
// stored into a field is cut toward zero; what lies outside the signed 64-bit
// range takes fixed patterns (see kernels/double_conversion.h).
#include "memoryblock/numeric_fields.h"

#include "kernels/double_conversion.h"
#include "memoryblock/field_codec.h"

namespace {

double DoubleOfULong(uint64_t unit) { return static_cast<double>(static_cast<uint32_t>(unit)); }
double DoubleOfInt64(uint64_t unit) { return kernels::Int64ToDouble(static_cast<int64_t>(unit)); }

// A 32-bit field keeps the low 32 bits of the signed conversion, so -1.0
// stores 0xFFFFFFFF and 2^32 stores 0.
uint64_t Int64OfDouble(double value) {
  return static_cast<uint64_t>(kernels::DoubleToInt64(value));
}

constexpr FieldCodec<double> kULong{4, DoubleOfULong, Int64OfDouble};
constexpr FieldCodec<double> kInt64{8, DoubleOfInt64, Int64OfDouble};
constexpr FieldCodec<double> kUInt64{8, kernels::UInt64ToDouble, kernels::DoubleToUInt64};

}  // namespace

double ULongZKT(HostObject instance, int32_t offset) {
  return ReadField<kULong>(instance, offset, kPlainOrder);
}

void SetULongZKT(HostObject instance, int32_t offset, double value) {
  WriteField<kULong>(instance, offset, kPlainOrder, value);
}

double ULongEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadField<kULong>(instance, offset, ByteOrderOf(littleEndian));
}

void SetULongEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian, double value) {
  WriteField<kULong>(instance, offset, ByteOrderOf(littleEndian), value);
}

double Int64DoubleZKT(HostObject instance, int32_t offset) {
  return ReadField<kInt64>(instance, offset, kPlainOrder);
}

void SetInt64DoubleZKT(HostObject instance, int32_t offset, double value) {
  WriteField<kInt64>(instance, offset, kPlainOrder, value);
}

double Int64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadField<kInt64>(instance, offset, ByteOrderOf(littleEndian));
}

void SetInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                             double value) {
  WriteField<kInt64>(instance, offset, ByteOrderOf(littleEndian), value);
}

double UInt64DoubleZKT(HostObject instance, int32_t offset) {
  return ReadField<kUInt64>(instance, offset, kPlainOrder);
}

void SetUInt64DoubleZKT(HostObject instance, int32_t offset, double value) {
  WriteField<kUInt64>(instance, offset, kPlainOrder, value);
}

double UInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadField<kUInt64>(instance, offset, ByteOrderOf(littleEndian));
}

void SetUInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                              double value) {
  WriteField<kUInt64>(instance, offset, ByteOrderOf(littleEndian), value);
}
