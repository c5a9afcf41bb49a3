// The comparison 16 bytes at a time with SSE2. Runs shorter than a vector
// are compared in pieces of 8 or 4 bytes, and the last few bytes one at a
// time.
#include <emmintrin.h>

#include "kernels/compare/compare.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET

namespace kernels::sse2 {

namespace {

using namespace x128;

inline uint32_t EqualBytes(Vector a, Vector b) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

#include "kernels/compare/vector_steps.inc"

int32_t FirstDifferenceInFewerBytes(const uint8_t* a, const uint8_t* b, size_t count) {
  if (count >= 8) return FirstDifferenceInPieces<8, Load8>(a, b, count);
  if (count >= 4) return FirstDifferenceInPieces<4, Load4>(a, b, count);
  return plain::FirstDifference(a, b, count);
}

}  // namespace

int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  return FirstDifferenceInVectors<FirstDifferenceInFewerBytes>(a, b, count);
}

}  // namespace kernels::sse2
