// Fixed-width fields: unsigned 32-bit and signed and unsigned 64-bit
// integers in either byte order, exchanged as Doubles or as decimal text.
#include <string>

#include "call_context.h"
#include "zkt_model/numbers.h"

namespace zkt_model {

std::optional<Address> FixedWidthField(CallContext& call, ObjectId block, int32_t offset,
                                       int32_t width) {
  if (block == 0) return std::nullopt;  // a nil block is never handed to the host
  const int32_t size = call.SizeOf(block);
  if (offset < 0) return std::nullopt;
  if (size > 0 && int64_t{offset} + width > size) return std::nullopt;
  const Address data = call.DataOf(block);
  if (data == 0) return std::nullopt;
  const Address field = data + offset;
  if (!BelowTop(field, static_cast<uint64_t>(width))) return std::nullopt;
  call.Touch(field, static_cast<uint64_t>(width));
  return field;
}

namespace {

int32_t WidthOf(FieldFormat format) { return format == FieldFormat::UInt32 ? 4 : 8; }

// Byte i of a little-endian field holds bits 8i to 8i + 7; a big-endian
// field holds its bytes in the reverse order.
uint64_t LoadField(CallContext& call, Address field, int32_t width, bool littleEndian) {
  uint64_t value = 0;
  for (int32_t i = 0; i < width; ++i) {
    const uint64_t byte = call.Read(field + i);
    const int32_t place = littleEndian ? i : width - 1 - i;
    value |= byte << (8 * place);
  }
  return value;
}

void StoreField(CallContext& call, Address field, int32_t width, bool littleEndian,
                uint64_t value) {
  for (int32_t i = 0; i < width; ++i) {
    const int32_t place = littleEndian ? i : width - 1 - i;
    call.Write(field + i, static_cast<uint8_t>(value >> (8 * place)));
  }
}

std::string DecimalOf(uint64_t bits, bool isSigned) {
  return isSigned ? std::to_string(static_cast<int64_t>(bits)) : std::to_string(bits);
}

}  // namespace

Value ReadNumber(CallContext& call, ObjectId self, int32_t offset, FieldFormat format,
                 bool littleEndian) {
  const int32_t width = WidthOf(format);
  const std::optional<Address> field = FixedWidthField(call, self, offset, width);
  if (!field) return Value::OfDouble(0.0);
  const uint64_t bits = LoadField(call, *field, width, littleEndian);
  switch (format) {
    case FieldFormat::UInt32:
      return Value::OfDouble(UInt64ToDouble(static_cast<uint32_t>(bits)));
    case FieldFormat::Int64:
      return Value::OfDouble(Int64ToDouble(static_cast<int64_t>(bits)));
    case FieldFormat::UInt64:
      return Value::OfDouble(UInt64ToDouble(bits));
  }
  return Value::OfDouble(0.0);
}

void WriteNumber(CallContext& call, ObjectId self, int32_t offset, FieldFormat format,
                 bool littleEndian, double value) {
  const int32_t width = WidthOf(format);
  const std::optional<Address> field = FixedWidthField(call, self, offset, width);
  if (!field) return;
  const uint64_t bits = format == FieldFormat::UInt64 ? DoubleToUInt64(value)
                                                      : static_cast<uint64_t>(DoubleToInt64(value));
  // The unsigned 32-bit field keeps the low 32 bits.
  StoreField(call, *field, width, littleEndian, bits);
}

Value ReadDecimal(CallContext& call, ObjectId self, int32_t offset, bool isSigned,
                  bool littleEndian) {
  const std::optional<Address> field = FixedWidthField(call, self, offset, 8);
  if (!field) return Value::OfObject(Type::String, 0);
  const std::string text = DecimalOf(LoadField(call, *field, 8, littleEndian), isSigned);
  return Value::OfObject(
      Type::String,
      call.BuildHostString(std::vector<uint8_t>(text.begin(), text.end()), kMacRoman));
}

// The String is read only once the field is known to fit.
void WriteDecimal(CallContext& call, ObjectId self, int32_t offset, bool isSigned,
                  bool littleEndian, ObjectId text) {
  const std::optional<Address> field = FixedWidthField(call, self, offset, 8);
  if (!field) return;
  const std::vector<uint8_t> characters = call.TextOf(text);
  const uint64_t bits = isSigned ? DecimalToInt64(characters) : DecimalToUInt64(characters);
  StoreField(call, *field, 8, littleEndian, bits);
}

}  // namespace zkt_model
