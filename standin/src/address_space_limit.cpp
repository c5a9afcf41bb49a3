#include "standin/address_space_limit.h"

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

}  // namespace standin
