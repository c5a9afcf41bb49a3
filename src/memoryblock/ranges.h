// Every way a member turns a block, an offset and a count into the bytes it
// may touch. Each group of members uses one family of these rules, named in
// its header; no member does range arithmetic of its own. Every rule gives
// a Ruling: the range it settled, or a refusal.
//
// All of them work in 64 bits, so no sum wraps, and none lets a range run
// past the top of the 32-bit address space: such a range would wrap onto
// unrelated memory, and even forming a pointer to it is undefined. Every
// rule but the search's refuses it; the search range is cut there instead.
// Below the top, an open-ended block's range is trusted as the group's rule
// says.
#pragma once

#include "kernels/gather/gather.h"
#include "memoryblock/block.h"

// `count` bytes from `start`.
struct ByteRange {
  uint8_t* start;
  size_t count;
};

// `count` bits from bit `firstBit` of `firstByte` (0 is its 0x80 bit, and
// firstBit is below 8).
struct BitRange {
  uint8_t* firstByte;
  uint32_t firstBit;
  uint64_t count;
};

// What a rule gives: the range it settled, or its refusal, which the member
// answers with its group's neutral result. The range is there to read only
// when the ruling is not a refusal.
struct Refusal {};
constexpr Refusal kRefused{};

template <typename Range>
class Ruling {
 public:
  constexpr Ruling(Refusal) : range_{}, accepted_(false) {}
  constexpr Ruling(const Range& range) : range_(range), accepted_(true) {}

  constexpr bool IsRefused() const { return !accepted_; }
  constexpr const Range& operator*() const { return range_; }
  constexpr const Range* operator->() const { return &range_; }

 private:
  Range range_;
  bool accepted_;
};

// --- Fixed-width fields: whole or fail (numeric fields, decimal text,
// four-character codes, FSSpec records).

// The `width` bytes of the field at `offset`, refused when the offset is
// negative, the field reaches past the end of a sized block, or the data
// address is null. The size is asked for first, even when the offset already
// fails; the data address only for a field that fits. An open-ended block
// passes every offset from 0 up.
Ruling<ByteRange> FixedWidthField(const DeferredBlockView& block, int32_t offset, int32_t width);

// --- Cut ranges: start inside, cut at a sized block's end (in-place
// transforms, text, addresses).

// A range of the in-place transforms: a count of 1 or more, starting inside
// the block, cut at the end of a sized block.
Ruling<ByteRange> TransformRange(const BlockView& block, int32_t offset, int32_t count);
// The range of a fill: as TransformRange, but a count of 0 or less stands for
// the whole size, which the cut ends at a sized block's end. An open-ended
// block has no end to fill to, so there it refuses.
Ruling<ByteRange> FillRange(const BlockView& block, int32_t offset, int32_t count);
// The same in bits: a sized block holds 8 * size of them.
Ruling<BitRange> TransformBitRange(const BlockView& block, int32_t offsetBit, int32_t countBits);

// A read may start at the end of a sized block and take nothing; a write
// needs at least one byte there.
enum class TextAccess { Read, Write };
// Text at `offset`, its count of 0 or more cut at the end of a sized block.
Ruling<ByteRange> TextRange(const BlockView& block, int32_t offset, int32_t count,
                            TextAccess access);
// The place of byte `offset`, as a range of no bytes there: any byte of the
// block, and the one just past a sized block's last byte. A block without
// data has no byte at any offset.
Ruling<ByteRange> AddressRange(const BlockView& block, int32_t offset);

// --- Whole or refused (the raw group: copies and compares).

// `count` bytes at `offset`, when they all lie in the block: from its first
// byte on, and for a sized block up to its last. A range of no bytes passes
// at any offset from 0 up that stays below the top of memory.
Ruling<ByteRange> WholeRange(const BlockView& block, int64_t offset, int64_t count);
// Two ranges of `count` bytes in one block, at `firstOffset` and at
// `secondOffset`, each whole as WholeRange takes it, and refused when either
// is. A count of 0 or less, which moves nothing, and a negative offset refuse
// before the block is asked about.
struct RangePair {
  ByteRange first;
  ByteRange second;
};
Ruling<RangePair> WholeRanges(const DeferredBlockView& block, int32_t firstOffset,
                              int32_t secondOffset, int32_t count);
// Memory at an address the caller names, trusted but for null and the top
// of memory.
Ruling<ByteRange> TrustedRange(uint8_t* address, int64_t count);

// --- Strided copies, whole or refused (the raw group's CopyNth members):
// `groups` groups read from a source and stored packed in a destination.
// Each rule first refuses the arguments its sides' rules do not take, asking
// neither block about them; then it views the source and settles its groups,
// and only when they pass views the destination, which is the source's view
// again when both are one block, and settles the range they are stored in.

