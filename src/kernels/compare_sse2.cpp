// The comparison 16 bytes at a time with SSE2: comparing two vectors byte by
// byte gives a mask of the pairs that are equal, whose lowest clear bit is
// the first difference. Runs shorter than a vector are compared in pieces of
// 8 or 4 bytes, and the last few bytes one at a time.
#include <emmintrin.h>

#include "kernels/compare.h"
#include "kernels/vector_access.h"

namespace kernels::sse2 {

namespace {

using LoadPiece = __m128i (*)(const uint8_t*);

// a[i] - b[i] at the first byte of the two pieces that differs, 0 if none
// does. The bytes above a piece narrower than 16 are zero in both vectors.
template <LoadPiece kLoad>
int32_t DifferenceIn(const uint8_t* a, const uint8_t* b) {
  const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(kLoad(a), kLoad(b))));
  if (equal == 0xFFFF) return 0;
  const int first = __builtin_ctz(~equal);
  return int32_t{a[first]} - int32_t{b[first]};
}

// Compares `count` bytes, at least kWidth of them, a piece at a time, the
// last piece ending where they end: the bytes it shares with the piece
// before it are equal, so the first difference in it is the first of all.
template <size_t kWidth, LoadPiece kLoad>
int32_t FirstDifferenceInPieces(const uint8_t* a, const uint8_t* b, size_t count) {
  const size_t lastPiece = count - kWidth;
  for (size_t at = 0; at < lastPiece; at += kWidth) {
    const int32_t difference = DifferenceIn<kLoad>(a + at, b + at);
    if (difference != 0) return difference;
  }
  return DifferenceIn<kLoad>(a + lastPiece, b + lastPiece);
}

}  // namespace

int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  if (count >= 16) return FirstDifferenceInPieces<16, Load16>(a, b, count);
  if (count >= 8) return FirstDifferenceInPieces<8, Load8>(a, b, count);
  if (count >= 4) return FirstDifferenceInPieces<4, Load4>(a, b, count);
  return plain::FirstDifference(a, b, count);
}

}  // namespace kernels::sse2
