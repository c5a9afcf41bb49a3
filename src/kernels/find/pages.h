// How every fast search keeps to the pages a position-by-position scan would
// touch. Such a scan reads memory in order: each position's first byte, and
// further bytes only while they match the pattern; it stops at its first
// match. So it reaches a page only once every match that would lie wholly on
// the pages before it is ruled out. The range may be longer than the memory
// behind it (an open-ended block is trusted), and the next page may not be
// mapped: a search that read it first would fault where the scan does not.
//
// The search therefore goes a page at a time. Over the pages it may read, it
// searches the positions whose pattern lies wholly there, reading ahead as it
// likes. When none matches, the scan goes on to the next page: it tries a
// position there, or a position before it whose pattern runs onto it. Only
// when no position lies there does it depend on the bytes: the scan reaches
// the next page only if some position's pattern matches up to the page's end.
#pragma once

#include "kernels/find/find.h"

// The fast searches read ahead of the scan, within the range and the pages
// the scan touches: memory the caller vouched for, though it may run past the
// object that a checker tracking memory by the byte knows of (a heap block
// under an open-ended range). The address sanitizer is told to leave those
// reads alone, as it leaves the C library's own routines; the kernel tests
// hold them to the range and its pages with guard pages.
#define ZKT_READS_AHEAD __attribute__((no_sanitize("address")))

namespace kernels::pages {

// Page boundaries lie at least this far apart on every system the kernels
// run on.
constexpr size_t kPageBytes = 4096;

// The index of the first byte past the page that holds byte `index` of the
// range, or the range's length if that comes first.
inline size_t PageEndAfter(const uint8_t* range, size_t index, size_t rangeLength) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(range) + index;
  const size_t toPageEnd = kPageBytes - (address & (kPageBytes - 1));
  return rangeLength - index <= toPageEnd ? rangeLength : index + toPageEnd;
}

// Whether a scan that tries the positions [from, to), each of whose pattern
// runs past byte `readable`, reads that byte: whether one of them matches the
// pattern up to it. Only bytes before it are read. The vector searches pass
// a version that compares a vector at a time.
using MatchesUpTo = bool(const uint8_t* range, size_t from, size_t to, size_t readable,
                         const uint8_t* pattern);

ZKT_READS_AHEAD inline bool SomePositionMatchesUpTo(const uint8_t* range, size_t from, size_t to,
                                                    size_t readable, const uint8_t* pattern) {
  for (size_t position = from; position < to; ++position) {
    size_t matched = 0;
    while (position + matched < readable && range[position + matched] == pattern[matched]) {
      ++matched;
    }
    if (position + matched == readable) return true;
  }
  return false;
}

// What a search's Find gives when it hands the rest of the search over to
// another, which goes on from where it stopped.
constexpr ptrdiff_t kHandedOver = -2;

// FindFirst's search, page by page, of a range at least as long as the
// pattern. A search's `Find(end)` gives the first match at a position below
// `end`, going on from where it last stopped, and may read every byte before
// `end + patternLength - 1`; once it finds none, it is at or past `end`. It
// may also stop anywhere and give kHandedOver.
class PageWalk {
 public:
  PageWalk(const uint8_t* range, size_t rangeLength, const uint8_t* pattern, size_t patternLength,
           MatchesUpTo* matchesUpTo = SomePositionMatchesUpTo)
      : range_(range),
        rangeLength_(rangeLength),
        pattern_(pattern),
        patternLength_(patternLength),
        matchesUpTo_(matchesUpTo),
        readable_(PageEndAfter(range, 0, rangeLength)) {}

  // The first match, kNoMatch, or kHandedOver, after which Walk may go on
  // with another search.
  template <typename Search>
  ZKT_READS_AHEAD ptrdiff_t Walk(Search& search) {
    const size_t candidates = rangeLength_ - patternLength_ + 1;
    for (;;) {
      // The positions whose pattern ends before `readable_`.
      const size_t wholeWindows = readable_ >= patternLength_ ? readable_ - patternLength_ + 1 : 0;
      const ptrdiff_t found = search.Find(wholeWindows);
      if (found != kNoMatch) return found;
      if (readable_ == rangeLength_) return kNoMatch;
      // Every position from wholeWindows on runs past `readable_`.
      if (readable_ >= candidates &&
          !matchesUpTo_(range_, wholeWindows, candidates, readable_, pattern_)) {
        return kNoMatch;
      }
      readable_ = PageEndAfter(range_, readable_, rangeLength_);
    }
  }

 private:
  const uint8_t* range_;
  size_t rangeLength_;
  const uint8_t* pattern_;
  size_t patternLength_;
  MatchesUpTo* matchesUpTo_;
  size_t readable_;  // the bytes before it lie on pages the scan reaches
};

}  // namespace kernels::pages

namespace kernels::two_way {

// The rest of a search that a vector version hands over to Two-Way at
// position `from`, held to the pages `walk` lets it read.
ptrdiff_t FindRest(pages::PageWalk& walk, const uint8_t* range, const uint8_t* pattern,
                   size_t patternLength, size_t from);

}  // namespace kernels::two_way
