#include "memoryblock/block.h"

BlockView ViewBlock(HostObject block) {
  if (block == nullptr) return BlockView{nullptr, 0};
  const int32_t size = HostApi::memoryBlockGetSize(block);
  return BlockView{BlockData(block), size};
}

HostString BuildHostString(const void* bytes, int32_t length, uint32_t encoding) {
  if (length == 0) return nullptr;
  HostString string = HostApi::REALBuildString(bytes, length);
  if (string != nullptr) HostApi::REALSetStringEncoding(string, encoding);
  return string;
}
