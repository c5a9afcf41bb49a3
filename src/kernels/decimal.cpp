#include "kernels/decimal.h"

namespace kernels {

namespace {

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

// Takes one more digit into `value`, modulo 2^64; false for any other byte.
bool TakeDigit(uint8_t character, uint64_t& value) {
  const unsigned digit = character - unsigned{'0'};
  if (digit > 9) return false;
  value = value * 10 + digit;
  return true;
}

}  // namespace

void FormatUInt64(uint64_t value, DecimalText& text) {
  char* end = text.buffer + DecimalText::kCapacity;
  *end = '\0';
  text.first = WriteDigits(end, value);
}

void FormatInt64(int64_t value, DecimalText& text) {
  const bool negative = value < 0;
  const auto bits = static_cast<uint64_t>(value);
  FormatUInt64(negative ? 0 - bits : bits, text);
  if (negative) *--text.first = '-';
}

uint64_t ParseUInt64(const uint8_t* text, size_t length) {
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!TakeDigit(text[i], value)) break;
  }
  return value;
}

int64_t ParseInt64(const uint8_t* text, size_t length) {
  uint64_t value = 0;
  bool negative = false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t character = text[i];
    if (character == '-' && !negative) {
      negative = true;
    } else if (!TakeDigit(character, value)) {
      break;
    }
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

}  // namespace kernels
