// The byte transforms 16 bytes at a time with SSE2, which every processor the
// plugin runs on has. Ranges shorter than a vector are done in pieces of 8
// and 4 bytes held in the low part of a vector, and the last few bytes one at
// a time.
#include <emmintrin.h>

#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET

namespace kernels::sse2 {

namespace {

using namespace x128;

#include "kernels/byte_transforms/vector_steps.inc"

Vector Complemented(Vector bytes) { return _mm_xor_si128(bytes, _mm_set1_epi32(-1)); }

Vector EachUnit16Swapped(Vector bytes) {
  return _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
}

// The two 16-bit halves of each 32-bit unit exchanged, then the bytes of each half.
Vector EachUnit32Reversed(Vector bytes) {
  return EachUnit16Swapped(_mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xB1), 0xB1));
}

// The four 32-bit units in reverse order, then the bytes of each.
Vector Reversed16(Vector bytes) { return EachUnit32Reversed(_mm_shuffle_epi32(bytes, 0x1B)); }

// The low 8 bytes: their four 16-bit units in reverse order, then the bytes of each.
Vector Reversed8(Vector bytes) { return EachUnit16Swapped(_mm_shufflelo_epi16(bytes, 0x1B)); }

// Fewer than 16 bytes: a piece of 8 or of 4 from each end, or one at a time.
void ReverseFewerBytes(uint8_t* bytes, size_t count) {
  if (count >= 8) return ExchangeEnds<Vector, 8, Load8, Store8, Reversed8>(bytes, bytes + count);
  if (count >= 4)
    return ExchangeEnds<Vector, 4, Load4, Store4, EachUnit32Reversed>(bytes, bytes + count);
  plain::ReverseBytes(bytes, count);
}

// Fewer than 16 bytes of units: in pieces of 8 or of 4, or, below 4 bytes,
// one unit at a time.
template <Transform kTransform, size_t kUnitBytes, SwapEachUnitFunction* kPlain>
void TransformFewerUnits(uint8_t* bytes, size_t units) {
  const size_t count = kUnitBytes * units;
  if (count >= 8) return TransformPieces<Vector, 8, Load8, Store8, kTransform>(bytes, count);
  if (count >= 4) return TransformPieces<Vector, 4, Load4, Store4, kTransform>(bytes, count);
  kPlain(bytes, units);
}

}  // namespace

void ReverseBytes(uint8_t* bytes, size_t count) {
  ReverseInVectors<Reversed16, ReverseFewerBytes>(bytes, count);
}

void SwapEachUnit16(uint8_t* bytes, size_t units) {
  TransformUnitsInVectors<EachUnit16Swapped, 2,
                          TransformFewerUnits<EachUnit16Swapped, 2, plain::SwapEachUnit16>>(bytes,
                                                                                            units);
}

void SwapEachUnit32(uint8_t* bytes, size_t units) {
  TransformUnitsInVectors<EachUnit32Reversed, 4,
                          TransformFewerUnits<EachUnit32Reversed, 4, plain::SwapEachUnit32>>(bytes,
                                                                                             units);
}

void InvertBytes(uint8_t* bytes, size_t count) {
  TransformUnitsInVectors<Complemented, 1,
                          TransformFewerUnits<Complemented, 1, plain::InvertBytes>>(bytes, count);
}

}  // namespace kernels::sse2
