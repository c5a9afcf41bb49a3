// Each transform makes one pass over its range, in place, and allocates
// nothing.
#include "memoryblock/transforms.h"

#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/byte_transforms/byte_transforms.h"
#include "memoryblock/ranges.h"

void MirrorBytesZKT(HostObject instance, int32_t offsetByte, int32_t lengthByte) {
  const Ruling<ByteRange> range = TransformRange(ViewBlock(instance), offsetByte, lengthByte);
  if (!range.IsRefused()) kernels::ReverseBytes(range->start, range->count);
}

void SwapBytesZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  MirrorBytesZKT(instance, offset, numBytes);
}

// The count is rounded down to whole units after the cut, so a unit that the
// block's end splits stays as it is.
void SwapBytes16ZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  // Seven bytes give 7 / 2 = 3 units, so the seventh stays; a single byte gives no unit at all.
  const Ruling<ByteRange> range = TransformRange(ViewBlock(instance), offset, numBytes);
  if (!range.IsRefused()) kernels::SwapEachUnit16(range->start, range->count / 2);
}

void SwapBytes32ZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  const Ruling<ByteRange> range = TransformRange(ViewBlock(instance), offset, numBytes);
  // The kernel counts units, not bytes: 10 bytes asked for with 7 left in a sized block are cut to
  // 7, and 7 / 4 = 1 unit is reversed while the last three bytes stay.
  if (!range.IsRefused()) kernels::SwapEachUnit32(range->start, range->count / 4);
}

void MirrorBitsZKT(HostObject instance, int32_t offsetBit, int32_t lengthBit) {
  const Ruling<BitRange> range = TransformBitRange(ViewBlock(instance), offsetBit, lengthBit);
  if (range.IsRefused()) return;
  // The cast loses nothing: the count began as a positive int32_t and the cut can only lower it.
  kernels::ReverseBits(range->firstByte, range->firstBit, static_cast<uint32_t>(range->count));
}

void FillBytesZKT(HostObject instance, int32_t offset, int32_t count, int32_t value) {
  // On a 16-byte block, offset 4 with count 0 asks for 16 bytes and is cut to the 12 that remain.
  const Ruling<ByteRange> range = FillRange(ViewBlock(instance), offset, count);
  if (range.IsRefused()) return;
  kernels::FillBytes(range->start, range->count, static_cast<uint8_t>(value));
}

void InvertBytesZKT(HostObject instance, int32_t offset, int32_t count) {
  const Ruling<ByteRange> range = TransformRange(ViewBlock(instance), offset, count);
  if (!range.IsRefused()) kernels::InvertBytes(range->start, range->count);
}
