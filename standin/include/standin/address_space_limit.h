// A limit on the process's address space, for tests and fuzzers of
// allocations that fail: while it lives, no large allocation can be had.
#pragma once

#include <sys/resource.h>

namespace standin {

// Holds the address space near what the process uses now, with 64 MiB to
// spare, and lifts the limit again when it goes.
class AddressSpaceLimit {
 public:
  AddressSpaceLimit();
  ~AddressSpaceLimit();
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  // Whether a limit holds in this process at all. qemu-user takes the
  // program's setrlimit and enforces none, so there a large allocation
  // under the limit still succeeds.
  static bool Enforced();

 private:
  rlimit saved_{};
};

}  // namespace standin
