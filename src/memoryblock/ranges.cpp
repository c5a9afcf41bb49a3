#include "memoryblock/ranges.h"

#include "kernels/bits.h"

namespace {

using kernels::BitInByte;
using kernels::ByteOfBit;
using kernels::kBitsPerByte;

constexpr uint64_t kTopOfMemory = uint64_t{UINTPTR_MAX} + 1;

int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }

// The address of byte `offset` (0 or more) past `data`, taken without wrap-around.
uint64_t StartOf(const uint8_t* data, int64_t offset) {
  return uint64_t{reinterpret_cast<uintptr_t>(data)} + static_cast<uint64_t>(offset);
}

// The one place a range becomes a pointer: `count` bytes from `offset` past
// `data`, when they start and end at or below the top of memory. No data, or
// a negative offset or count, is refused.
Ruling<ByteRange> RangeAt(uint8_t* data, int64_t offset, int64_t count) {
  if (data == nullptr) return kRefused;
  if (offset < 0 || count < 0) return kRefused;
  const uint64_t start = StartOf(data, offset);
  if (start >= kTopOfMemory || static_cast<uint64_t>(count) > kTopOfMemory - start) return kRefused;
  return ByteRange{data + offset, static_cast<size_t>(count)};
}

// The search's rule at the top of memory: `count` bytes from `offset` past
// `data`, cut where the address space ends, as a sized block's range is cut
// at its end; refused when they would start at or past the top (and, by
// RangeAt, without data).
Ruling<ByteRange> RangeCutAtTop(uint8_t* data, int64_t offset, int64_t count) {
  const uint64_t start = StartOf(data, offset);
  if (start >= kTopOfMemory) return kRefused;
  const int64_t belowTop = static_cast<int64_t>(kTopOfMemory - start);
  return RangeAt(data, offset, Smaller(count, belowTop));
}

// Whether `count` bytes at `offset` lie in the block as far as its size
// tells: from its first byte on, and up to the last byte of a sized block.
bool FitsBlock(const BlockView& block, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0) return false;
  return !block.IsSized() || offset + count <= block.size;
}

// A range that starts inside the block, with at least `bytesNeeded` bytes
// from `offset` to a sized block's end, its count cut at that end. An
// open-ended block takes the count whole. A negative offset or count is
// refused where the range is formed (RangeAt).
Ruling<ByteRange> CutAtEnd(const BlockView& block, int32_t offset, int32_t count,
                           int32_t bytesNeeded) {
  int64_t length = count;
  if (block.IsSized()) {
    const int64_t available = int64_t{block.size} - offset;
    if (available < bytesNeeded) return kRefused;
    length = Smaller(length, available);
  }
  return RangeAt(block.data, offset, length);
}

// Bits `firstBit` to `firstBit + bitCount - 1` (1 or more), when every byte
// that holds one of them lies in the block.
Ruling<BitRange> BitRangeWithinBlock(const BlockView& block, int64_t firstBit, int64_t bitCount) {
  const int64_t firstByte = ByteOfBit(firstBit);
  const int64_t lastByte = ByteOfBit(firstBit + bitCount - 1);
  const Ruling<ByteRange> bytes = WholeRange(block, firstByte, lastByte - firstByte + 1);
  if (bytes.IsRefused()) return kRefused;
  return BitRange{bytes->start, BitInByte(firstBit), static_cast<uint64_t>(bitCount)};
}

}  // namespace

Ruling<ByteRange> FixedWidthField(const DeferredBlockView& block, int32_t offset, int32_t width) {
  // The size alone tells whether the field fits.
  if (!FitsBlock(BlockView{nullptr, block.Size()}, offset, width)) return kRefused;
  return RangeAt(block.Data(), offset, width);
}

Ruling<ByteRange> TransformRange(const BlockView& block, int32_t offset, int32_t count) {
  if (count <= 0) return kRefused;
  return CutAtEnd(block, offset, count, 1);
}

Ruling<ByteRange> FillRange(const BlockView& block, int32_t offset, int32_t count) {
  return TransformRange(block, offset, count > 0 ? count : block.size);
}

Ruling<BitRange> TransformBitRange(const BlockView& block, int32_t offsetBit, int32_t countBits) {
  if (countBits <= 0 || offsetBit < 0) return kRefused;
  int64_t bits = countBits;
  if (block.IsSized()) {
    const int64_t available = int64_t{block.size} * kBitsPerByte - offsetBit;
    if (available <= 0) return kRefused;
    bits = Smaller(bits, available);
  }
  return BitRangeWithinBlock(block, offsetBit, bits);
}

