// The bit reversal in SSE2 alone, which every processor the plugin runs on has.
#include <emmintrin.h>

#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/bit_reversal/run.h"

#define ZKT_VECTOR_TARGET

namespace kernels::sse2 {

namespace {

using namespace bit_reversal::sse;

// Exchanges the groups of kWidth bits that `lowGroups` marks in each byte
// with the groups above them.
template <int kWidth>
inline Vector ExchangeBitGroups(Vector bits, char lowGroups) {
  const Vector mask = _mm_set1_epi8(lowGroups);
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bits, mask), kWidth),
                      _mm_and_si128(_mm_srli_epi16(bits, kWidth), mask));
}

// Without a byte shuffle: the 32-bit units reversed, their 16-bit halves
// exchanged, the bytes of each half exchanged, then the bits of each byte by
// halves, pairs and single bits.
inline Vector Reversed(Vector bytes) {
  Vector bits = _mm_shuffle_epi32(bytes, 0x1B);
  bits = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bits, 0xB1), 0xB1);
  bits = _mm_or_si128(_mm_slli_epi16(bits, 8), _mm_srli_epi16(bits, 8));
  bits = ExchangeBitGroups<4>(bits, 0x0F);
  bits = ExchangeBitGroups<2>(bits, 0x33);
  return ExchangeBitGroups<1>(bits, 0x55);
}

#include "kernels/bit_reversal/vector_steps.inc"

}  // namespace

void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ReverseBitsInSteps(bytes, firstBit, count);
}

}  // namespace kernels::sse2
