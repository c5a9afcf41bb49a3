#include "memoryblock/block.h"

BlockView ViewBlock(HostObject block) {
  if (block == nullptr) return BlockView{nullptr, 0};
  const int32_t size = HostApi::memoryBlockGetSize(block);
  return BlockView{BlockData(block), size};
}

uint8_t* FixedWidthField(HostObject block, int32_t offset, int32_t width) {
  const int32_t size = HostApi::memoryBlockGetSize(block);
  if (offset < 0) return nullptr;
  if (size > 0 && int64_t{offset} + width > size) return nullptr;
  uint8_t* data = BlockData(block);
  return data != nullptr ? data + offset : nullptr;
}

HostString BuildHostString(const void* bytes, int32_t length, uint32_t encoding) {
  if (bytes == nullptr || length == 0) return nullptr;
  HostString string = HostApi::REALBuildString(bytes, length);
  if (string != nullptr) HostApi::REALSetStringEncoding(string, encoding);
  return string;
}
