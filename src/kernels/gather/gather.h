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

// Where the groups of a byte gather lie: `groups` groups of `groupBytes`
// bytes, group g at first + g * step (step may be 0 or negative), and the
// bytes they cover, from the lowest group's first to just past the highest
// group's last. Every byte named lies in memory the caller holds, and with
// two groups or more the step fits a ptrdiff_t, as every Integer step does:
// the fast versions move from group to group by adding it to an address.
// The end is an address in 64 bits, not a pointer: groups that reach the
// last byte of memory end at 2^32, where no pointer can be formed.
struct ByteGroups {
  const uint8_t* first;
  int64_t step;
  size_t groupBytes;
  size_t groups;
  const uint8_t* lowest;
  uint64_t endAddress;
};

// Where the groups of a bit gather lie: `groups` groups of `bitCount` bits
// from bit `firstBit` (below 8; 0 is the 0x80 bit) of `firstByte`, with
// `skipBits` bits passed over after each, and just past the byte that holds
// the last bit of the last group, as an address in 64 bits, as ByteGroups
// keeps it. Every bit named lies in memory the caller holds.
struct BitGroups {
  const uint8_t* firstByte;
  uint32_t firstBit;
  uint32_t bitCount;
  uint32_t skipBits;
  uint32_t groups;
  uint64_t endAddress;
};

// How far a byte gather's groups reach from the first group's start: from
// `lowest` (0 or less) to just before `end`; nothing for no groups or groups
// of no bytes. The one place the extent is worked out, in 64 bits: the range
// rules hold it to the block, and the shapes below are made from it.
struct GroupsExtent {
  int64_t lowest;
  int64_t end;
};

inline GroupsExtent ByteGroupsExtent(int64_t step, uint64_t groupBytes, uint64_t groups) {
  if (groups == 0 || groupBytes == 0) return {0, 0};
  const int64_t lastGroup = static_cast<int64_t>(groups - 1) * step;
  return {lastGroup < 0 ? lastGroup : 0,
          (lastGroup > 0 ? lastGroup : 0) + static_cast<int64_t>(groupBytes)};
}

// The bits from a bit gather's first to the last of its last group; none
// for no groups or groups of no bits.
inline uint64_t BitGroupsExtent(uint64_t bitCount, uint64_t skipBits, uint64_t groups) {
  if (groups == 0 || bitCount == 0) return 0;
  return (groups - 1) * (bitCount + skipBits) + bitCount;
}

// A byte's address, in 64 bits: one past the last byte of memory is 2^32.
inline uint64_t AddressOf(const uint8_t* byte) { return reinterpret_cast<uintptr_t>(byte); }

// The shapes of groups in memory the caller holds, from the first group or,
// for bits, from a byte and the first bit's place past it.
inline ByteGroups ByteGroupsFrom(const uint8_t* first, int64_t step, size_t groupBytes,
                                 size_t groups) {
  const GroupsExtent extent = ByteGroupsExtent(step, groupBytes, groups);
  return {first,
          step,
          groupBytes,
          groups,
          first + extent.lowest,
          AddressOf(first) + static_cast<uint64_t>(extent.end)};
}

inline BitGroups BitGroupsFrom(const uint8_t* bytes, uint64_t firstBit, uint32_t bitCount,
                               uint32_t skipBits, uint32_t groups) {
  const uint64_t bits = BitGroupsExtent(bitCount, skipBits, groups);
  const uint8_t* const firstByte = bytes + firstBit / 8;
  const auto bit = static_cast<uint32_t>(firstBit % 8);
  // No bits hold no byte.
  const uint64_t heldBytes = bits == 0 ? 0 : (bit + bits + 7) / 8;
  return {firstByte, bit, bitCount, skipBits, groups, AddressOf(firstByte) + heldBytes};
}

// Copies the groups to `destination`, packed, byte by byte in increasing
// order, each read just before it is written, so where the destination lies
// after the source, bytes already written are read again.
using GatherBytesFunction = void(uint8_t* destination, const ByteGroups& source);

// Copies the groups to `destination` from bit `destinationBit` on, packed.
// A source byte is fetched once, when the first bit taken from it is read,
// and a byte stored before then is read as stored. Each destination byte is
// stored once, whole, as soon as its last bit is placed (a byte left partly
// placed, after the last group); its bits outside the copied run keep the
// value they have when it is stored. The fast versions hold positions as a
// byte, counted from the first, and a bit within it, so that no step of the
// copy needs 64-bit arithmetic and no pointer is formed past the last byte.
using GatherBitsFunction = void(uint8_t* destination, uint64_t destinationBit,
                                const BitGroups& source);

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
extern KernelPointer<GatherBytesFunction> gatherBytes;
extern KernelPointer<GatherBitsFunction> gatherBits;
}  // namespace chosen

inline void GatherBytes(uint8_t* destination, const ByteGroups& source) {
  chosen::gatherBytes.Load()(destination, source);
}

inline void GatherBits(uint8_t* destination, uint64_t destinationBit, const BitGroups& source) {
  chosen::gatherBits.Load()(destination, destinationBit, source);
}

}  // namespace kernels
