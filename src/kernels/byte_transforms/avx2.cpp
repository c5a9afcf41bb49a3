// The byte transforms 32 bytes at a time with AVX2. Its byte shuffle works
// within each 16-byte half of a vector, so a whole reversal also exchanges
// the halves. Ranges shorter than a vector go to the 16-byte versions, but
// for the reversal, which does 16 bytes from each end itself.
#include <immintrin.h>

#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET __attribute__((target("avx2")))

namespace kernels::avx2 {

namespace {

using namespace x256;

#include "kernels/byte_transforms/vector_steps.inc"

ZKT_VECTOR_TARGET Vector Complemented(Vector bytes) {
  return _mm256_xor_si256(bytes, _mm256_set1_epi32(-1));
}

ZKT_VECTOR_TARGET Vector EachUnit16Swapped(Vector bytes) {
  return _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                              4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

ZKT_VECTOR_TARGET Vector EachUnit32Reversed(Vector bytes) {
  return _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                              6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

// Each half reversed in place, then the halves exchanged.
ZKT_VECTOR_TARGET Vector Reversed(Vector bytes) {
  const Vector halvesReversed = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                              11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  return _mm256_permute4x64_epi64(halvesReversed, 0x4E);
}

// The bytes of a 16-byte vector reversed, with the same shuffle on half the
// width.
ZKT_VECTOR_TARGET __m128i Reversed16(__m128i bytes) {
  return _mm_shuffle_epi8(bytes,
                          _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Fewer than 32 bytes: a 16-byte vector from each end, here rather than in
// the SSSE3 version, as a short call's one more call would cost more than
// the work; fewer than 16 as SSE2 does them.
ZKT_VECTOR_TARGET void ReverseFewerBytes(uint8_t* bytes, size_t count) {
  if (count >= 16) {
    return ExchangeEnds<__m128i, 16, x128::Load, x128::Store, Reversed16>(bytes, bytes + count);
  }
  sse2::ReverseBytes(bytes, count);
}

}  // namespace

ZKT_VECTOR_TARGET void ReverseBytes(uint8_t* bytes, size_t count) {
  ReverseInVectors<Reversed, ReverseFewerBytes>(bytes, count);
}

ZKT_VECTOR_TARGET void SwapEachUnit16(uint8_t* bytes, size_t units) {
  TransformUnitsInVectors<EachUnit16Swapped, 2, ssse3::SwapEachUnit16>(bytes, units);
}

ZKT_VECTOR_TARGET void SwapEachUnit32(uint8_t* bytes, size_t units) {
  TransformUnitsInVectors<EachUnit32Reversed, 4, ssse3::SwapEachUnit32>(bytes, units);
}

ZKT_VECTOR_TARGET void InvertBytes(uint8_t* bytes, size_t count) {
  TransformUnitsInVectors<Complemented, 1, sse2::InvertBytes>(bytes, count);
}

}  // namespace kernels::avx2
