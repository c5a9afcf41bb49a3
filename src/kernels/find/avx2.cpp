// The search with 32-byte AVX2 vectors.
#include <immintrin.h>

#include "kernels/find/find.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET __attribute__((target("avx2")))

namespace kernels::avx2 {

namespace {

using namespace x256;

ZKT_VECTOR_TARGET inline Vector Broadcast(uint8_t byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}
// Bit i is set where bytes i are equal: 0xFFFFFFFF when all 32 are. Unsigned, so that bit 31 is a
// position like the others and not a sign.
ZKT_VECTOR_TARGET inline uint32_t EqualBytes(Vector a, Vector b) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

#include "kernels/find/vector_steps.inc"

}  // namespace

// Run only where processor and system offer AVX2, the level kFindFirstVersions gives it.
ZKT_VECTOR_TARGET ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength,
                                      const uint8_t* pattern, size_t patternLength) {
  return FindFirstFiltered(range, rangeLength, pattern, patternLength);
}

}  // namespace kernels::avx2
