// The byte transforms 16 bytes at a time with SSE2, which every processor the
// plugin runs on has. Ranges shorter than a vector are done in pieces of 8
// and 4 bytes held in the low part of a vector, and the last few bytes one at
// a time.
#include <emmintrin.h>

#include "kernels/transforms.h"
#include "kernels/vector_access.h"

namespace kernels::sse2 {

namespace {

using LoadPiece = __m128i (*)(const uint8_t*);
using StorePiece = void (*)(uint8_t*, __m128i);
using Transform = __m128i (*)(__m128i);

// Each transform below works on every unit of its vector alone, so it gives
// the right bytes for a piece held in the low part of one.

__m128i Complemented(__m128i bytes) { return _mm_xor_si128(bytes, _mm_set1_epi32(-1)); }

__m128i EachUnit16Swapped(__m128i bytes) {
  return _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
}

// The two 16-bit halves of each 32-bit unit exchanged, then the bytes of each half.
__m128i EachUnit32Reversed(__m128i bytes) {
  return EachUnit16Swapped(_mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xB1), 0xB1));
}

// The four 32-bit units in reverse order, then the bytes of each.
__m128i Reversed16(__m128i bytes) { return EachUnit32Reversed(_mm_shuffle_epi32(bytes, 0x1B)); }

// The low 8 bytes: their four 16-bit units in reverse order, then the bytes of each.
__m128i Reversed8(__m128i bytes) { return EachUnit16Swapped(_mm_shufflelo_epi16(bytes, 0x1B)); }

// Transforms `count` bytes, at least kWidth of them, a piece at a time and
// the last piece ending where they end. That one is read before any piece is
// written, so the bytes it shares with the piece before it are transformed
// once, from their first values.
template <size_t kWidth, LoadPiece kLoad, StorePiece kStore, Transform kTransform>
void TransformPieces(uint8_t* bytes, size_t count) {
  uint8_t* lastPiece = bytes + count - kWidth;
  const __m128i last = kLoad(lastPiece);
  for (uint8_t* piece = bytes; piece < lastPiece; piece += kWidth) {
    kStore(piece, kTransform(kLoad(piece)));
  }
  kStore(lastPiece, kTransform(last));
}

// `count` is a whole number of the transform's units, and at least 4.
template <Transform kTransform>
void TransformEachUnit(uint8_t* bytes, size_t count) {
  if (count >= 16) return TransformPieces<16, Load16, Store16, kTransform>(bytes, count);
  if (count >= 8) return TransformPieces<8, Load8, Store8, kTransform>(bytes, count);
  TransformPieces<4, Load4, Store4, kTransform>(bytes, count);
}

// Puts the piece at each end of the bytes from `low` to just before `high`,
// reversed, at the other end, which reverses them all when there are from
// kWidth to 2 * kWidth of them. Both pieces are read before either is
// written, so when they overlap the bytes they share come out once, right.
template <size_t kWidth, LoadPiece kLoad, StorePiece kStore, Transform kReverse>
void ExchangeEnds(uint8_t* low, uint8_t* high) {
  const __m128i lowPiece = kLoad(low);
  const __m128i highPiece = kLoad(high - kWidth);
  kStore(low, kReverse(highPiece));
  kStore(high - kWidth, kReverse(lowPiece));
}

}  // namespace

// Works inward from both ends, a vector from each while they do not meet.
void ReverseBytes(uint8_t* bytes, size_t count) {
  uint8_t* low = bytes;
  uint8_t* high = bytes + count;  // just past the lowest byte not yet placed from the top
  while (high - low >= 32) {
    ExchangeEnds<16, Load16, Store16, Reversed16>(low, high);
    low += 16;
    high -= 16;
  }
  const ptrdiff_t middle = high - low;
  if (middle >= 16) return ExchangeEnds<16, Load16, Store16, Reversed16>(low, high);
  if (middle >= 8) return ExchangeEnds<8, Load8, Store8, Reversed8>(low, high);
  if (middle >= 4) return ExchangeEnds<4, Load4, Store4, EachUnit32Reversed>(low, high);
  plain::ReverseBytes(low, static_cast<size_t>(middle));
}

void SwapEachUnit16(uint8_t* bytes, size_t units) {
  if (units < 2) return plain::SwapEachUnit16(bytes, units);
  TransformEachUnit<EachUnit16Swapped>(bytes, 2 * units);
}

void SwapEachUnit32(uint8_t* bytes, size_t units) {
  if (units != 0) TransformEachUnit<EachUnit32Reversed>(bytes, 4 * units);
}

void InvertBytes(uint8_t* bytes, size_t count) {
  if (count < 4) return plain::InvertBytes(bytes, count);
  TransformEachUnit<Complemented>(bytes, count);
}

}  // namespace kernels::sse2
