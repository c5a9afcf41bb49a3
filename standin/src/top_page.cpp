#include "standin/top_page.h"

#include <inttypes.h>
#include <stdio.h>
#include <sys/mman.h>

#include <fstream>
#include <string>
#include <vector>

namespace standin {

namespace {

constexpr uint64_t kTopOfMemory = uint64_t{1} << 32;
constexpr uint64_t kLowestPage = (uint64_t{1} << 31) + TopPage::kSize;
// The stack may grow below what it occupies now; the page keeps clear of the
// usual 8 MiB limit, so that it never stands in the stack's way.
constexpr uint64_t kStackReach = uint64_t{8} << 20;

struct Span {
  uint64_t begin;
  uint64_t end;
};

// What the process has mapped, as /proc/self/maps lists it, with the stack
// reaching down as far as it may grow.
std::vector<Span> Mappings() {
  std::vector<Span> mappings;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    Span span;
    if (sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &span.begin, &span.end) != 2) continue;
    if (line.ends_with("[stack]"))
      span.begin = span.begin > kStackReach ? span.begin - kStackReach : 0;
    mappings.push_back(span);
  }
  return mappings;
}

const Span* MappingHolding(const std::vector<Span>& mappings, uint64_t page) {
  for (const Span& span : mappings) {
    if (span.begin < page + TopPage::kSize && page < span.end) return &span;
  }
  return nullptr;
}

}  // namespace

TopPage::TopPage() {
  const std::vector<Span> mappings = Mappings();
  uint64_t page = kTopOfMemory - kSize;
  while (page >= kLowestPage) {
    if (const Span* holder = MappingHolding(mappings, page)) {
      page = holder->begin >= kSize ? (holder->begin - kSize) & ~uint64_t{kSize - 1} : 0;
      continue;
    }
    void* wanted = reinterpret_cast<void*>(static_cast<uintptr_t>(page));
    void* mapped = mmap(wanted, kSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == wanted) {
      data_ = static_cast<uint8_t*>(mapped);
      return;
    }
    // The page lies past the end of user space, or was taken after the maps
    // were read. A kernel that does not know MAP_FIXED_NOREPLACE takes the
    // address as a hint and may map the page elsewhere.
    if (mapped != MAP_FAILED) munmap(mapped, kSize);
    page -= kSize;
  }
}

TopPage::~TopPage() {
  if (data_ != nullptr) munmap(data_, kSize);
}

uint32_t TopPage::Room() const {
  return static_cast<uint32_t>(kTopOfMemory - reinterpret_cast<uintptr_t>(data_));
}

}  // namespace standin
