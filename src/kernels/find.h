// Finding the first occurrence of a byte pattern in a run of bytes.
#pragma once

#include "platform/libc.h"

namespace kernels {

constexpr ptrdiff_t kNoMatch = -1;

// The index in `range` of the first match of the `patternLength` bytes at
// `pattern` that lies wholly inside the `rangeLength` bytes at `range`, or
// kNoMatch. The pattern holds at least one byte. Nothing outside the range
// or the pattern is read.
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
