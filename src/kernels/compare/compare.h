// Comparing two runs of bytes up to their first difference.
#pragma once

#include "kernels/versions.h"
#include "platform/libc.h"

namespace kernels {

// a[i] - b[i] at the first i where the two differ, bytes taken as 0 to 255:
// between -255 and 255 and never 0. 0 when all `count` pairs are equal.
using FirstDifferenceFunction = int32_t(const uint8_t* a, const uint8_t* b, size_t count);

// Byte by byte, as the comparison is defined.
namespace plain {
FirstDifferenceFunction FirstDifference;
}
// 16 bytes at a time with SSE2 (shorter runs in pieces of 8 or 4), and 32
// with AVX2 (shorter runs as SSE2 does them). SSSE3 adds nothing to a
// comparison.
namespace sse2 {
FirstDifferenceFunction FirstDifference;
}
namespace avx2 {
FirstDifferenceFunction FirstDifference;
}

inline constexpr Version<FirstDifferenceFunction> kFirstDifferenceVersions[] = {
    {"plain", VectorLevel::SSE2, plain::FirstDifference},
    {"sse2", VectorLevel::SSE2, sse2::FirstDifference},
    {"avx2", VectorLevel::AVX2, avx2::FirstDifference},
};

namespace chosen {
extern KernelPointer<FirstDifferenceFunction> firstDifference;
}

inline int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  return chosen::firstDifference.Load()(a, b, count);
}

}  // namespace kernels
