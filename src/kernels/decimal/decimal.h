// 64-bit integers as decimal text: digits with no leading zeros, "-" in front
// of a negative signed value, nothing else. Formatting writes backwards into a
// fixed buffer and parsing makes one pass over the text; neither allocates.
#pragma once

#include "kernels/versions.h"
#include "platform/libc.h"

namespace kernels {

// Room for the longest texts, "-9223372036854775808" and
// "18446744073709551615", in front of a zero byte in the last place.
struct DecimalText {
  static constexpr int32_t kCapacity = 20;
  char buffer[kCapacity + 1];
  char* first;  // the text runs from here to the zero byte

  int32_t Length() const { return static_cast<int32_t>(buffer + kCapacity - first); }
};

// Two digits at a time, from a table of digit pairs.
using FormatUInt64Function = void(uint64_t value, DecimalText& text);
FormatUInt64Function FormatUInt64;
// The magnitude is negated modulo 2^64, so -2^63 comes out as 9223372036854775808.
void FormatInt64(int64_t value, DecimalText& text);

// Reads digits from the start up to the first other byte; overflow wraps
// modulo 2^64, and a text that does not start with a digit reads as 0.
uint64_t ParseUInt64(const uint8_t* text, size_t length);
// As ParseUInt64, but one "-" anywhere among the leading digits makes the
// whole number negative, and the digits on both sides of it join: "5-" is -5
// and "3-4" is -34. A second "-" ends the number, as any byte but a digit
// does. Stored texts rely on this reading, so it stays.
int64_t ParseInt64(const uint8_t* text, size_t length);

// One 64-bit division by 10 a digit, as the formatting is defined.
namespace plain {
FormatUInt64Function FormatUInt64;
}

// No vector level speeds the formatting up: the plugin calls FormatUInt64
// itself, and the table holds it to the plain version.
inline constexpr Version<FormatUInt64Function> kFormatUInt64Versions[] = {
    {"plain", VectorLevel::SSE2, plain::FormatUInt64},
    {"digit pairs", VectorLevel::SSE2, FormatUInt64},
};

}  // namespace kernels
