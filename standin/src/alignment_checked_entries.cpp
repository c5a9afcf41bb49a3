#include "alignment_checked_entries.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace standin {

struct AlignmentCheckedEntries::Entry {
  std::string callee;
  void* target;
  const Report* report;
  uint8_t* code = nullptr;
};

}  // namespace standin

// Called by an entry's reporter for a misaligned call, with the stack aligned.
extern "C" __attribute__((visibility("hidden"))) void zkt_NoteMisalignedCall(
    const standin::AlignmentCheckedEntries::Entry* entry) noexcept {
  (*entry->report)(entry->callee);
}

extern "C" void zkt_ReportMisalignedCall();
// Called by an entry for a misaligned call, with the entry's Entry pushed
// above its return address. The registers that carry nothing across a cdecl
// call by rule are kept all the same, as the call has not reached its target
// yet; zkt_NoteMisalignedCall is called with the stack aligned to 16 bytes.
asm(R"(
    .text
    .globl zkt_ReportMisalignedCall
    .hidden zkt_ReportMisalignedCall
    .type zkt_ReportMisalignedCall, @function
zkt_ReportMisalignedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %eax
    pushl %ecx
    pushl %edx
    andl $-16, %esp
    subl $12, %esp
    pushl 8(%ebp)
    call zkt_NoteMisalignedCall
    movl -4(%ebp), %eax
    movl -8(%ebp), %ecx
    movl -12(%ebp), %edx
    movl %ebp, %esp
    popl %ebp
    ret
    .size zkt_ReportMisalignedCall, .-zkt_ReportMisalignedCall
)");

namespace standin {

namespace {

constexpr size_t kEntrySize = 48;  // the code below, padded to keep entries 16-byte aligned
constexpr uint8_t kInt3 = 0xCC;

size_t PageSize() {
  static const auto size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

uint32_t AddressWord(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// One entry's instructions, as they are to lie at `at`.
class EntryCode {
 public:
  explicit EntryCode(const uint8_t* at) : at_(at) { bytes_.fill(kInt3); }

  void Emit(std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + size_);
    size_ += bytes.size();
  }
  void EmitWord(uint32_t word) {
    memcpy(bytes_.data() + size_, &word, sizeof word);
    size_ += sizeof word;
  }
  // A rel32 operand that reaches `target` from the end of the instruction;
  // 32-bit addresses wrap, so every target is in reach.
  void EmitDisplacementTo(const void* target) {
    EmitWord(AddressWord(target) - (AddressWord(at_) + size_ + 4));
  }

  const std::array<uint8_t, kEntrySize>& Bytes() const { return bytes_; }

 private:
  const uint8_t* at_;
  std::array<uint8_t, kEntrySize> bytes_;
  size_t size_ = 0;
};

// At the callee's entry ESP points at the return address, so the arguments
// start at ESP + 4: they are aligned when ESP - 12 is. The stack pointer is
// moved down and back rather than a register being borrowed, and `lea`
// leaves the flags `test` set.
EntryCode CodeFor(const uint8_t* at, const void* entry, void* target) {
  EntryCode code(at);
  code.Emit({0x8D, 0x64, 0x24, 0xF4});  // lea -12(%esp), %esp
  code.Emit({0xF7, 0xC4});              // test $15, %esp
  code.EmitWord(15);
  code.Emit({0x8D, 0x64, 0x24, 0x0C});  // lea 12(%esp), %esp
  code.Emit({0x74, 0x0E});              // jz to the jump below, past the 14 bytes of the report
  code.Emit({0x68});                    // push $entry
  code.EmitWord(AddressWord(entry));
  code.Emit({0xE8});  // call zkt_ReportMisalignedCall
  code.EmitDisplacementTo(reinterpret_cast<const void*>(&zkt_ReportMisalignedCall));
  code.Emit({0x8D, 0x64, 0x24, 0x04});  // lea 4(%esp), %esp
  code.Emit({0xE9});                    // jmp target
  code.EmitDisplacementTo(target);
  return code;
}

void Protect(uint8_t* page, int protection) {
  if (mprotect(page, PageSize(), protection) != 0) {
    throw std::runtime_error(
        "cannot change the protection of the page of alignment-checked entries");
  }
}

}  // namespace

AlignmentCheckedEntries::AlignmentCheckedEntries(Report report) : report_(std::move(report)) {}

AlignmentCheckedEntries::~AlignmentCheckedEntries() {
  for (uint8_t* page : pages_) munmap(page, PageSize());
}

void* AlignmentCheckedEntries::EntryFor(void* target, std::string_view callee) {
  for (const auto& entry : entries_) {
    if (entry->target == target && entry->callee == callee) return entry->code;
  }
  auto entry = std::make_unique<Entry>(Entry{std::string(callee), target, &report_});
  entry->code = WriteCode(*entry);
  entries_.push_back(std::move(entry));
  return entries_.back()->code;
}

void* AlignmentCheckedEntries::Find(std::string_view callee) const {
  for (const auto& entry : entries_) {
    if (entry->callee == callee) return entry->code;
  }
  return nullptr;
}

uint8_t* AlignmentCheckedEntries::WriteCode(const Entry& entry) {
  if (pages_.empty() || usedInLastPage_ + kEntrySize > PageSize()) {
    void* page =
        mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
      throw std::runtime_error("cannot map a page for alignment-checked entries");
    pages_.push_back(static_cast<uint8_t*>(page));
    usedInLastPage_ = 0;
  } else {
    Protect(pages_.back(), PROT_READ | PROT_WRITE);
  }
  uint8_t* at = pages_.back() + usedInLastPage_;
  const EntryCode code = CodeFor(at, &entry, entry.target);
  memcpy(at, code.Bytes().data(), code.Bytes().size());
  usedInLastPage_ += kEntrySize;
  Protect(pages_.back(), PROT_READ | PROT_EXEC);
  return at;
}

}  // namespace standin
