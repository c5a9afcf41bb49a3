// Unaligned loads and stores of whole vectors, and of pieces of 8 and 4
// bytes held in the low part of a 16-byte vector, the rest of it zero. They
// touch the bytes they name and no others. x128 and x256 name each level's
// vector with its width, for steps written once for either.
#pragma once

#include <immintrin.h>

#include "kernels/byte_order.h"

namespace kernels {

inline __m128i Load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void Store16(uint8_t* at, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
}
inline __m128i Load8(const uint8_t* at) { return _mm_loadu_si64(at); }
inline void Store8(uint8_t* at, __m128i bytes) { _mm_storeu_si64(at, bytes); }
inline __m128i Load4(const uint8_t* at) { return _mm_cvtsi32_si128(Load<int32_t>(at)); }
inline void Store4(uint8_t* at, __m128i bytes) { Store(at, _mm_cvtsi128_si32(bytes)); }

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
__attribute__((target("avx2"))) inline void Store32(uint8_t* at, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
}

namespace x128 {

using Vector = __m128i;
constexpr size_t kVectorBytes = 16;

inline Vector Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const Vector*>(at));
}
inline void Store(uint8_t* at, Vector bytes) {
  _mm_storeu_si128(reinterpret_cast<Vector*>(at), bytes);
}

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
