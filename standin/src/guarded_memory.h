// Host-owned bytes with an inaccessible page at one end, so that a plugin that
// reads or writes one byte too far crashes instead of passing unnoticed.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace standin {

class GuardedMemory {
 public:
  // `size` bytes, all zero, ending right before the guard page or starting right after it.
  GuardedMemory(size_t size, bool guardBefore);
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  uint8_t* data() const { return data_; }

 private:
  void* mapping_;
  size_t mappingSize_;
  uint8_t* data_;
};

}  // namespace standin
