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

ZKT_VECTOR_TARGET inline Vector Zero() { return _mm256_setzero_si256(); }

struct FunnelShift {
  __m128i left;
  __m128i right;
  Vector leftMask;
  Vector rightMask;
};

ZKT_VECTOR_TARGET inline FunnelShift MakeFunnelShift(unsigned shift) {
  return {_mm_cvtsi32_si128(static_cast<int>(shift)), _mm_cvtsi32_si128(static_cast<int>(8 - shift)),
          _mm256_set1_epi8(static_cast<char>(0xFFu << shift)),
          _mm256_set1_epi8(static_cast<char>(0xFFu >> (8 - shift)))};
}

ZKT_VECTOR_TARGET inline Vector Funnel(Vector lower, Vector upper, const FunnelShift& shift) {
  return _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(lower, shift.left), shift.leftMask),
                         _mm256_and_si256(_mm256_srl_epi16(upper, shift.right), shift.rightMask));
}

// The permutes put beside each lane the lane whose byte moves into it.
ZKT_VECTOR_TARGET inline Vector PrecededBy(Vector bytes, Vector previous) {
  return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(previous, bytes, 0x21), 15);
}
ZKT_VECTOR_TARGET inline Vector FollowedBy(Vector bytes, Vector next) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, next, 0x21), bytes, 1);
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

// As the SSSE3 version does it in each lane, then the lanes exchanged.
ZKT_VECTOR_TARGET inline Vector Reversed(Vector bytes) {
  const Vector nibble = _mm256_set1_epi8(0x0F);
  const Vector low = _mm256_and_si256(bytes, nibble);
  const Vector high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
  const Vector bits =
      _mm256_or_si256(_mm256_shuffle_epi8(Table(bit_reversal::kReversedAsHighHalf), low),
                      _mm256_shuffle_epi8(Table(bit_reversal::kReversedAsLowHalf), high));
  const Vector reversedInLanes = _mm256_shuffle_epi8(bits, Table(bit_reversal::kBytesInReverse));
  return _mm256_permute4x64_epi64(reversedInLanes, 0x4E);
}

#include "kernels/bit_reversal/vector_steps.inc"

}  // namespace

ZKT_VECTOR_TARGET void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ReverseBitsInSteps(bytes, firstBit, count);
}

}  // namespace kernels::avx2
