#include "standin/address_space_limit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <fstream>

namespace standin {

AddressSpaceLimit::AddressSpaceLimit() {
  getrlimit(RLIMIT_AS, &saved_);
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit tight = saved_;
  tight.rlim_cur =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
  setrlimit(RLIMIT_AS, &tight);
}

AddressSpaceLimit::~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }

bool AddressSpaceLimit::Enforced() {
  static const bool enforced = [] {
    AddressSpaceLimit limit;
    // Four times the room the limit leaves, as address space alone: no page
    // of it is ever touched.
    constexpr size_t kProbe = 256u << 20;
    void* probe =
        mmap(nullptr, kProbe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return true;
    munmap(probe, kProbe);
    return false;
  }();
  return enforced;
}

}  // namespace standin
