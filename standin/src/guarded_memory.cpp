/*
 * Sets a block's bytes directly against an inaccessible page, or takes them from the heap when
 * unguarded. The destructor tells the two cases apart by mapping_ alone.
 */
#include "guarded_memory.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace standin {

BlockMemory::BlockMemory(size_t size, Placement placement) {
  if (placement == Placement::Unguarded) {
    // calloc may return null for zero bytes, which would look like a failure.
    data_ = static_cast<uint8_t*>(calloc(1, size != 0 ? size : 1));
    if (data_ == nullptr) throw std::runtime_error("no memory for a block");
    return;
  }
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t usable = (size + page - 1) / page * page;
  mappingSize_ = usable + page;
  mapping_ =
      mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed for a guarded block");

  auto* base = static_cast<uint8_t*>(mapping_);
  const bool guardBefore = placement == Placement::GuardBefore;
  mprotect(guardBefore ? base : base + usable, page, PROT_NONE);
  // With 4096-byte pages and the guard after, 10 bytes start at offset 4086, so data_ may be
  // unaligned.
  data_ = guardBefore ? base + page : base + usable - size;
}

BlockMemory::~BlockMemory() {
  if (mapping_ != nullptr) {
    munmap(mapping_, mappingSize_);
  } else {
    free(data_);
  }
}

}  // namespace standin
