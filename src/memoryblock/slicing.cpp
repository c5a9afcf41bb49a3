// The slicing members copy: a block they return has bytes of its own. Their
// ranges follow the slice rules (ranges.h): a block whose reported size is 0
// or less holds no bytes for them, so none of them reads past a reported size.
#include "memoryblock/slicing.h"

#include "memoryblock/ranges.h"

namespace {

// A new block of `length` bytes, or nil. A block that cannot be finished is
// released before nil is returned.
HostObject NewBlock(int32_t length, uint8_t*& data) {
  HostObject block = HostApi::newMemoryBlock(length);
  if (block == nullptr) return nullptr;
  data = BlockData(block);
  if (data == nullptr) {
    HostApi::REALUnlockObject(block);
    return nullptr;
  }
  return block;
}

// A new block with a copy of the range's bytes, or nil for a refused range.
HostObject CopyOf(const Ruling<ByteRange>& range) {
  if (range.IsRefused()) return nullptr;
  uint8_t* data;
  HostObject copy = NewBlock(static_cast<int32_t>(range->count), data);
  if (copy != nullptr) memcpy(data, range->start, range->count);
  return copy;
}

Ruling<ByteRange> AllOf(const BlockView& block) { return SliceToEnd(block, 0); }

}  // namespace

HostObject LeftZKT(HostObject instance, int32_t length) {
  return CopyOf(SliceRange(ViewBlock(instance), 0, length));
}

HostObject RightZKT(HostObject instance, int32_t length) {
  return CopyOf(SliceTail(ViewBlock(instance), length));
}

HostObject MidZKT(HostObject instance, int32_t offset) {
  return CopyOf(SliceToEnd(ViewBlock(instance), offset));
}

HostObject MidZKT(HostObject instance, int32_t offset, int32_t length) {
  return CopyOf(SliceRange(ViewBlock(instance), offset, length));
}

// A block that holds no bytes adds none; the result is always a new block.
HostObject AppendZKT(HostObject instance, HostObject other) {
  if (instance == nullptr || other == nullptr) return nullptr;
  const auto [firstBlock, secondBlock] = ViewBlocks(instance, other);
  if (!secondBlock.IsSized()) return CopyOf(AllOf(firstBlock));
  if (!firstBlock.IsSized()) return CopyOf(AllOf(secondBlock));

  const Ruling<ByteRange> first = AllOf(firstBlock);
  const Ruling<ByteRange> second = AllOf(secondBlock);
  if (first.IsRefused() || second.IsRefused()) return nullptr;
  const uint64_t total = uint64_t{first->count} + second->count;
  if (total > INT32_MAX) return nullptr;
  uint8_t* data;
  HostObject joined = NewBlock(static_cast<int32_t>(total), data);
  if (joined == nullptr) return nullptr;
  memcpy(data, first->start, first->count);
  memcpy(data + first->count, second->start, second->count);
  return joined;
}

int32_t BytesZKT(HostObject instance) {
  return instance != nullptr ? HostApi::memoryBlockGetSize(instance) : 0;
}

HostObject NewMemoryBlockFromPtrZKT(int32_t ptr) {
  if (ptr == 0) return nullptr;
  return HostApi::PtrToMemoryBlock(AddressFromInteger(ptr));
}
