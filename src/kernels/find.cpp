#include "kernels/find.h"

namespace kernels {

// The first byte picks each candidate, found with memchr; only then are the
// rest compared. A pattern longer than the range reads nothing at all.
ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength) {
  if (rangeLength < patternLength) return kNoMatch;
  const size_t candidates = rangeLength - patternLength + 1;
  const size_t restLength = patternLength - 1;
  size_t position = 0;
  while (position < candidates) {
    const auto* found =
        static_cast<const uint8_t*>(memchr(range + position, pattern[0], candidates - position));
    if (found == nullptr) return kNoMatch;
    position = static_cast<size_t>(found - range);
    if (memcmp(found + 1, pattern + 1, restLength) == 0) return static_cast<ptrdiff_t>(position);
    ++position;
  }
  return kNoMatch;
}

}  // namespace kernels
