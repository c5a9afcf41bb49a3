#include "kernels/decimal/decimal.h"

namespace kernels {

namespace {

constexpr uint32_t kTenToThe8 = 100000000;

// "00", "01", ... "99": the two digits of each number below 100, so that
// digits are written two at a time.
struct DigitPairs {
  char digits[200];
};

constexpr DigitPairs MakeDigitPairs() {
  DigitPairs pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.digits[2 * i] = static_cast<char>('0' + i / 10);
    pairs.digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}

constexpr DigitPairs kDigitPairs = MakeDigitPairs();

// Each writer puts its digits just before `end` and returns the first of them.
// Every division below is of 32 bits by a constant, which the compiler makes
// a multiplication and a shift.
char* WritePair(char* end, uint32_t belowHundred) {
  end -= 2;
  memcpy(end, kDigitPairs.digits + 2 * belowHundred, 2);
  return end;
}

// Exactly eight digits, zeros in front, of a number below 10^8.
char* WriteEightDigits(char* end, uint32_t value) {
  const uint32_t high = value / 10000;
  const uint32_t low = value % 10000;
  end = WritePair(end, low % 100);
  end = WritePair(end, low / 100);
  end = WritePair(end, high % 100);
  return WritePair(end, high / 100);
}

// The digits of a number, with no zeros in front.
char* WriteDigits(char* end, uint32_t value) {
  for (; value >= 100; value /= 100) end = WritePair(end, value % 100);
  if (value >= 10) return WritePair(end, value);
  *--end = static_cast<char>('0' + value);
  return end;
}

// The high 64 bits of the 128-bit product, from four 32-bit products: on a
// 32-bit machine each is one multiplication.
uint64_t HighProduct(uint64_t a, uint64_t b) {
  const auto aLow = static_cast<uint32_t>(a);
  const auto aHigh = static_cast<uint32_t>(a >> 32);
  const auto bLow = static_cast<uint32_t>(b);
  const auto bHigh = static_cast<uint32_t>(b >> 32);
  const uint64_t lowLow = uint64_t{aLow} * bLow;
  const uint64_t lowHigh = uint64_t{aLow} * bHigh;
  const uint64_t highLow = uint64_t{aHigh} * bLow;
  const uint64_t highHigh = uint64_t{aHigh} * bHigh;
  const uint64_t middle =
      (lowLow >> 32) + static_cast<uint32_t>(lowHigh) + static_cast<uint32_t>(highLow);
  return highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
}

// value / 10^8, as value times 2^90 / 10^8 rounded up, over 2^90. Rounding up
// adds less than 2^26 / 10^8 to the multiplier, so less than value * 2^26 /
// (10^8 * 2^90) < 10^-8 to a quotient whose fraction is at most 1 - 10^-8:
// no quotient reaches the next integer.
uint64_t DivideByTenToThe8(uint64_t value) {
  constexpr uint64_t kReciprocal = 0xABCC77118461CEFD;  // ceil(2^90 / 10^8)
  return HighProduct(value, kReciprocal) >> 26;
}

// A number of 2^32 or more as up to four digits in front of two groups of
// eight. Each group is what is left of a 32-bit word once the groups above
// it are taken away, so the subtractions can wrap within 32 bits; the second
// division is of a number below 2^38, 10^8 being 2^8 * 390625.
char* WriteDigitsAbove32Bits(char* end, uint64_t value) {
  const uint64_t aboveLastGroup = DivideByTenToThe8(value);
  const auto lastGroup =
      static_cast<uint32_t>(value) - static_cast<uint32_t>(aboveLastGroup) * kTenToThe8;
  const uint32_t top = static_cast<uint32_t>(aboveLastGroup >> 8) / 390625;
  const auto middleGroup = static_cast<uint32_t>(aboveLastGroup) - top * kTenToThe8;
  end = WriteEightDigits(end, lastGroup);
  if (top == 0) return WriteDigits(end, middleGroup);
  end = WriteEightDigits(end, middleGroup);
  return WriteDigits(end, top);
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
  text.first = value > UINT32_MAX ? WriteDigitsAbove32Bits(end, value)
                                  : WriteDigits(end, static_cast<uint32_t>(value));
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
