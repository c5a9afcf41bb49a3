// Every candidate position in turn, compared byte by byte.
#include "kernels/find/find.h"

namespace kernels::plain {

ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength) {
  for (size_t position = 0; position + patternLength <= rangeLength; ++position) {
    size_t matched = 0;
    while (matched < patternLength && range[position + matched] == pattern[matched]) ++matched;
    if (matched == patternLength) return static_cast<ptrdiff_t>(position);
  }
  return kNoMatch;
}

}  // namespace kernels::plain
