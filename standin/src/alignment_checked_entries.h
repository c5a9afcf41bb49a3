// Entry points through which a Mach-O bundle reaches the stand-in and the C
// library, each holding every call to Darwin's i386 stack rule: the
// arguments start at a 16-byte boundary (at the callee's entry, ESP + 4 is 0
// mod 16). The bundle's code is compiled for a system whose own code counts
// on that rule, so a call that breaks it is misuse even where this process's
// code would not mind.
//
// An entry is a few instructions written to a page of its own, made
// read+exec once written. It tests the stack pointer; for a misaligned call
// it reports its callee, with the stack re-aligned and the registers a call
// may carry kept; then it jumps on to its target with the registers and the
// stack as the caller left them, so that the target sees the very call the
// bundle made.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class AlignmentCheckedEntries {
 public:
  // Told the name of each callee that was called with misaligned arguments.
  using Report = std::function<void(const std::string& callee)>;

  explicit AlignmentCheckedEntries(Report report);
  ~AlignmentCheckedEntries();
  AlignmentCheckedEntries(const AlignmentCheckedEntries&) = delete;
  AlignmentCheckedEntries& operator=(const AlignmentCheckedEntries&) = delete;

  // The entry that checks each call and goes on to `target`, named `callee`
  // in reports: made on the first request, the same one after.
  void* EntryFor(void* target, std::string_view callee);
  // The entry made for `callee`, or null.
  void* Find(std::string_view callee) const;

  // What an entry's code hands its reporter; defined with the code.
  struct Entry;

 private:
  // Writes one entry's code where the last page has room, or in a new page.
  uint8_t* WriteCode(const Entry& entry);

  Report report_;
  std::vector<std::unique_ptr<Entry>> entries_;  // each at an address its code holds
  std::vector<uint8_t*> pages_;
  size_t usedInLastPage_ = 0;
};

}  // namespace standin
