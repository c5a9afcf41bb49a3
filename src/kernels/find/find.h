// Finding the first occurrence of a byte pattern in a run of bytes.
#pragma once

#include "kernels/versions.h"
#include "platform/libc.h"

namespace kernels {

constexpr ptrdiff_t kNoMatch = -1;

// The index in `range` of the first match of the `patternLength` bytes at
// `pattern` that lies wholly inside the `rangeLength` bytes at `range`, or
// kNoMatch. The pattern holds at least one byte. Nothing outside the range
// or the pattern is read, and of the range no page that a scan trying one
// position after another, up to its first match, would leave untouched: the
// range may be longer than the memory behind it (pages.h).
using FindFirstFunction = ptrdiff_t(const uint8_t* range, size_t rangeLength,
                                    const uint8_t* pattern, size_t patternLength);

// Every candidate position in turn, compared byte by byte.
namespace plain {
FindFirstFunction FindFirst;
}

// Two-Way string matching: at most 2 * rangeLength byte comparisons in the
// search and a few per pattern byte before it, in constant space, whatever
// the bytes. The vector versions hand a search to it when their filter lets
// through more candidates than it saves work.
namespace two_way {

FindFirstFunction FindFirst;
}

// The vector versions, for the level each namespace names: candidates whose
// first and last bytes match are found a vector of positions at a time.
namespace sse2 {
FindFirstFunction FindFirst;
}
namespace avx2 {
FindFirstFunction FindFirst;
}

inline constexpr Version<FindFirstFunction> kFindFirstVersions[] = {
    {"plain", VectorLevel::SSE2, plain::FindFirst},
    {"two-way", VectorLevel::SSE2, two_way::FindFirst},
    {"sse2", VectorLevel::SSE2, sse2::FindFirst},
    {"avx2", VectorLevel::AVX2, avx2::FindFirst},
};

namespace chosen {
extern KernelPointer<FindFirstFunction> findFirst;
}

inline ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                           size_t patternLength) {
  return chosen::findFirst.Load()(range, rangeLength, pattern, patternLength);
}

}  // namespace kernels
