#include "kernels/compare.h"

#include "kernels/byte_order.h"

namespace kernels {

// Equal words are passed over four bytes at a time; the bytes of the first
// word that differs, and of a short tail, are compared one by one.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  size_t i = 0;
  while (count - i >= 4 && Load<uint32_t>(a + i) == Load<uint32_t>(b + i)) i += 4;
  return plain::FirstDifference(a + i, b + i, count - i);
}

}  // namespace kernels
