// The highest page of the 32-bit address space that the process can map, for
// tests and fuzzers of ranges that would run past the top of memory.
#pragma once

#include <stdint.h>

namespace standin {

// One page, readable and writable while the object lives. User space of a
// 32-bit process on a 64-bit kernel ends near 0xFFFFE000, but the stack and
// other mappings may lie up there, so the page is searched for downward.
class TopPage {
 public:
  static constexpr uint32_t kSize = 4096;

  // Maps the highest free page above 2^31, or none when there is no such page.
  TopPage();
  ~TopPage();
  TopPage(const TopPage&) = delete;
  TopPage& operator=(const TopPage&) = delete;

  bool IsMapped() const { return data_ != nullptr; }
  uint8_t* Data() const { return data_; }
  // Bytes from the page's first byte to the top of memory, 2^32 minus its
  // address: offset Room() - 1 is the last byte of the address space.
  uint32_t Room() const;

 private:
  uint8_t* data_ = nullptr;
};

}  // namespace standin
