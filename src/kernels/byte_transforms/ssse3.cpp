// The byte transforms 16 bytes at a time with SSSE3, whose byte shuffle
// (pshufb) puts the bytes of a vector in any order in one step. Ranges
// shorter than a vector go to the SSE2 versions.
#include <tmmintrin.h>

#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET __attribute__((target("ssse3")))

namespace kernels::ssse3 {

namespace {

using namespace x128;

#include "kernels/byte_transforms/vector_steps.inc"

// Each byte of the result from the place of `bytes` its order names.
ZKT_VECTOR_TARGET Vector Reversed(Vector bytes) {
  return _mm_shuffle_epi8(bytes,
                          _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}
ZKT_VECTOR_TARGET Vector EachUnit16Swapped(Vector bytes) {
  return _mm_shuffle_epi8(bytes,
                          _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}
ZKT_VECTOR_TARGET Vector EachUnit32Reversed(Vector bytes) {
  return _mm_shuffle_epi8(bytes,
                          _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

}  // namespace

ZKT_VECTOR_TARGET void ReverseBytes(uint8_t* bytes, size_t count) {
  ReverseInVectors<Reversed, sse2::ReverseBytes>(bytes, count);
}

ZKT_VECTOR_TARGET void SwapEachUnit16(uint8_t* bytes, size_t units) {
  TransformUnitsInVectors<EachUnit16Swapped, 2, sse2::SwapEachUnit16>(bytes, units);
}

ZKT_VECTOR_TARGET void SwapEachUnit32(uint8_t* bytes, size_t units) {
  TransformUnitsInVectors<EachUnit32Reversed, 4, sse2::SwapEachUnit32>(bytes, units);
}

}  // namespace kernels::ssse3