Ruling<ByteRange> TextRange(const BlockView& block, int32_t offset, int32_t count,
                            TextAccess access) {
  return CutAtEnd(block, offset, count, access == TextAccess::Write ? 1 : 0);
}

Ruling<ByteRange> AddressRange(const BlockView& block, int32_t offset) {
  if (offset < 0 || (block.IsSized() && offset > block.size)) return kRefused;
  return RangeAt(block.data, offset, 0);
}

Ruling<ByteRange> WholeRange(const BlockView& block, int64_t offset, int64_t count) {
  if (count == 0 && offset >= 0 && !FitsBlock(block, offset, 0)) {
    // No byte is touched, so the range passes past a sized block's end too,
    // as long as it starts below the top of memory. It is placed at the
    // block's first byte: no address outside the block is formed (and a
    // block without data is refused there).
    if (StartOf(block.data, offset) >= kTopOfMemory) return kRefused;
    offset = 0;
  }
  if (!FitsBlock(block, offset, count)) return kRefused;
  return RangeAt(block.data, offset, count);
}

// Of two ranges of one count in one block, the one that starts later ends
// later, so when it lies in the block and below the top of memory, so does
// the other: one range is settled where two would be.
Ruling<RangePair> WholeRanges(const DeferredBlockView& block, int32_t firstOffset,
                              int32_t secondOffset, int32_t count) {
  if (count <= 0 || firstOffset < 0 || secondOffset < 0) return kRefused;
  const BlockView view = block.View();
  const Ruling<ByteRange> later =
      WholeRange(view, firstOffset > secondOffset ? firstOffset : secondOffset, count);
  if (later.IsRefused()) return kRefused;
  const auto size = static_cast<size_t>(count);
  return RangePair{{view.data + firstOffset, size}, {view.data + secondOffset, size}};
}

Ruling<BitRange> WholeBitRange(const BlockView& block, int64_t firstBit, int64_t bitCount) {
  if (bitCount == 0) {
    const Ruling<ByteRange> none = WholeRange(block, ByteOfBit(firstBit), 0);
    if (none.IsRefused()) return kRefused;
    return BitRange{none->start, BitInByte(firstBit), 0};
  }
  return BitRangeWithinBlock(block, firstBit, bitCount);
}

Ruling<ByteRange> TrustedRange(uint8_t* address, int64_t count) {
  return RangeAt(address, 0, count);
}

Ruling<ByteRange> PackedRange(const BlockView& block, int32_t offset, int32_t groupBytes,
                              int32_t groups) {
  return WholeRange(block, offset, int64_t{groupBytes} * groups);
}

Ruling<BitRange> PackedBitRange(const BlockView& block, int32_t firstBit, int32_t bitCount,
                                int32_t groups) {
  return WholeBitRange(block, firstBit, int64_t{bitCount} * groups);
}

Ruling<kernels::ByteGroups> StridedGroups(const BlockView& block, int32_t firstOffset, int32_t step,
                                          int32_t groups, int32_t groupBytes) {
  const kernels::GroupsExtent extent = kernels::ByteGroupsExtent(
      step, static_cast<uint64_t>(groupBytes), static_cast<uint64_t>(groups));
  const Ruling<ByteRange> span =
      WholeRange(block, int64_t{firstOffset} + extent.lowest, extent.end - extent.lowest);
  if (span.IsRefused()) return kRefused;
  // A span of no bytes may have been placed at the block's first byte.
  const uint8_t* const lowest = span->start;
  return kernels::ByteGroups{
      lowest - extent.lowest,      step,   static_cast<size_t>(groupBytes),
      static_cast<size_t>(groups), lowest, kernels::AddressOf(lowest) + span->count};
}

Ruling<kernels::BitGroups> StridedBits(const BlockView& block, int32_t firstBit, int32_t bitCount,
                                       int32_t skipBits, int32_t groups) {
  // At most 2^63 - 2^33 + 1, so the sum stays within 64 bits.
  const uint64_t bits =
      kernels::BitGroupsExtent(static_cast<uint64_t>(bitCount), static_cast<uint64_t>(skipBits),
                               static_cast<uint64_t>(groups));
  const Ruling<BitRange> range = WholeBitRange(block, firstBit, static_cast<int64_t>(bits));
  if (range.IsRefused()) return kRefused;
  return kernels::BitGroupsFrom(range->firstByte, range->firstBit, static_cast<uint32_t>(bitCount),
                                static_cast<uint32_t>(skipBits), static_cast<uint32_t>(groups));
}

