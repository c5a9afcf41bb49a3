// The comparison 32 bytes at a time with AVX2, as the SSE2 version does it
// 16 at a time; runs shorter than a vector go to that version.
#include <immintrin.h>

#include "kernels/compare/compare.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET __attribute__((target("avx2")))

namespace kernels::avx2 {

namespace {

using namespace x256;

ZKT_VECTOR_TARGET inline uint32_t EqualBytes(Vector a, Vector b) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

#include "kernels/compare/vector_steps.inc"

}  // namespace

ZKT_VECTOR_TARGET int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  return FirstDifferenceInVectors<sse2::FirstDifference>(a, b, count);
}

}  // namespace kernels::avx2
