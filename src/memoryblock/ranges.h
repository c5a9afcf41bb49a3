// Every way a member turns a block, an offset and a count into the bytes it
// may touch. Each group of members uses one family of these rules, named in
// its header; no member does range arithmetic of its own.
//
// All of them work in 64 bits, so no sum wraps, and all of them refuse a
// range that would run past the top of the 32-bit address space: such a range
// would wrap onto unrelated memory, and even forming a pointer to it is
// undefined. Below the top, an open-ended block's range is trusted as the
// group's rule says.
#pragma once

#include "kernels/gather/gather.h"
#include "memoryblock/block.h"

// `count` bytes from `start`; refused when `start` is null.
struct ByteRange {
  uint8_t* start;
  size_t count;

  bool IsRefused() const { return start == nullptr; }
};

// `count` bits from bit `firstBit` of `firstByte` (0 is its 0x80 bit, and
// firstBit is below 8); refused when `firstByte` is null.
struct BitRange {
  uint8_t* firstByte;
  uint32_t firstBit;
  uint64_t count;

  bool IsRefused() const { return firstByte == nullptr; }
};

// Groups of bytes or bits at regular intervals, as the strided copies'
// kernels take them; refused when the first group's place is null.
struct StridedByteRange {
  kernels::ByteGroups groups;

  bool IsRefused() const { return groups.first == nullptr; }
};
struct StridedBitRange {
  kernels::BitGroups groups;

  bool IsRefused() const { return groups.firstByte == nullptr; }
};

// --- Fixed-width fields: whole or fail (numeric fields, decimal text,
// four-character codes, FSSpec records).

// The address of the `width`-byte field at `offset`, or null when the field
// fails: the offset is negative, the field reaches past the end of a sized
// block, or the data address is null. The size is asked for before any
// argument is looked at and the data address only for a field that fits; an
// open-ended block passes every offset from 0 up.
uint8_t* FixedWidthField(HostObject block, int32_t offset, int32_t width);

// --- Cut ranges: start inside, cut at a sized block's end (in-place
// transforms, text).

// A range of the in-place transforms: a count of 1 or more, starting inside
// the block, cut at the end of a sized block.
ByteRange TransformRange(const BlockView& block, int32_t offset, int32_t count);
// The same in bits: a sized block holds 8 * size of them.
BitRange TransformBitRange(const BlockView& block, int32_t offsetBit, int32_t countBits);

// A read may start at the end of a sized block and take nothing; a write
// needs at least one byte there.
enum class TextAccess { Read, Write };
// Text at `offset`, its count of 0 or more cut at the end of a sized block.
ByteRange TextRange(const BlockView& block, int32_t offset, int32_t count, TextAccess access);

// --- Whole or refused (the raw group: copies and compares).

// `count` bytes at `offset`, when they all lie in the block: from its first
// byte on, and for a sized block up to its last. A range of no bytes passes
// at any offset from 0 up that stays below the top of memory.
ByteRange WholeRange(const BlockView& block, int64_t offset, int64_t count);
// The bytes that hold bits `firstBit` to `firstBit + bitCount - 1`, all of
// them in the block. No bits pass as a range of no bytes does.
BitRange WholeBitRange(const BlockView& block, int64_t firstBit, int64_t bitCount);
// Memory at an address the caller names, trusted but for null and the top
// of memory.
ByteRange TrustedRange(uint8_t* address, int64_t count);

// `groups` groups of `groupBytes` bytes, the first at `firstOffset` and
// each next one `step` bytes further on (back, for a negative step), when
// every group lies in the block; a negative count of groups or of bytes
// refuses. No groups, or groups of no bytes, pass as a range of no bytes
// does.
StridedByteRange StridedGroups(const BlockView& block, int32_t firstOffset, int32_t step,
                               int32_t groups, int32_t groupBytes);
// The `groups` * `groupBytes` bytes at `offset` the groups are packed into,
// whole; a negative count refuses.
ByteRange PackedGroups(const BlockView& block, int32_t offset, int32_t groups, int32_t groupBytes);
// `groups` groups of `bitCount` bits from `firstBit`, with `skipBits` bits
// passed over after each group, when all of them lie in the block; any
// negative argument refuses. No groups, or groups of no bits, pass as no
// bits do.
StridedBitRange StridedBits(const BlockView& block, int32_t firstBit, int32_t bitCount,
                            int32_t skipBits, int32_t groups);
// The `groups` * `bitCount` bits from `firstBit` the groups are packed into,
// whole; any negative argument refuses.
BitRange PackedBits(const BlockView& block, int32_t firstBit, int32_t bitCount, int32_t groups);

// --- Search ranges: only a size of exactly 0 is open-ended, and a negative
// size refuses.

// The searched bytes from `srcOfs`: `maxBytes` of them, 0 standing for the
// rest of a sized block, cut at its end. On an open-ended block the range is
// trusted, but must end at or below the largest Integer.
ByteRange SearchRange(const BlockView& block, int32_t srcOfs, int32_t maxBytes);
// A pattern of `targLen` bytes at `targOfs` of `target`, a length of 0 or
// less standing for the rest of the target. A sized target must hold the
// whole pattern.
ByteRange PatternRange(const BlockView& target, int32_t targOfs, int32_t targLen);

// --- Slices: only a sized block holds bytes (the slicing members).

// `count` bytes (1 or more) from `offset`, which lies inside the block, cut
// at its end.
ByteRange SliceRange(const BlockView& block, int32_t offset, int32_t count);
// The bytes from `offset` to the end.
ByteRange SliceToEnd(const BlockView& block, int32_t offset);
// The last `count` bytes (1 or more), or all of them for a larger count.
ByteRange SliceTail(const BlockView& block, int32_t count);
