/*
 * Scans forward a pair at a time; bytes 0 and 255 give -255, and count 0 reads nothing.
 */
#include "kernels/compare/compare.h"

namespace kernels::plain {

int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
  }
  return 0;
}

}  // namespace kernels::plain
