/*
 * Converts between decimal text, 64-bit integers and Doubles with integer arithmetic on the bits
 * of the Double, so no result depends on the rounding mode or on an out-of-range cast. PartsOf
 * splits a Double and WholePart cuts it towards zero; in the other direction NearestDouble rounds
 * to nearest, with ties to even. No function reports an error: text ends at the first character
 * that does not fit, its value wraps modulo 2^64, and Doubles out of range give fixed results.
 */
#include "zkt_model/numbers.h"

#include <string.h>

namespace zkt_model {

namespace {

constexpr int kFractionBits = 52;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
constexpr int kExponentBias = 1023;
constexpr uint32_t kExponentOfInfinity = 0x7FF;
constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;

bool IsDigit(uint8_t character) { return character >= '0' && character <= '9'; }

// A finite Double as (-1)^negative * significand * 2^exponent, with an
// integer significand below 2^53.
struct Parts {
  bool negative;
  bool finite;
  bool isNaN;
  uint64_t significand;
  int exponent;
};

Parts PartsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<uint32_t>(bits >> kFractionBits) & kExponentOfInfinity;
  const uint64_t fraction = bits & kFractionMask;
  Parts parts{(bits >> 63) != 0, biased != kExponentOfInfinity,
              biased == kExponentOfInfinity && fraction != 0, fraction, 0};
  if (biased == 0) {
    parts.exponent = 1 - kExponentBias - kFractionBits;  // subnormal: no hidden bit
  } else {
    // A normal number has a leading 1 that is not stored. For 1.0 the biased exponent is 1023,
    // which gives a significand of 2^52 and an exponent of -52.
    parts.significand |= uint64_t{1} << kFractionBits;
    parts.exponent = static_cast<int>(biased) - kExponentBias - kFractionBits;
  }
  return parts;
}

// The whole part of significand * 2^exponent, or nothing when it reaches 2^64.
bool WholePart(const Parts& parts, uint64_t& whole) {
  // Shifting a 64-bit value by 64 or more is undefined, so these tiny values are answered without
  // a shift.
  if (parts.exponent <= -64) {
    whole = 0;
  } else if (parts.exponent < 0) {
    whole = parts.significand >> -parts.exponent;
  } else {
    // The significand has its top bit at 52 (or lower): shifted by 12 or
    // more it reaches 2^64.
    if (parts.exponent + kFractionBits >= 64 && parts.significand != 0) return false;
    whole = parts.significand << parts.exponent;
  }
  return true;
}

double DoubleOfBits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

double NearestDouble(bool negative, uint64_t magnitude) {
  const uint64_t sign = negative ? kTwoTo63 : 0;
  // Zero has no top bit for the loop below to find.
  if (magnitude == 0) return DoubleOfBits(sign);
  int top = 63;
  while ((magnitude >> top) == 0) --top;
  uint64_t significand = magnitude;
  if (top > kFractionBits) {
    const int dropped = top - kFractionBits;
    significand = magnitude >> dropped;
    const uint64_t rest = magnitude & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    // A tie goes to the even significand: 2^53 + 1 becomes 2^53, and 2^53 + 3 becomes 2^53 + 4.
    if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
    if (significand >> (kFractionBits + 1) != 0) {  // rounded up to the next power of two
      significand >>= 1;
      ++top;
    }
  } else {
    significand <<= kFractionBits - top;
  }
  const auto biased = static_cast<uint64_t>(top + kExponentBias);
  return DoubleOfBits(sign | biased << kFractionBits | (significand & kFractionMask));
}

}  // namespace

uint64_t DecimalToUInt64(std::span<const uint8_t> text) {
  uint64_t value = 0;
  for (uint8_t character : text) {
    if (!IsDigit(character)) break;
    value = value * 10 + (character - '0');
  }
  return value;
}

uint64_t DecimalToInt64(std::span<const uint8_t> text) {
  uint64_t value = 0;
  bool negative = false;
  for (uint8_t character : text) {
    // A minus sign counts wherever it stands, but only once: "1-2" gives -12, and a second sign
    // ends the number.
    if (character == '-') {
      if (negative) break;
      negative = true;
    } else if (IsDigit(character)) {
      value = value * 10 + (character - '0');
    } else {
      break;
    }
  }
  return negative ? 0 - value : value;
}

int64_t DoubleToInt64(double value) {
  const Parts parts = PartsOf(value);
  uint64_t whole;
  // `whole` is set only when WholePart succeeds, so the order of these tests matters. NaN,
  // infinities and values out of range all give INT64_MIN.
  if (!parts.finite || !WholePart(parts, whole) || whole >= kTwoTo63) return INT64_MIN;
  return static_cast<int64_t>(parts.negative ? 0 - whole : whole);
}

uint64_t DoubleToUInt64(double value) {
  const Parts parts = PartsOf(value);
  if (!parts.negative && !parts.isNaN) {
    uint64_t whole;
    if (!parts.finite || !WholePart(parts, whole)) return 0;
    // Only 2^63 and above are settled here. Smaller, negative and NaN values take the signed path,
    // so -1.0 gives 2^64 - 1.
    if (whole >= kTwoTo63) return whole;
  }
  return static_cast<uint64_t>(DoubleToInt64(value));
}

double Int64ToDouble(int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  // Negating the unsigned bits also works for INT64_MIN, whose magnitude of 2^63 does not fit in
  // an int64_t.
  return value < 0 ? NearestDouble(true, 0 - bits) : NearestDouble(false, bits);
}

double UInt64ToDouble(uint64_t value) { return NearestDouble(false, value); }

}  // namespace zkt_model
