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

}  // namespace kernels
