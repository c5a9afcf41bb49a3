// The slicing members copy: a block they return has bytes of its own. A block
// whose reported size is 0 or less holds no bytes for them, so none of them
// reads past a reported size.
#include "memoryblock/slicing.h"

#include <string.h>

#include "memoryblock/block.h"

namespace {

// A new block with a copy of `length` bytes, or nil. A block that cannot be
// finished is released before nil is returned.
HostObject NewBlockFromBytes(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return nullptr;
  HostObject block = HostApi::newMemoryBlock(length);
  if (block == nullptr) return nullptr;
  uint8_t* data = BlockData(block);
  if (data == nullptr) {
    HostApi::REALUnlockObject(block);
    return nullptr;
  }
  memcpy(data, bytes, static_cast<size_t>(length));
  return block;
}

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

HostObject LeftZKT(HostObject instance, int32_t length) {
  if (instance == nullptr || length <= 0) return nullptr;
  const BlockView block = ViewBlock(instance);
  return NewBlockFromBytes(block.data, Smaller(length, block.size));
}

HostObject RightZKT(HostObject instance, int32_t length) {
  if (instance == nullptr || length <= 0) return nullptr;
  const BlockView block = ViewBlock(instance);
  if (!block.IsSized() || block.data == nullptr) return nullptr;
  const int32_t count = Smaller(length, block.size);
  return NewBlockFromBytes(block.data + (block.size - count), count);
}

HostObject MidZKT(HostObject instance, int32_t offset) {
  if (instance == nullptr || offset < 0) return nullptr;
  const BlockView block = ViewBlock(instance);
  if (!block.IsSized() || offset >= block.size || block.data == nullptr) return nullptr;
  return NewBlockFromBytes(block.data + offset, block.size - offset);
}

HostObject MidZKT(HostObject instance, int32_t offset, int32_t length) {
  if (instance == nullptr || length <= 0 || offset < 0) return nullptr;
  const BlockView block = ViewBlock(instance);
  if (!block.IsSized() || offset >= block.size || block.data == nullptr) return nullptr;
  const int32_t count = int64_t{offset} + length > block.size ? block.size - offset : length;
  return NewBlockFromBytes(block.data + offset, count);
}

HostObject AppendZKT(HostObject instance, HostObject other) {
  if (instance == nullptr || other == nullptr) return nullptr;
  const int32_t firstSize = HostApi::memoryBlockGetSize(instance);
  const int32_t secondSize = HostApi::memoryBlockGetSize(other);
  if (firstSize <= 0 && secondSize <= 0) return nullptr;
  if (secondSize <= 0) return NewBlockFromBytes(BlockData(instance), firstSize);
  if (firstSize <= 0) return NewBlockFromBytes(BlockData(other), secondSize);

  const int64_t total = int64_t{firstSize} + secondSize;
  if (total > INT32_MAX) return nullptr;
  HostObject joined = HostApi::newMemoryBlock(static_cast<int32_t>(total));
  if (joined == nullptr) return nullptr;
  uint8_t* target = BlockData(joined);
  const uint8_t* first = BlockData(instance);
  const uint8_t* second = BlockData(other);
  if (target == nullptr || first == nullptr || second == nullptr) {
    HostApi::REALUnlockObject(joined);
    return nullptr;
  }
  memcpy(target, first, static_cast<size_t>(firstSize));
  memcpy(target + firstSize, second, static_cast<size_t>(secondSize));
  return joined;
}

int32_t BytesZKT(HostObject instance) {
  return instance != nullptr ? HostApi::memoryBlockGetSize(instance) : 0;
}

HostObject NewMemoryBlockFromPtrZKT(int32_t ptr) {
  if (ptr == 0) return nullptr;
  return HostApi::PtrToMemoryBlock(AddressFromInteger(ptr));
}
