// The search with 16-byte SSE2 vectors.
#include <emmintrin.h>

#include "kernels/find/find.h"
#include "kernels/vector_access.h"

#define ZKT_VECTOR_TARGET

namespace kernels::sse2 {

namespace {

using namespace x128;

// Values above 0x7F keep their bits through the cast, so 0xFF still equals a 0xFF byte.
inline Vector Broadcast(uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
// Bit i is set where byte i of both is equal: equal bytes 0 and 3 alone give 0x9. Bits 16 and up
// stay 0.
inline uint32_t EqualBytes(Vector a, Vector b) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

#include "kernels/find/vector_steps.inc"

}  // namespace

ptrdiff_t FindFirst(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                    size_t patternLength) {
  return FindFirstFiltered(range, rangeLength, pattern, patternLength);
}

}  // namespace kernels::sse2
