// The comparison 32 bytes at a time with AVX2, as the SSE2 version does it
// 16 at a time; runs shorter than a vector go to that version.
#include <immintrin.h>

#include "kernels/compare.h"
#include "kernels/vector_access.h"

namespace kernels::avx2 {

namespace {

// a[i] - b[i] at the first byte of the two vectors that differs, 0 if none
// does.
__attribute__((target("avx2"))) int32_t DifferenceIn(const uint8_t* a, const uint8_t* b) {
  const auto equal =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(a), Load32(b))));
  if (equal == 0xFFFFFFFFu) return 0;
  const int first = __builtin_ctz(~equal);
  return int32_t{a[first]} - int32_t{b[first]};
}

}  // namespace

// The last vector ends where the runs end: the bytes it shares with the one
// before it are equal, so the first difference in it is the first of all.
__attribute__((target("avx2"))) int32_t FirstDifference(const uint8_t* a, const uint8_t* b,
                                                        size_t count) {
  if (count < 32) return sse2::FirstDifference(a, b, count);
  const size_t lastVector = count - 32;
  for (size_t at = 0; at < lastVector; at += 32) {
    const int32_t difference = DifferenceIn(a + at, b + at);
    if (difference != 0) return difference;
  }
  return DifferenceIn(a + lastVector, b + lastVector);
}

}  // namespace kernels::avx2
