// The bit reversal with SSSE3, whose byte shuffle looks up the bits that each
// half of a byte gives and puts 16 bytes in reverse order.
#include <tmmintrin.h>

#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/bit_reversal/run.h"

#define ZKT_VECTOR_TARGET __attribute__((target("ssse3")))

namespace kernels::ssse3 {

namespace {

using namespace bit_reversal::sse;

ZKT_VECTOR_TARGET inline Vector LowHalves(Vector bytes) {
  return _mm_and_si128(bytes, _mm_set1_epi8(0x0F));
}
ZKT_VECTOR_TARGET inline Vector HighHalves(Vector bytes) {
  return LowHalves(_mm_srli_epi16(bytes, 4));
}
ZKT_VECTOR_TARGET inline Vector LookUp(Vector table, Vector halves) {
  return _mm_shuffle_epi8(table, halves);
}
ZKT_VECTOR_TARGET inline Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }

ZKT_VECTOR_TARGET inline Vector InReverseOrder(Vector bytes) {
  return _mm_shuffle_epi8(bytes, Table(bit_reversal::kBytesInReverse));
}

#include "kernels/bit_reversal/by_lookup.inc"
#include "kernels/bit_reversal/vector_steps.inc"

}  // namespace

ZKT_VECTOR_TARGET void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ReverseBitsInSteps(bytes, firstBit, count);
}

}  // namespace kernels::ssse3
