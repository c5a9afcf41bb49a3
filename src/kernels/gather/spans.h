// Where a gather reads and where it writes, as spans of addresses, so that a
// fast version can tell whether the two meet. Worked out once a call, in 64
// bits: every byte of both lies in memory, below 2^32.
#pragma once

#include "platform/libc.h"

namespace kernels::gather {

// The bytes from `first` up to, not including, `end`.
struct AddressSpan {
  uint64_t first;
  uint64_t end;
};

inline bool Apart(AddressSpan a, AddressSpan b) { return a.end <= b.first || b.end <= a.first; }

inline uint64_t AddressOf(const uint8_t* byte) { return reinterpret_cast<uintptr_t>(byte); }

// Whether GatherBytes reads no byte it writes; `groups` and `groupBytes` are
// 1 or more.
inline bool GroupsApart(const uint8_t* destination, const uint8_t* firstGroup, int64_t step,
                        size_t groupBytes, size_t groups) {
  const int64_t lastGroup = static_cast<int64_t>(groups - 1) * step;
  const uint64_t lowest =
      AddressOf(firstGroup) + static_cast<uint64_t>(lastGroup < 0 ? lastGroup : 0);
  const uint64_t highest =
      AddressOf(firstGroup) + static_cast<uint64_t>(lastGroup > 0 ? lastGroup : 0);
  const AddressSpan written{AddressOf(destination),
                            AddressOf(destination) + uint64_t{groupBytes} * groups};
  return Apart({lowest, highest + groupBytes}, written);
}

// The bytes that hold bits `firstBit` to `firstBit + count - 1` of `bytes`;
// `count` is 1 or more.
inline AddressSpan BytesOfBits(const uint8_t* bytes, uint64_t firstBit, uint64_t count) {
  return {AddressOf(bytes) + firstBit / 8, AddressOf(bytes) + (firstBit + count - 1) / 8 + 1};
}

// Whether GatherBits reads no byte it writes; `groups` and `bitCount` are 1
// or more.
inline bool BitGroupsApart(const uint8_t* destination, uint64_t destinationBit,
                           const uint8_t* source, uint64_t sourceBit, uint32_t bitCount,
                           uint32_t skipBits, uint32_t groups) {
  const uint64_t stride = uint64_t{bitCount} + skipBits;
  const uint64_t sourceBits = uint64_t{groups - 1} * stride + bitCount;
  return Apart(BytesOfBits(source, sourceBit, sourceBits),
               BytesOfBits(destination, destinationBit, uint64_t{bitCount} * groups));
}

}  // namespace kernels::gather
