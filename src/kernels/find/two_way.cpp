#include "kernels/find/find.h"

namespace kernels {

// Crochemore and Perrin's Two-Way algorithm. The pattern is cut in two at a
// critical place, where the shortest repetition seen across the cut is as
// long as the pattern's period. At each position the right part is compared
// from the cut onward; a mismatch there moves the pattern past the bytes that
// matched. Once the right part matches, the left part is compared; a
// mismatch there moves it by the period, or, when the pattern does not
// repeat within itself, by more than either part.
namespace two_way {

namespace {

// A suffix of the pattern, by where it starts, and its period.
struct Suffix {
  size_t start;
  size_t period;
};

// The greatest suffix of the pattern in lexicographic order, bytes ordered by
// value or, with `reverseOrder`, the other way; found in linear time by
// comparing the greatest so far with a rival suffix that starts after it.
Suffix GreatestSuffix(const uint8_t* pattern, size_t length, bool reverseOrder) {
  Suffix greatest{0, 1};
  size_t rival = 1;
  size_t matched = 0;  // how many bytes from the start of each agree
  while (rival + matched < length) {
    const uint8_t ours = pattern[greatest.start + matched];
    const uint8_t theirs = pattern[rival + matched];
    if (theirs == ours) {
      // One more byte of the greatest suffix's period repeats in the rival.
      if (++matched == greatest.period) {
        rival += matched;
        matched = 0;
      }
    } else if ((theirs < ours) != reverseOrder) {
      // The rival, and every suffix that starts within what matched of it,
      // is smaller; the greatest so far repeats no further than here.
      rival += matched + 1;
      matched = 0;
      greatest.period = rival - greatest.start;
    } else {
      greatest = {rival, 1};
      rival = greatest.start + 1;
      matched = 0;
    }
  }
  return greatest;
}

// The later of the two greatest suffixes starts at a critical place.
Suffix CriticalCut(const uint8_t* pattern, size_t length) {
  const Suffix byValue = GreatestSuffix(pattern, length, false);
  const Suffix byReverse = GreatestSuffix(pattern, length, true);
  return byValue.start > byReverse.start ? byValue : byReverse;
}

// How many of the bytes [from, to) of the pattern match the text there, up
// from `from`.
size_t MatchingUp(const uint8_t* text, const uint8_t* pattern, size_t from, size_t to) {
  size_t i = from;
  while (i < to && pattern[i] == text[i]) ++i;
  return i;
}

// Whether the bytes [from, to) of the pattern match the text there.
bool Matches(const uint8_t* text, const uint8_t* pattern, size_t from, size_t to) {
  return memcmp(text + from, pattern + from, to - from) == 0;
}

}  // namespace

ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength) {
  if (rangeLength < patternLength) return kNoMatch;
  const Suffix cut = CriticalCut(pattern, patternLength);
  const size_t split = cut.start;
  // A pattern whose left part recurs one period on repeats with that period:
  // after a shift by it, the bytes that matched at its end still match, and
  // `remembered` counts them. Any other is shifted past both parts.
  const bool periodic = memcmp(pattern, pattern + cut.period, split) == 0;
  const size_t longerPart = split > patternLength - split ? split : patternLength - split;
  const size_t shift = periodic ? cut.period : longerPart + 1;
  size_t remembered = 0;
  for (size_t at = 0; at <= rangeLength - patternLength;) {
    const uint8_t* const text = range + at;
    const size_t rightEnd =
        MatchingUp(text, pattern, split > remembered ? split : remembered, patternLength);
    if (rightEnd < patternLength) {
      at += rightEnd - split + 1;
      remembered = 0;
    } else if (split <= remembered || Matches(text, pattern, remembered, split)) {
      return static_cast<ptrdiff_t>(at);
    } else {
      at += shift;
      remembered = periodic ? patternLength - shift : 0;
    }
  }
  return kNoMatch;
}

}  // namespace two_way

}  // namespace kernels
