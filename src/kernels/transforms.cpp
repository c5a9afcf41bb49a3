#include "kernels/transforms.h"

#include "kernels/byte_order.h"
#include "kernels/cpu.h"

namespace kernels {

namespace {

// The 32 bits in reverse order: the bytes swapped, then the bits of each byte.
uint32_t ReverseBits32(uint32_t bits) {
  bits = __builtin_bswap32(bits);
  bits = (bits & 0xF0F0F0F0u) >> 4 | (bits & 0x0F0F0F0Fu) << 4;
  bits = (bits & 0xCCCCCCCCu) >> 2 | (bits & 0x33333333u) << 2;
  bits = (bits & 0xAAAAAAAAu) >> 1 | (bits & 0x55555555u) << 1;
  return bits;
}

// Bit positions below count from the most significant bit of `bytes[0]`.

// The 32 bits from `bit` on, the first of them in the top place. They span a
// fifth byte when `bit` is not on a byte boundary.
uint32_t ReadBits32(const uint8_t* bytes, uint32_t bit) {
  const uint8_t* at = bytes + bit / 8;
  const unsigned shift = bit % 8;
  const uint32_t word = __builtin_bswap32(Load<uint32_t>(at));
  if (shift == 0) return word;
  return word << shift | at[4] >> (8 - shift);
}

// Writes the 32 bits from `bit` on and leaves the bits around them alone.
void WriteBits32(uint8_t* bytes, uint32_t bit, uint32_t bits) {
  uint8_t* at = bytes + bit / 8;
  const unsigned shift = bit % 8;
  if (shift == 0) {
    Store(at, __builtin_bswap32(bits));
    return;
  }
  const unsigned firstByteMask = 0xFFu >> shift;  // the bits of at[0] from `bit` on
  const uint32_t word = static_cast<uint32_t>(at[0] & ~firstByteMask) << 24 | bits >> shift;
  Store(at, __builtin_bswap32(word));
  at[4] = static_cast<uint8_t>((at[4] & firstByteMask) | (bits << (8 - shift) & 0xFFu));
}

}  // namespace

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

// 32 bits from each end at a time while those two chunks do not overlap, then
// single bits. Both chunks are read before either is written, and writes keep
// the bits around them, so chunks that share a byte come out right.
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  uint32_t low = firstBit;
  uint32_t high = firstBit + count;  // just past the lowest bit not yet placed from the top
  while (high - low >= 64) {
    high -= 32;
    const uint32_t lowChunk = ReadBits32(bytes, low);
    const uint32_t highChunk = ReadBits32(bytes, high);
    WriteBits32(bytes, low, ReverseBits32(highChunk));
    WriteBits32(bytes, high, ReverseBits32(lowChunk));
    low += 32;
  }
  plain::ReverseBits(bytes, low, high - low);
}

}  // namespace kernels
