#include "kernels/transforms.h"

#include "kernels/cpu.h"

namespace kernels {

void ReverseBytes(uint8_t* bytes, size_t count) {
  ForThisProcessor({sse2::ReverseBytes, ssse3::ReverseBytes, avx2::ReverseBytes})(bytes, count);
}

void SwapEachUnit16(uint8_t* bytes, size_t units) {
  ForThisProcessor({sse2::SwapEachUnit16, ssse3::SwapEachUnit16, avx2::SwapEachUnit16})(bytes,
                                                                                       units);
}

void SwapEachUnit32(uint8_t* bytes, size_t units) {
  ForThisProcessor({sse2::SwapEachUnit32, ssse3::SwapEachUnit32, avx2::SwapEachUnit32})(bytes,
                                                                                       units);
}

// SSSE3's shuffle does not help here.
void InvertBytes(uint8_t* bytes, size_t count) {
  ForThisProcessor({sse2::InvertBytes, sse2::InvertBytes, avx2::InvertBytes})(bytes, count);
}

// memset must be given a valid pointer even for no bytes; a range of no bytes
// may start anywhere, null included.
void FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  if (count != 0) memset(bytes, value, count);
}

void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  ForThisProcessor({sse2::ReverseBits, ssse3::ReverseBits, avx2::ReverseBits})(bytes, firstBit,
                                                                               count);
}

}  // namespace kernels
