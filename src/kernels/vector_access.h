// The vector of each level as the kernels' vector steps use it: its type and
// width, and loads and stores at any alignment.
#pragma once

#include <immintrin.h>

#include "platform/libc.h"

namespace kernels {

namespace x128 {

using Vector = __m128i;
constexpr size_t kVectorBytes = 16;

inline Vector Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const Vector*>(at)); }
inline void Store(uint8_t* at, Vector bytes) { _mm_storeu_si128(reinterpret_cast<Vector*>(at), bytes); }

}  // namespace x128

// For functions with AVX2 as their target.
namespace x256 {

using Vector = __m256i;
constexpr size_t kVectorBytes = 32;

__attribute__((target("avx2"))) inline Vector Load(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const Vector*>(at));
}
__attribute__((target("avx2"))) inline void Store(uint8_t* at, Vector bytes) {
  _mm256_storeu_si256(reinterpret_cast<Vector*>(at), bytes);
}

}  // namespace x256

}  // namespace kernels
