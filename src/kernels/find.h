// Finding the first occurrence of a byte pattern in a run of bytes.
#pragma once

#include "platform/libc.h"

namespace kernels {

constexpr ptrdiff_t kNoMatch = -1;

// The index in `range` of the first match of the `patternLength` bytes at
// `pattern` that lies wholly inside the `rangeLength` bytes at `range`, or
// kNoMatch. The pattern holds at least one byte. Nothing outside the range
// or the pattern is read, and of the range no page that a scan trying one
// position after another, up to its first match, would leave untouched: the
// range may be longer than the memory behind it (find_pages.h).
ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength);

namespace plain {
ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength);
}

// Two-Way string matching: at most 2 * rangeLength byte comparisons in the
// search and a few per pattern byte before it, in constant space, whatever
// the bytes. The vector versions hand a search to it when their filter lets
// through more candidates than it saves work.
namespace two_way {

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
  size_t split_;      // where the right part starts
  size_t shift_;      // how far a mismatch in the left part moves the pattern
  bool periodic_;     // whether the pattern repeats with the period
  size_t at_;         // the position tried next
  size_t remembered_ = 0;  // how many of its bytes are known to match
};

ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength);
}

// The vector versions, for the level each namespace names: candidates whose
// first and last bytes match are found a vector of positions at a time.
namespace sse2 {
ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength);
}
namespace avx2 {
ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength);
}

}  // namespace kernels
