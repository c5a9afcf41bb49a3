// The bit reversal with SSSE3, whose byte shuffle reverses the bits of 16
// bytes with two lookups of 16 entries and puts the bytes in reverse order.
#include <tmmintrin.h>

#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/bit_reversal/run.h"

#define ZKT_VECTOR_TARGET __attribute__((target("ssse3")))

namespace kernels::ssse3 {

namespace {

using namespace bit_reversal::sse;

// Each byte's bits reversed by looking up its two halves in a table of
// reversed nibbles, one table for each half's new place, then the bytes.
ZKT_VECTOR_TARGET inline Vector Reversed(Vector bytes) {
  const Vector nibble = _mm_set1_epi8(0x0F);
  const Vector low = _mm_and_si128(bytes, nibble);
  const Vector high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
  const Vector bits = _mm_or_si128(_mm_shuffle_epi8(Table(bit_reversal::kReversedAsHighHalf), low),
                                   _mm_shuffle_epi8(Table(bit_reversal::kReversedAsLowHalf), high));
  return _mm_shuffle_epi8(bits, Table(bit_reversal::kBytesInReverse));
}

#include "kernels/bit_reversal/vector_steps.inc"

}  // namespace

ZKT_VECTOR_TARGET void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ReverseBitsInSteps(bytes, firstBit, count);
}

}  // namespace kernels::ssse3
