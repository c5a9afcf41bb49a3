// The text is plain decimal: digits with no leading zeros, "-" in front of a
// negative signed value, nothing else. It is formatted backwards into a fixed
// buffer and parsed in one pass over the String's bytes, with no allocation
// but the String returned.
#include "memoryblock/decimal_text.h"

#include "memoryblock/block.h"
#include "memoryblock/byte_order.h"

namespace {

// Room for the longest texts, "-9223372036854775808" and
// "18446744073709551615", in front of a zero byte in the last place.
struct DecimalText {
  static constexpr int32_t kCapacity = 20;
  char buffer[kCapacity + 1];
  char* first;  // the text runs from here to the zero byte

  char* End() { return buffer + kCapacity; }
  int32_t Length() const { return static_cast<int32_t>(buffer + kCapacity - first); }
};

// On a 32-bit machine a 64-bit division is a library call. Dividing 16 bits at
// a time keeps every step within 32 bits: the remainder is below 10000, so
// remainder * 2^16 + 16 bits stays below 2^32. Returns the remainder.
uint32_t DivideBy10000(uint64_t& value) {
  uint64_t quotient = 0;
  uint32_t remainder = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    const uint32_t part = (remainder << 16) | (static_cast<uint32_t>(value >> shift) & 0xFFFF);
    quotient = (quotient << 16) | (part / 10000);
    remainder = part % 10000;
  }
  value = quotient;
  return remainder;
}

// Each writer puts its digits just before `end` and returns the first of them.
char* WriteFourDigits(char* end, uint32_t value) {
  for (int digit = 0; digit < 4; ++digit, value /= 10) *--end = static_cast<char>('0' + value % 10);
  return end;
}

char* WriteDigits(char* end, uint32_t value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// Groups of four digits come off the low end until what is left fits in 32
// bits; a value that large has more digits in front, so a group keeps its zeros.
char* WriteDigits(char* end, uint64_t value) {
  while (value > UINT32_MAX) end = WriteFourDigits(end, DivideBy10000(value));
  return WriteDigits(end, static_cast<uint32_t>(value));
}

void UInt64ToDecimal(uint64_t value, DecimalText& text) {
  *text.End() = '\0';
  text.first = WriteDigits(text.End(), value);
}

// The magnitude is negated modulo 2^64, so -2^63 comes out as 9223372036854775808.
void Int64ToDecimal(int64_t value, DecimalText& text) {
  const bool negative = value < 0;
  const uint64_t bits = static_cast<uint64_t>(value);
  UInt64ToDecimal(negative ? 0 - bits : bits, text);
  if (negative) *--text.first = '-';
}

// Takes one more digit into `value`, modulo 2^64; false for any other byte.
bool TakeDigit(uint8_t character, uint64_t& value) {
  const unsigned digit = character - unsigned{'0'};
  if (digit > 9) return false;
  value = value * 10 + digit;
  return true;
}

// Reads digits from the start up to the first other byte.
uint64_t DecimalToUInt64(HostText text) {
  uint64_t value = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    if (!TakeDigit(text.bytes[i], value)) break;
  }
  return value;
}

// One "-" anywhere among the leading digits makes the whole number negative,
// and the digits on both sides of it join: "5-" is -5 and "3-4" is -34. A
// second "-" ends the number, as any byte but a digit does. Stored texts rely
// on this reading, so it stays. Values beyond the signed range wrap.
int64_t DecimalToInt64(HostText text) {
  uint64_t value = 0;
  bool negative = false;
  for (int32_t i = 0; i < text.length; ++i) {
    const uint8_t character = text.bytes[i];
    if (character == '-' && !negative) {
      negative = true;
    } else if (!TakeDigit(character, value)) {
      break;
    }
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

enum class Signedness { Signed, Unsigned };

HostString ReadText(HostObject block, int32_t offset, ByteOrder order, Signedness signedness) {
  const uint8_t* field = FixedWidthField(block, offset, 8);
  if (field == nullptr) return nullptr;
  const uint64_t bits = LoadUInt64(field, order);
  DecimalText text;
  if (signedness == Signedness::Signed) {
    Int64ToDecimal(static_cast<int64_t>(bits), text);
  } else {
    UInt64ToDecimal(bits, text);
  }
  return BuildHostString(text.first, text.Length(), TextEncodingMacRoman);
}

void WriteText(HostObject block, int32_t offset, ByteOrder order, Signedness signedness,
               HostString string) {
  uint8_t* field = FixedWidthField(block, offset, 8);
  if (field == nullptr) return;
  const HostText text = ReadHostText(string);
  const uint64_t bits = signedness == Signedness::Signed
                            ? static_cast<uint64_t>(DecimalToInt64(text))
                            : DecimalToUInt64(text);
  StoreUInt64(field, bits, order);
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
