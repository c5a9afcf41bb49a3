// In-place byte and bit transforms over a run of memory. They know nothing of
// blocks: the caller has settled which bytes they may change. Each has a plain
// version, one unit at a time, that the tests hold the fast one to.
#pragma once

#include "platform/libc.h"

namespace kernels {

// Reverses the order of `count` bytes.
void ReverseBytes(uint8_t* bytes, size_t count);
// Exchanges the two bytes of each of `units` 16-bit units, or reverses the
// four bytes of each of `units` 32-bit units, at any alignment.
void SwapEachUnit16(uint8_t* bytes, size_t units);
void SwapEachUnit32(uint8_t* bytes, size_t units);
// Replaces each of `count` bytes by its complement.
void InvertBytes(uint8_t* bytes, size_t count);
void FillBytes(uint8_t* bytes, size_t count, uint8_t value);
// Reverses the order of bits `firstBit` to `firstBit + count - 1`, where bit 0
// is the 0x80 bit of bytes[0] and bit 8 the 0x80 bit of bytes[1]. The bits
// around the range keep their values. firstBit + count stays below 2^32.
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count);

namespace plain {
void ReverseBytes(uint8_t* bytes, size_t count);
void SwapEachUnit16(uint8_t* bytes, size_t units);
void SwapEachUnit32(uint8_t* bytes, size_t units);
void InvertBytes(uint8_t* bytes, size_t count);
void FillBytes(uint8_t* bytes, size_t count, uint8_t value);
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count);
}  // namespace plain

// Versions for the processor's vector level (kernels/cpu.h), each to be run
// only where its level can: 16 bytes at a time with SSE2, or with SSSE3's
// byte shuffle, and 32 at a time with AVX2. The kernels above choose among
// them.
namespace sse2 {
void ReverseBytes(uint8_t* bytes, size_t count);
void SwapEachUnit16(uint8_t* bytes, size_t units);
void SwapEachUnit32(uint8_t* bytes, size_t units);
void InvertBytes(uint8_t* bytes, size_t count);
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count);
}  // namespace sse2

namespace ssse3 {
void ReverseBytes(uint8_t* bytes, size_t count);
void SwapEachUnit16(uint8_t* bytes, size_t units);
void SwapEachUnit32(uint8_t* bytes, size_t units);
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count);
}  // namespace ssse3

namespace avx2 {
void ReverseBytes(uint8_t* bytes, size_t count);
void SwapEachUnit16(uint8_t* bytes, size_t units);
void SwapEachUnit32(uint8_t* bytes, size_t units);
void InvertBytes(uint8_t* bytes, size_t count);
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count);
}  // namespace avx2

}  // namespace kernels
