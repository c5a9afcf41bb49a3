// Host-owned bytes of a block, normally with an inaccessible page at one end,
// so that a plugin that reads or writes one byte too far crashes instead of
// passing unnoticed. Without a guard they are plain heap memory, for
// benchmarks, where two system calls per block would swamp what is measured.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace standin {

class BlockMemory {
 public:
  enum class Placement { GuardAfter, GuardBefore, Unguarded };

  // `size` bytes, all zero.
  BlockMemory(size_t size, Placement placement);
  ~BlockMemory();
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;

  uint8_t* data() const { return data_; }

 private:
  void* mapping_ = nullptr;  // null for heap memory
  size_t mappingSize_ = 0;
  uint8_t* data_;
};

}  // namespace standin
