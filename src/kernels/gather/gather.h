// Strided copies: groups of bytes or bits that lie at regular intervals in a
// source, stored one after the other at a destination. The two may overlap
// (a block copied into itself), and the copies are defined for that case.
//
// Each has a plain version, one unit at a time, that defines it. The fast
// versions give the same bytes for every call: where the bytes read and the
// bytes written lie apart they gather in whole words or vectors, and
// anywhere else they hand the call to the plain version, so an overlapping
// copy reads back what it has written exactly as the plain one does.
#pragma once

#include "kernels/versions.h"
#include "platform/libc.h"

namespace kernels {

// Copies `groups` groups of `groupBytes` bytes to `destination`, packed:
// group g comes from firstGroup + g * step, and step may be 0 or negative.
// Byte by byte in increasing order, each read just before it is written, so
// where the destination lies after the source, bytes already written are
// read again. Every byte named lies in memory the caller holds, and with two
// groups or more the step fits a ptrdiff_t, as every Integer step does: the
// fast versions move from group to group by adding it to an address.
using GatherBytesFunction = void(uint8_t* destination, const uint8_t* firstGroup, int64_t step,
                                 size_t groupBytes, size_t groups);

// Copies `groups` groups of `bitCount` bits to `destination` from bit
// `destinationBit` on, packed: group g is bits sourceBit + g * (bitCount +
// skipBits) to that + bitCount - 1 of `source`. Bit 0 is the 0x80 bit of
// byte 0. A source byte is fetched once, when the first bit taken from it is
// read, and a byte stored before then is read as stored. Each destination
// byte is stored once, whole, as soon as its last bit is placed (a byte left
// partly placed, after the last group); its bits outside the copied run keep
// the value they have when it is stored. Every bit named lies in memory the
// caller holds. The fast versions hold positions as an address and a bit
// within its byte, so that no step of the copy needs 64-bit arithmetic.
using GatherBitsFunction = void(uint8_t* destination, uint64_t destinationBit,
                                const uint8_t* source, uint64_t sourceBit, uint32_t bitCount,
                                uint32_t skipBits, uint32_t groups);

// One byte, and one bit, at a time, with 64-bit bit positions, as the copies
// are defined.
namespace plain {
GatherBytesFunction GatherBytes;
GatherBitsFunction GatherBits;
}  // namespace plain

// The fast versions, each to be run only where its level can. Each hands a
// call whose source and destination meet to the plain version.

// Bits taken and placed up to 24 at a time with 32-bit words, for any
// processor.
namespace words {
GatherBitsFunction GatherBits;
}

// Each group of up to 16 bytes moved as one 16-byte vector, the bytes after
// it rewritten by the groups that follow; groups that follow one another,
// and larger groups, copied by memcpy.
namespace sse2 {
GatherBytesFunction GatherBytes;
}

// Byte shuffles: GatherBytes packs the groups that share a 16-byte window of
// the source with one shuffle, when a window holds two or more, and the
// groups of two windows with one store where they fit it; GatherBits
// compresses 128 source bits at a time when the groups repeat every 2, 4, 8,
// 16, 32 or 64 bits and fill whole bytes of each 64. Other calls, and the
// groups at the end, go as in the versions above. AVX2 adds nothing here.
namespace ssse3 {
GatherBytesFunction GatherBytes;
GatherBitsFunction GatherBits;
}  // namespace ssse3

inline constexpr Version<GatherBytesFunction> kGatherBytesVersions[] = {
    {"plain", VectorLevel::SSE2, plain::GatherBytes},
    {"sse2", VectorLevel::SSE2, sse2::GatherBytes},
    {"ssse3", VectorLevel::SSSE3, ssse3::GatherBytes},
};
inline constexpr Version<GatherBitsFunction> kGatherBitsVersions[] = {
    {"plain", VectorLevel::SSE2, plain::GatherBits},
    {"words", VectorLevel::SSE2, words::GatherBits},
    {"ssse3", VectorLevel::SSSE3, ssse3::GatherBits},
};

namespace chosen {
extern GatherBytesFunction* gatherBytes;
extern GatherBitsFunction* gatherBits;
}  // namespace chosen

inline void GatherBytes(uint8_t* destination, const uint8_t* firstGroup, int64_t step,
                        size_t groupBytes, size_t groups) {
  chosen::gatherBytes(destination, firstGroup, step, groupBytes, groups);
}

inline void GatherBits(uint8_t* destination, uint64_t destinationBit, const uint8_t* source,
                       uint64_t sourceBit, uint32_t bitCount, uint32_t skipBits, uint32_t groups) {
  chosen::gatherBits(destination, destinationBit, source, sourceBit, bitCount, skipBits, groups);
}

}  // namespace kernels
