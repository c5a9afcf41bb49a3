// The Double a field reads as is the nearest one, ties to even. A Double
// stored into a field is cut toward zero; what lies outside the signed 64-bit
// range takes fixed patterns (see kernels/double_conversion.h).
#include "memoryblock/numeric_fields.h"

#include "kernels/byte_order.h"
#include "kernels/double_conversion.h"
#include "memoryblock/ranges.h"

namespace {

using kernels::ByteOrder;
using kernels::LoadInOrder;
using kernels::StoreInOrder;

double ReadULong(HostObject block, int32_t offset, ByteOrder order) {
  const uint8_t* field = FixedWidthField(block, offset, 4);
  return field != nullptr ? static_cast<double>(LoadInOrder<uint32_t>(field, order)) : 0.0;
}

// The low 32 bits of the signed conversion, so -1.0 stores 0xFFFFFFFF and 2^32 stores 0.
void WriteULong(HostObject block, int32_t offset, ByteOrder order, double value) {
  uint8_t* field = FixedWidthField(block, offset, 4);
  if (field == nullptr) return;
  StoreInOrder(field, static_cast<uint32_t>(kernels::DoubleToInt64(value)), order);
}

double ReadInt64(HostObject block, int32_t offset, ByteOrder order) {
  const uint8_t* field = FixedWidthField(block, offset, 8);
  if (field == nullptr) return 0.0;
  return kernels::Int64ToDouble(static_cast<int64_t>(LoadInOrder<uint64_t>(field, order)));
}

void WriteInt64(HostObject block, int32_t offset, ByteOrder order, double value) {
  uint8_t* field = FixedWidthField(block, offset, 8);
  if (field == nullptr) return;
  StoreInOrder(field, static_cast<uint64_t>(kernels::DoubleToInt64(value)), order);
}

double ReadUInt64(HostObject block, int32_t offset, ByteOrder order) {
  const uint8_t* field = FixedWidthField(block, offset, 8);
  return field != nullptr ? kernels::UInt64ToDouble(LoadInOrder<uint64_t>(field, order)) : 0.0;
}

void WriteUInt64(HostObject block, int32_t offset, ByteOrder order, double value) {
  uint8_t* field = FixedWidthField(block, offset, 8);
  if (field != nullptr) StoreInOrder(field, kernels::DoubleToUInt64(value), order);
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