// What a strided copy of bytes reads and where it stores it.
struct StridedCopyRanges {
  kernels::ByteGroups source;
  ByteRange destination;
};
// `groups` groups of `groupBytes` bytes from `sourceOffset`, `step` bytes
// apart, as StridedGroups takes them, stored packed from `destinationOffset`,
// as PackedRange does. A negative count refuses before either block is
// asked about.
Ruling<StridedCopyRanges> StridedCopy(const DeferredBlockView& source,
                                      const DeferredBlockView& destination, int32_t sourceOffset,
                                      int32_t destinationOffset, int32_t groupBytes, int32_t step,
                                      int32_t groups);

// What a strided copy of bits reads and where it stores it.
struct StridedBitCopyRanges {
  kernels::BitGroups source;
  BitRange destination;
};
// `groups` groups of `bitCount` bits from `sourceFirstBit`, `skipBits` bits
// passed over after each, as StridedBits takes them, stored packed from
// `destinationFirstBit`, as PackedBitRange does. A negative count or first
// bit refuses before either block is asked about.
Ruling<StridedBitCopyRanges> StridedBitCopy(const DeferredBlockView& source,
                                            const DeferredBlockView& destination,
                                            int32_t sourceFirstBit, int32_t destinationFirstBit,
                                            int32_t bitCount, int32_t skipBits, int32_t groups);

// The rules of the sides, which StridedCopy and StridedBitCopy apply once the
// arguments have passed: they take counts of 0 or more, and the bit rules
// first bits of 0 or more.

// The bytes that hold bits `firstBit` to `firstBit + bitCount - 1`, all of
// them in the block. No bits pass as a range of no bytes does.
Ruling<BitRange> WholeBitRange(const BlockView& block, int64_t firstBit, int64_t bitCount);
// The `groups` groups of `groupBytes` bytes a strided copy stores packed from
// `offset`, when all of them lie in the block. No groups, or groups of no
// bytes, pass as a range of no bytes does.
Ruling<ByteRange> PackedRange(const BlockView& block, int32_t offset, int32_t groupBytes,
                              int32_t groups);

// The bits a strided copy stores packed from `firstBit`: `groups` groups of
// `bitCount`, when all of them lie in the block. No groups, or groups of no
// bits, pass as no bits do.
Ruling<BitRange> PackedBitRange(const BlockView& block, int32_t firstBit, int32_t bitCount,
                                int32_t groups);

// `groups` groups of `groupBytes` bytes, the first at `firstOffset` and each
// next one `step` bytes further on (back, for a negative step), as the
// strided copy's kernel takes them (kernels/gather/gather.h), when every
// group lies in the block. No groups, or groups of no bytes, pass as a range
// of no bytes does.
Ruling<kernels::ByteGroups> StridedGroups(const BlockView& block, int32_t firstOffset, int32_t step,
                                          int32_t groups, int32_t groupBytes);
// `groups` groups of `bitCount` bits from `firstBit`, with `skipBits` bits
// passed over after each group, as the kernel takes them, when all of them
// lie in the block. No groups, or groups of no bits, pass as no bits do.
Ruling<kernels::BitGroups> StridedBits(const BlockView& block, int32_t firstBit, int32_t bitCount,
                                       int32_t skipBits, int32_t groups);

// --- Search ranges: only a size of exactly 0 is open-ended, and a negative
// size refuses.

// The searched bytes from `srcOfs`: `maxBytes` of them, 0 standing for the
// rest of a sized block, cut at its end. On an open-ended block the range is
// trusted, but must end at or below the largest Integer. Either range is cut
// at the top of memory as at a sized block's end: a search covers the
// positions whose match lies wholly below the top (none, when the range is
// shorter than the pattern), and only a start at or past the top refuses.
// A search reads no page that a scan up to its first match would not
// (kernels::FindFirst), so a trusted range may run past the memory there is.
Ruling<ByteRange> SearchRange(const BlockView& block, int32_t srcOfs, int32_t maxBytes);
// A pattern of `targLen` bytes at `targOfs` of `target`, a length of 0 or
// less standing for the rest of the target. A sized target must hold the
// whole pattern, and all of it must lie below the top of memory.
Ruling<ByteRange> PatternRange(const BlockView& target, int32_t targOfs, int32_t targLen);

// --- Slices: only a sized block holds bytes (the slicing members).

// `count` bytes (1 or more) from `offset`, which lies inside the block, cut
// at its end.
Ruling<ByteRange> SliceRange(const BlockView& block, int32_t offset, int32_t count);
// The bytes from `offset` to the end.
Ruling<ByteRange> SliceToEnd(const BlockView& block, int32_t offset);
// The last `count` bytes (1 or more), or all of them for a larger count.
Ruling<ByteRange> SliceTail(const BlockView& block, int32_t count);
