// The text is formatted into a fixed buffer and parsed in one pass over the
// String's bytes (kernels/decimal/decimal.h), with no allocation but the String
// returned.
#include "memoryblock/decimal_text.h"

#include "kernels/byte_order.h"
#include "kernels/decimal/decimal.h"
#include "memoryblock/ranges.h"

namespace {

using kernels::ByteOrder;

enum class Signedness { Signed, Unsigned };

HostString ReadText(HostObject block, int32_t offset, ByteOrder order, Signedness signedness) {
  const uint8_t* field = FixedWidthField(block, offset, 8);
  if (field == nullptr) return nullptr;
  const auto bits = kernels::LoadInOrder<uint64_t>(field, order);
  kernels::DecimalText text;
  if (signedness == Signedness::Signed) {
    kernels::FormatInt64(static_cast<int64_t>(bits), text);
  } else {
    kernels::FormatUInt64(bits, text);
  }
  return BuildHostString(text.first, text.Length(), TextEncodingMacRoman);
}

// The String is read only once the field is known to fit.
void WriteText(HostObject block, int32_t offset, ByteOrder order, Signedness signedness,
               HostString string) {
  uint8_t* field = FixedWidthField(block, offset, 8);
  if (field == nullptr) return;
  const HostText text = ReadHostText(string);
  const auto length = static_cast<size_t>(text.length);
  const uint64_t bits = signedness == Signedness::Signed
                            ? static_cast<uint64_t>(kernels::ParseInt64(text.bytes, length))
                            : kernels::ParseUInt64(text.bytes, length);
  kernels::StoreInOrder(field, bits, order);
}

}  // namespace

HostString Int64StrZKT(HostObject instance, int32_t offset) {
  return ReadText(instance, offset, ByteOrder::LittleEndian, Signedness::Signed);
}

void SetInt64StrZKT(HostObject instance, int32_t offset, HostString text) {
  WriteText(instance, offset, ByteOrder::LittleEndian, Signedness::Signed, text);
}

HostString Int64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadText(instance, offset, ByteOrderOf(littleEndian), Signedness::Signed);
}

void SetInt64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                          HostString text) {
  WriteText(instance, offset, ByteOrderOf(littleEndian), Signedness::Signed, text);
}

HostString UInt64StrZKT(HostObject instance, int32_t offset) {
  return ReadText(instance, offset, ByteOrder::LittleEndian, Signedness::Unsigned);
}

void SetUInt64StrZKT(HostObject instance, int32_t offset, HostString text) {
  WriteText(instance, offset, ByteOrder::LittleEndian, Signedness::Unsigned, text);
}

HostString UInt64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {
  return ReadText(instance, offset, ByteOrderOf(littleEndian), Signedness::Unsigned);
}

void SetUInt64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                           HostString text) {
  WriteText(instance, offset, ByteOrderOf(littleEndian), Signedness::Unsigned, text);
}
