#include "kernels/compare.h"

#include "kernels/cpu.h"

namespace kernels {

// SSSE3 adds nothing to a comparison.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  return ForThisProcessor({sse2::FirstDifference, sse2::FirstDifference, avx2::FirstDifference})(
      a, b, count);
}

}  // namespace kernels
