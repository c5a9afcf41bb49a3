#include "guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace standin {

GuardedMemory::GuardedMemory(size_t size, bool guardBefore) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t usable = (size + page - 1) / page * page;
  mappingSize_ = usable + page;
  mapping_ = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed for a guarded block");

  auto* base = static_cast<uint8_t*>(mapping_);
  uint8_t* guard = guardBefore ? base : base + usable;
  mprotect(guard, page, PROT_NONE);
  data_ = guardBefore ? base + page : base + usable - size;
}

GuardedMemory::~GuardedMemory() { munmap(mapping_, mappingSize_); }

}  // namespace standin
