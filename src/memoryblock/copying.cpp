// Every range is settled as a whole before the first byte moves, so a refused
// call has touched nothing.
#include "memoryblock/copying.h"

#include "kernels/compare/compare.h"
#include "kernels/gather/gather.h"
#include "memoryblock/ranges.h"

namespace {

constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;
constexpr int32_t kRefusedCompare = 1;

// The memory of a Mac OS handle: the address its master pointer holds,
// read once, here; null for a null handle.
uint8_t* HandleMemory(int32_t handle) {
  const uint8_t* masterPointer = AddressFromInteger(handle);
  if (masterPointer == nullptr) return nullptr;
  uint8_t* memory;
  memcpy(&memory, masterPointer, sizeof memory);
  return memory;
}

// One overlap-safe move, when both ranges were accepted.
void Move(const Ruling<ByteRange>& destination, const Ruling<ByteRange>& source) {
  if (!destination.IsRefused() && !source.IsRefused()) {
    memmove(destination->start, source->start, source->count);
  }
}

void MoveBlockToRaw(HostObject instance, int32_t srcOfs, int32_t numBytes, uint8_t* destination) {
  if (numBytes <= 0) return;
  const Ruling<ByteRange> to = TrustedRange(destination, numBytes);
  if (to.IsRefused()) return;
  Move(to, WholeRange(ViewBlock(instance), srcOfs, numBytes));
}

void MoveRawToBlock(HostObject instance, uint8_t* source, int32_t numBytes, int32_t destOfs) {
  if (numBytes <= 0) return;
  const Ruling<ByteRange> from = TrustedRange(source, numBytes);
  if (from.IsRefused()) return;
  Move(WholeRange(ViewBlock(instance), destOfs, numBytes), from);
}

}  // namespace

void CopyBytesZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, HostObject destBlk,
                  int32_t destOfs) {
  if (numBytes <= 0) return;
  const BlockViews blocks = ViewBlocks(instance, destBlk);
  const Ruling<ByteRange> from = WholeRange(blocks.first, srcOfs, numBytes);
  const Ruling<ByteRange> to = WholeRange(blocks.second, destOfs, numBytes);
  Move(to, from);
}

// Both ranges lie in the one block, and are settled together.
void CopyBytesZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, int32_t destOfs) {
  const Ruling<RangePair> ranges =
      WholeRanges(DeferredBlockView(instance), srcOfs, destOfs, numBytes);
  if (!ranges.IsRefused()) memmove(ranges->second.start, ranges->first.start, ranges->first.count);
}

void CopyBytesToMacPtrZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, int32_t destPtr) {
  MoveBlockToRaw(instance, srcOfs, numBytes, AddressFromInteger(destPtr));
}

void CopyBytesFromMacPtrZKT(HostObject instance, int32_t srcPtr, int32_t numBytes,
                            int32_t destOfs) {
  MoveRawToBlock(instance, AddressFromInteger(srcPtr), numBytes, destOfs);
}

// A call with nothing to move leaves the handle unread, so a null one is harmless.
void CopyBytesToMacHandleZKT(HostObject instance, int32_t srcOfs, int32_t numBytes,
                             int32_t destHandle) {
  if (numBytes <= 0) return;
  MoveBlockToRaw(instance, srcOfs, numBytes, HandleMemory(destHandle));
}

void CopyBytesFromMacHandleZKT(HostObject instance, int32_t srcHandle, int32_t numBytes,
                               int32_t destOfs) {
  if (numBytes <= 0) return;
  MoveRawToBlock(instance, HandleMemory(srcHandle), numBytes, destOfs);
}

int32_t BytesEqualZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, HostObject destBlk,
                      int32_t destOfs) {
  const BlockViews blocks = ViewBlocks(instance, destBlk);
  const Ruling<ByteRange> mine = WholeRange(blocks.first, srcOfs, numBytes);
  const Ruling<ByteRange> other = WholeRange(blocks.second, destOfs, numBytes);
  if (mine.IsRefused() || other.IsRefused()) return kRefusedCompare;
  return kernels::FirstDifference(mine->start, other->start, mine->count);
}

// Strided copies: the source is viewed first, then the instance.
uint32_t CopyNthBytesZKT(HostObject instance, HostObject source, int32_t sourceOffsetBytes,
                         int32_t destinationOffsetBytes, int32_t byteCount, int32_t stepCount,
                         int32_t numberOfSteps) {
  const Ruling<StridedCopyRanges> copy =
      StridedCopy(DeferredBlockView(source), DeferredBlockView(instance), sourceOffsetBytes,
                  destinationOffsetBytes, byteCount, stepCount, numberOfSteps);
  if (copy.IsRefused()) return kFalse;
  kernels::GatherBytes(copy->destination.start, copy->source);
  return kTrue;
}

// StepCount bits are passed over after each group. Only the bytes that hold
// copied bits are fetched, and only the destination bytes that receive them
// are stored: a call that copies no bits stores nothing.
uint32_t CopyNthBitsZKT(HostObject instance, HostObject source, int32_t sourceOffsetBits,
                        int32_t destinationOffsetBits, int32_t bitCount, int32_t stepCount,
                        int32_t numberOfSteps) {
  const Ruling<StridedBitCopyRanges> copy =
      StridedBitCopy(DeferredBlockView(source), DeferredBlockView(instance), sourceOffsetBits,
                     destinationOffsetBits, bitCount, stepCount, numberOfSteps);
  if (copy.IsRefused()) return kFalse;
  kernels::GatherBits(copy->destination.firstByte, copy->destination.firstBit, copy->source);
  return kTrue;
}
