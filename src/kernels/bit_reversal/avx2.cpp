// The bit reversal in 32-byte AVX2 vectors. Most AVX2 shuffles work within
// each 16-byte lane; a byte that crosses from one lane to the other goes
// through a permute of the lanes.
#include <immintrin.h>

#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/bit_reversal/run.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET __attribute__((target("avx2")))

namespace kernels::avx2 {

namespace {

using namespace x256;

// The permute puts beside each lane the lane whose byte moves into it.
ZKT_VECTOR_TARGET inline Vector WithZeroBefore(Vector bytes) {
  return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
}
ZKT_VECTOR_TARGET inline Vector WithZeroAfter(Vector bytes) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
}

ZKT_VECTOR_TARGET inline uint8_t FirstByte(Vector bytes) {
  return static_cast<uint8_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
}
ZKT_VECTOR_TARGET inline uint8_t LastByte(Vector bytes) {
  return static_cast<uint8_t>(_mm_extract_epi16(_mm256_extracti128_si256(bytes, 1), 7) >> 8);
}

// The same table in both lanes, for a shuffle within each.
ZKT_VECTOR_TARGET inline Vector Table(const uint8_t (&table)[16]) {
  return _mm256_broadcastsi128_si256(bit_reversal::sse::Table(table));
}

ZKT_VECTOR_TARGET inline Vector LowHalves(Vector bytes) {
  return _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F));
}
ZKT_VECTOR_TARGET inline Vector HighHalves(Vector bytes) {
  return LowHalves(_mm256_srli_epi16(bytes, 4));
}
ZKT_VECTOR_TARGET inline Vector LookUp(Vector table, Vector halves) {
  return _mm256_shuffle_epi8(table, halves);
}
ZKT_VECTOR_TARGET inline Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }

// Reversed in each lane, then the lanes exchanged.
ZKT_VECTOR_TARGET inline Vector InReverseOrder(Vector bytes) {
  const Vector inLanes = _mm256_shuffle_epi8(bytes, Table(bit_reversal::kBytesInReverse));
  return _mm256_permute4x64_epi64(inLanes, 0x4E);
}

#include "kernels/bit_reversal/by_lookup.inc"
#include "kernels/bit_reversal/vector_steps.inc"

}  // namespace

ZKT_VECTOR_TARGET void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ReverseBitsInSteps(bytes, firstBit, count);
}

}  // namespace kernels::avx2
