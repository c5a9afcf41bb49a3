#include "kernels/find/find.h"

#include <emmintrin.h>

#include "kernels/find/pages.h"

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

ZKT_READS_AHEAD inline __m128i Load16Ahead(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Where the bytes [from, to) of the pattern first differ from the text
// there, or `to`, 16 at a time (SSE2 is every machine's floor).
ZKT_READS_AHEAD size_t MismatchFrom(const uint8_t* text, const uint8_t* pattern, size_t from,
                                    size_t to) {
  size_t i = from;
  for (; to - i >= 16; i += 16) {
    const uint32_t equal = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(Load16Ahead(text + i), Load16Ahead(pattern + i))));
    if (equal != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~equal));
  }
  while (i < to && pattern[i] == text[i]) ++i;
  return i;
}

// The same for a run of at least one byte, as the search's loop compares:
// most tries differ at once.
ZKT_READS_AHEAD inline size_t MatchingUp(const uint8_t* text, const uint8_t* pattern, size_t from,
                                         size_t to) {
  if (pattern[from] != text[from]) return from;
  return MismatchFrom(text, pattern, from, to);
}

// A Two-Way search of one range for one pattern that stops where it is told
// and goes on from there, so that it can be held to the pages it may read.
class Search {
 public:
  // Prepares the search of `range` from position `from`; reads the pattern.
  Search(const uint8_t* range, const uint8_t* pattern, size_t patternLength, size_t from);

  // The first match at a position below `end`, or kNoMatch once the search
  // has passed `end`. Reads no byte at or past end + patternLength - 1.
  ptrdiff_t Find(size_t end);

 private:
  const uint8_t* range_;
  const uint8_t* pattern_;
  size_t patternLength_;
  size_t split_;           // where the right part starts
  size_t shift_;           // how far a mismatch in the left part moves the pattern
  bool periodic_;          // whether the pattern repeats with the period
  size_t at_;              // the position tried next
  size_t remembered_ = 0;  // how many of its bytes are known to match
};

}  // namespace

Search::Search(const uint8_t* range, const uint8_t* pattern, size_t patternLength, size_t from)
    : range_(range), pattern_(pattern), patternLength_(patternLength), at_(from) {
  const Suffix cut = CriticalCut(pattern, patternLength);
  split_ = cut.start;
  // A pattern whose left part recurs one period on repeats with that period:
  // after a shift by it, the bytes that matched at its end still match, and
  // `remembered_` counts them. Any other is shifted past both parts.
  periodic_ = memcmp(pattern, pattern + cut.period, split_) == 0;
  const size_t longerPart = split_ > patternLength - split_ ? split_ : patternLength - split_;
  shift_ = periodic_ ? cut.period : longerPart + 1;
}

ZKT_READS_AHEAD ptrdiff_t Search::Find(size_t end) {
  // Held in locals while the loop runs: the bytes it reads might otherwise
  // be taken to alias the members.
  const uint8_t* const pattern = pattern_;
  const size_t patternLength = patternLength_;
  const size_t split = split_;
  size_t at = at_;
  size_t remembered = remembered_;
  ptrdiff_t found = kNoMatch;
  while (at < end) {
    const uint8_t* const text = range_ + at;
    const size_t rightEnd =
        MatchingUp(text, pattern, split > remembered ? split : remembered, patternLength);
    if (rightEnd < patternLength) {
      at += rightEnd - split + 1;
      remembered = 0;
    } else if (split <= remembered || MatchingUp(text, pattern, remembered, split) == split) {
      found = static_cast<ptrdiff_t>(at);
      break;
    } else {
      at += shift_;
      remembered = periodic_ ? patternLength - shift_ : 0;
    }
  }
  at_ = at;
  remembered_ = remembered;
  return found;
}

ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength) {
  if (rangeLength < patternLength) return kNoMatch;
  Search search(range, pattern, patternLength, 0);
  pages::PageWalk walk(range, rangeLength, pattern, patternLength);
  return walk.Walk(search);
}

ptrdiff_t FindRest(pages::PageWalk& walk, const uint8_t* range, const uint8_t* pattern,
                   size_t patternLength, size_t from) {
  Search search(range, pattern, patternLength, from);
  return walk.Walk(search);
}

}  // namespace two_way

}  // namespace kernels
