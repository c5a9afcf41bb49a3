// Comparing two runs of bytes up to their first difference.
#pragma once

#include "platform/libc.h"

namespace kernels {

// a[i] - b[i] at the first i where the two differ, bytes taken as 0 to 255:
// between -255 and 255 and never 0. 0 when all `count` pairs are equal.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count);

namespace plain {
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count);
}

// Versions for the processor's vector level (kernels/cpu.h), each to be run
// only where its level can: 16 bytes at a time with SSE2, 32 with AVX2.
namespace sse2 {
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count);
}
namespace avx2 {
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count);
}

}  // namespace kernels
