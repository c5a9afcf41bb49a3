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

// Without a byte shuffle, by halves, pairs and single bits.
inline Vector BitsReversed(Vector bytes) {
  Vector bits = ExchangeBitGroups<4>(bytes, 0x0F);
  bits = ExchangeBitGroups<2>(bits, 0x33);
  return ExchangeBitGroups<1>(bits, 0x55);
}

// The 32-bit units reversed, their 16-bit halves exchanged, then the bytes of
// each half.
inline Vector InReverseOrder(Vector bytes) {
  const Vector units = _mm_shuffle_epi32(bytes, 0x1B);
  const Vector halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(units, 0xB1), 0xB1);
  return _mm_or_si128(_mm_slli_epi16(halves, 8), _mm_srli_epi16(halves, 8));
}

// Without a byte shuffle to look its parts up, each window is put together
// from its two bytes, then reversed whole, whichever byte gives it more bits.
class FunnelWindows {
 public:
  explicit FunnelWindows(unsigned shift)
      : left_(_mm_cvtsi32_si128(static_cast<int>(shift))),
        right_(_mm_cvtsi32_si128(static_cast<int>(8 - shift))),
        fromLower_(_mm_set1_epi8(static_cast<char>(0xFFu << shift))) {}

  void Reverse(Vector lowerA, Vector upperA, Vector lowerB, Vector upperB, Vector& a,
               Vector& b) const {
    a = BitsReversed(Funnel(lowerA, upperA));
    b = BitsReversed(Funnel(lowerB, upperB));
  }

 private:
  // Each byte of `lower` shifted left, filled from the top of the byte of
  // `upper` at the same place. 16-bit shifts move bits between the two bytes
  // of a unit; the select keeps each bit from the shift that put it in place.
  Vector Funnel(Vector lower, Vector upper) const {
    const Vector shiftedLower = _mm_sll_epi16(lower, left_);
    const Vector shiftedUpper = _mm_srl_epi16(upper, right_);
    return _mm_xor_si128(shiftedUpper,
                         _mm_and_si128(_mm_xor_si128(shiftedLower, shiftedUpper), fromLower_));
  }

  Vector left_;  // shift counts, as the shift instructions take them
  Vector right_;
  Vector fromLower_;  // the bits of each byte that come from `lower`
};

using WindowsMostlyLower = FunnelWindows;
using WindowsMostlyUpper = FunnelWindows;

#include "kernels/bit_reversal/vector_steps.inc"

}  // namespace

void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ReverseBitsInSteps(bytes, firstBit, count);
}

}  // namespace kernels::sse2
