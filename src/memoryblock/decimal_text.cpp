// The text is formatted into a fixed buffer and parsed in one pass over the
// String's bytes (kernels/decimal/decimal.h), with no allocation but the String
// returned.
#include "memoryblock/decimal_text.h"

#include "kernels/decimal/decimal.h"
#include "memoryblock/field_codec.h"

namespace {

using kernels::DecimalText;

// Every field here is 64 bits wide, so LoadUnit and StoreUnit take their 8-byte path.
constexpr int32_t kFieldBytes = 8;

// `text` lives on the caller's stack, so the String has to take its copy before the caller
// returns.
HostString StringOf(const DecimalText& text) {
  return BuildHostString(text.first, text.Length(), TextEncodingMacRoman);
}

// The unit's bits are reread as two's complement: 0xFFFFFFFFFFFFFFFF becomes "-1" here and
// "18446744073709551615" in UnsignedText.
HostString SignedText(uint64_t unit) {
  DecimalText text;
  kernels::FormatInt64(static_cast<int64_t>(unit), text);
  return StringOf(text);
}

HostString UnsignedText(uint64_t unit) {
  DecimalText text;
  kernels::FormatUInt64(unit, text);
  return StringOf(text);
}

// The parsed number goes back to raw bits, so "-1" fills the field with eight 0xFF bytes in either
// order.
uint64_t SignedValue(HostString string) {
  const HostText text = ReadHostText(string);
  return static_cast<uint64_t>(kernels::ParseInt64(text.bytes, static_cast<size_t>(text.length)));
}

// Needs its own parser, since values from 2^63 up do not fit the int64_t that SignedValue goes
// through.
uint64_t UnsignedValue(HostString string) {
  const HostText text = ReadHostText(string);
  return kernels::ParseUInt64(text.bytes, static_cast<size_t>(text.length));
}

}  // namespace

FIELD_ROW(Int64Str, HostString, kFieldBytes, SignedText, SignedValue)
FIELD_ROW(UInt64Str, HostString, kFieldBytes, UnsignedText, UnsignedValue)