Ruling<StridedCopyRanges> StridedCopy(const DeferredBlockView& source,
                                      const DeferredBlockView& destination, int32_t sourceOffset,
                                      int32_t destinationOffset, int32_t groupBytes, int32_t step,
                                      int32_t groups) {
  // What the sides' rules do not take refuses before either block is asked about.
  if (groupBytes < 0 || groups < 0) return kRefused;
  const BlockView sourceBlock = source.View();
  const Ruling<kernels::ByteGroups> read =
      StridedGroups(sourceBlock, sourceOffset, step, groups, groupBytes);
  if (read.IsRefused()) return kRefused;
  const Ruling<ByteRange> written = PackedRange(destination.ViewAfter(source, sourceBlock),
                                                destinationOffset, groupBytes, groups);
  if (written.IsRefused()) return kRefused;
  return StridedCopyRanges{*read, *written};
}

Ruling<StridedBitCopyRanges> StridedBitCopy(const DeferredBlockView& source,
                                            const DeferredBlockView& destination,
                                            int32_t sourceFirstBit, int32_t destinationFirstBit,
                                            int32_t bitCount, int32_t skipBits, int32_t groups) {
  // What the sides' rules do not take refuses before either block is asked about.
  if (sourceFirstBit < 0 || destinationFirstBit < 0 || bitCount < 0 || skipBits < 0 || groups < 0) {
    return kRefused;
  }
  const BlockView sourceBlock = source.View();
  const Ruling<kernels::BitGroups> read =
      StridedBits(sourceBlock, sourceFirstBit, bitCount, skipBits, groups);
  if (read.IsRefused()) return kRefused;
  const Ruling<BitRange> written = PackedBitRange(destination.ViewAfter(source, sourceBlock),
                                                  destinationFirstBit, bitCount, groups);
  if (written.IsRefused()) return kRefused;
  return StridedBitCopyRanges{*read, *written};
}

Ruling<ByteRange> SearchRange(const BlockView& block, int32_t srcOfs, int32_t maxBytes) {
  if (block.size < 0) return kRefused;
  // An open-ended block has no end to search to, so 0 refuses there.
  if (maxBytes == 0) maxBytes = block.size;
  if (maxBytes <= 0 || srcOfs < 0) return kRefused;
  if (block.IsSized()) {
    if (srcOfs >= block.size) return kRefused;
    // Both lie between 1 and the size, so neither the difference nor the
    // choice needs 64 bits.
    const int32_t toTheEnd = block.size - srcOfs;
    return RangeCutAtTop(block.data, srcOfs, maxBytes < toTheEnd ? maxBytes : toTheEnd);
  }
  // Positions are Integers, so an open-ended range must end within them.
  if (int64_t{srcOfs} + maxBytes > INT32_MAX) return kRefused;
  return RangeCutAtTop(block.data, srcOfs, maxBytes);
}

Ruling<ByteRange> PatternRange(const BlockView& target, int32_t targOfs, int32_t targLen) {
  if (target.size < 0 || targOfs < 0) return kRefused;
  // On an open-ended target (size 0) the rest is nothing, so only a positive
  // length serves there.
  const int64_t length = targLen > 0 ? targLen : int64_t{target.size} - targOfs;
  if (length <= 0) return kRefused;
  // A pattern cut at a sized target's end could match where the caller's
  // full pattern does not.
  return WholeRange(target, targOfs, length);
}

Ruling<ByteRange> SliceRange(const BlockView& block, int32_t offset, int32_t count) {
  if (!block.IsSized() || count <= 0) return kRefused;
  return CutAtEnd(block, offset, count, 1);
}

Ruling<ByteRange> SliceToEnd(const BlockView& block, int32_t offset) {
  // No more than the size remains from any offset.
  return SliceRange(block, offset, block.size);
}

Ruling<ByteRange> SliceTail(const BlockView& block, int32_t count) {
  if (!block.IsSized() || count <= 0) return kRefused;
  const int64_t taken = Smaller(count, block.size);
  return RangeAt(block.data, block.size - taken, taken);
}
