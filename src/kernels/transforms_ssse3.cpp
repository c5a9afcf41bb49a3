// The byte transforms 16 bytes at a time with SSSE3, whose byte shuffle
// (pshufb) puts the bytes of a vector in any order in one step. Ranges
// shorter than a vector go to the SSE2 versions.
#include <tmmintrin.h>

#include "kernels/transforms.h"
#include "kernels/vector_access.h"

namespace kernels::ssse3 {

namespace {

// Where each byte of a vector comes from.
__m128i Reversal() {
  return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
__m128i EachUnit16Swapped() {
  return _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}
__m128i EachUnit32Reversed() {
  return _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

// Puts the bytes of each 16 of `count`, at least 16 of them, in `order`, the
// last vector ending where they end. That one is read before any is written,
// so the bytes it shares with the vector before it move once.
__attribute__((target("ssse3"))) void ShuffleEachVector(uint8_t* bytes, size_t count,
                                                        __m128i order) {
  uint8_t* lastVector = bytes + count - 16;
  const __m128i last = Load16(lastVector);
  for (uint8_t* vector = bytes; vector < lastVector; vector += 16) {
    Store16(vector, _mm_shuffle_epi8(Load16(vector), order));
  }
  Store16(lastVector, _mm_shuffle_epi8(last, order));
}

// Puts the vector at each end of the bytes from `low` to just before `high`,
// reversed, at the other end, which reverses them all when there are from 16
// to 32 of them. Both vectors are read before either is written, so when
// they overlap the bytes they share come out once, right.
__attribute__((target("ssse3"))) void ExchangeEnds(uint8_t* low, uint8_t* high, __m128i reversal) {
  const __m128i lowVector = Load16(low);
  const __m128i highVector = Load16(high - 16);
  Store16(low, _mm_shuffle_epi8(highVector, reversal));
  Store16(high - 16, _mm_shuffle_epi8(lowVector, reversal));
}

}  // namespace

// Works inward from both ends, a vector from each while they do not meet.
__attribute__((target("ssse3"))) void ReverseBytes(uint8_t* bytes, size_t count) {
  const __m128i reversal = Reversal();
  uint8_t* low = bytes;
  uint8_t* high = bytes + count;  // just past the lowest byte not yet placed from the top
  while (high - low >= 32) {
    ExchangeEnds(low, high, reversal);
    low += 16;
    high -= 16;
  }
  if (high - low >= 16) return ExchangeEnds(low, high, reversal);
  sse2::ReverseBytes(low, static_cast<size_t>(high - low));
}

__attribute__((target("ssse3"))) void SwapEachUnit16(uint8_t* bytes, size_t units) {
  if (units < 8) return sse2::SwapEachUnit16(bytes, units);
  ShuffleEachVector(bytes, 2 * units, EachUnit16Swapped());
}

__attribute__((target("ssse3"))) void SwapEachUnit32(uint8_t* bytes, size_t units) {
  if (units < 4) return sse2::SwapEachUnit32(bytes, units);
  ShuffleEachVector(bytes, 4 * units, EachUnit32Reversed());
}

}  // namespace kernels::ssse3
