// Where a gather reads and where it writes, as spans of addresses, so that a
// fast version can tell whether the two meet: the source's from its shape,
// the destination's from the bits or bytes written. In 64 bits: every byte
// of both lies in memory, below 2^32.
#pragma once

#include "kernels/gather/gather.h"
#include "platform/libc.h"

namespace kernels::gather {

// The bytes from `first` up to, not including, `end`.
struct AddressSpan {
  uint64_t first;
  uint64_t end;
};

inline bool Apart(AddressSpan a, AddressSpan b) { return a.end <= b.first || b.end <= a.first; }

// Whether GatherBytes reads no byte it writes; the groups hold a byte or more.
inline bool GroupsApart(const uint8_t* destination, const ByteGroups& source) {
  const AddressSpan written{AddressOf(destination),
                            AddressOf(destination) + uint64_t{source.groupBytes} * source.groups};
  return Apart({AddressOf(source.lowest), source.endAddress}, written);
}

// Whether GatherBits reads no byte it writes; the groups hold a bit or more.
inline bool BitGroupsApart(const uint8_t* destination, uint64_t destinationBit,
                           const BitGroups& source) {
  const uint64_t writtenBits = uint64_t{source.bitCount} * source.groups;
  const AddressSpan written{AddressOf(destination) + destinationBit / 8,
                            AddressOf(destination) + (destinationBit + writtenBits - 1) / 8 + 1};
  return Apart({AddressOf(source.firstByte), source.endAddress}, written);
}

}  // namespace kernels::gather
