// Reversing the order of a run of bits in place.
#pragma once

#include "kernels/versions.h"
#include "platform/libc.h"

namespace kernels {

// Reverses the order of bits `firstBit` to `firstBit + count - 1`, where bit 0
// is the 0x80 bit of bytes[0] and bit 8 the 0x80 bit of bytes[1]. The bits
// around the range keep their values. firstBit + count stays below 2^32.
using ReverseBitsFunction = void(uint8_t* bytes, uint32_t firstBit, uint32_t count);

// One bit pair at a time, as the reversal is defined.
namespace plain {
ReverseBitsFunction ReverseBits;
}
// A whole byte at a time, a vector from each end of the run (run.h): with
// SSE2's shifts alone, with SSSE3's byte shuffle, and 32 bytes at a time
// with AVX2.
namespace sse2 {
ReverseBitsFunction ReverseBits;
}
namespace ssse3 {
ReverseBitsFunction ReverseBits;
}
namespace avx2 {
ReverseBitsFunction ReverseBits;
}

inline constexpr Version<ReverseBitsFunction> kReverseBitsVersions[] = {
    {"plain", VectorLevel::SSE2, plain::ReverseBits},
    {"sse2", VectorLevel::SSE2, sse2::ReverseBits},
    {"ssse3", VectorLevel::SSSE3, ssse3::ReverseBits},
    {"avx2", VectorLevel::AVX2, avx2::ReverseBits},
};

namespace chosen {
extern KernelPointer<ReverseBitsFunction> reverseBits;
}

inline void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  chosen::reverseBits.Load()(bytes, firstBit, count);
}

}  // namespace kernels
