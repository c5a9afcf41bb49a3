// The byte transforms 32 bytes at a time with AVX2. Its byte shuffle works
// within each 16-byte half of a vector, so a whole reversal also exchanges
// the halves. Ranges shorter than a vector go to the 16-byte versions.
#include <immintrin.h>

#include "kernels/transforms.h"
#include "kernels/vector_access.h"

namespace kernels::avx2 {

namespace {

using Transform = __m256i (*)(__m256i);

__attribute__((target("avx2"))) __m256i Complemented(__m256i bytes) {
  return _mm256_xor_si256(bytes, _mm256_set1_epi32(-1));
}

__attribute__((target("avx2"))) __m256i EachUnit16Swapped(__m256i bytes) {
  return _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12,
                                                     15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11,
                                                     10, 13, 12, 15, 14));
}

__attribute__((target("avx2"))) __m256i EachUnit32Reversed(__m256i bytes) {
  return _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14,
                                                     13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9,
                                                     8, 15, 14, 13, 12));
}

// Each half reversed in place, then the halves exchanged.
__attribute__((target("avx2"))) __m256i Reversed32(__m256i bytes) {
  const __m256i halvesReversed = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13,
                              12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  return _mm256_permute4x64_epi64(halvesReversed, 0x4E);
}

// Transforms `count` bytes, at least 32 of them, a vector at a time, the
// last vector ending where they end. That one is read before any is
// written, so the bytes it shares with the vector before it are transformed
// once, from their first values.
template <Transform kTransform>
__attribute__((target("avx2"))) void TransformEachVector(uint8_t* bytes, size_t count) {
  uint8_t* lastVector = bytes + count - 32;
  const __m256i last = Load32(lastVector);
  for (uint8_t* vector = bytes; vector < lastVector; vector += 32) {
    Store32(vector, kTransform(Load32(vector)));
  }
  Store32(lastVector, kTransform(last));
}

// Puts the vector at each end of the bytes from `low` to just before `high`,
// reversed, at the other end, which reverses them all when there are from 32
// to 64 of them. Both vectors are read before either is written, so when
// they overlap the bytes they share come out once, right.
__attribute__((target("avx2"))) void ExchangeEnds(uint8_t* low, uint8_t* high) {
  const __m256i lowVector = Load32(low);
  const __m256i highVector = Load32(high - 32);
  Store32(low, Reversed32(highVector));
  Store32(high - 32, Reversed32(lowVector));
}

}  // namespace

// Works inward from both ends, a vector from each while they do not meet.
__attribute__((target("avx2"))) void ReverseBytes(uint8_t* bytes, size_t count) {
  uint8_t* low = bytes;
  uint8_t* high = bytes + count;  // just past the lowest byte not yet placed from the top
  while (high - low >= 64) {
    ExchangeEnds(low, high);
    low += 32;
    high -= 32;
  }
  if (high - low >= 32) return ExchangeEnds(low, high);
  ssse3::ReverseBytes(low, static_cast<size_t>(high - low));
}

__attribute__((target("avx2"))) void SwapEachUnit16(uint8_t* bytes, size_t units) {
  if (units < 16) return ssse3::SwapEachUnit16(bytes, units);
  TransformEachVector<EachUnit16Swapped>(bytes, 2 * units);
}

__attribute__((target("avx2"))) void SwapEachUnit32(uint8_t* bytes, size_t units) {
  if (units < 8) return ssse3::SwapEachUnit32(bytes, units);
  TransformEachVector<EachUnit32Reversed>(bytes, 4 * units);
}

__attribute__((target("avx2"))) void InvertBytes(uint8_t* bytes, size_t count) {
  if (count < 32) return sse2::InvertBytes(bytes, count);
  TransformEachVector<Complemented>(bytes, count);
}

}  // namespace kernels::avx2
