// The order and spacing that cctools' checkout() (libstuff/checkout.c) holds
// a 32-bit MH_BUNDLE linked for dyld to, before strip, codesign_allocate or
// install_name_tool will process it: every table of __LINKEDIT where the one
// before it ends, in dyld_order()'s sequence, the symbol table's groups in
// their order, and __LINKEDIT ending with the file. Read from the file's bytes
// by this reader alone, so that it shares no mistake with the bundle's writer
// or with the tree's Mach-O library.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

namespace linkedit_order {

// One table of __LINKEDIT, as the file places it.
struct Table {
  std::string name;  // checkout.c's name for it
  uint64_t offset;
  uint64_t size;
};

struct Verdict {
  // One line per rule the file breaks, in checkout.c's words where it has
  // them. A file the check cannot read, or that checkout would not hold to
  // dyld_order(), is refused with a single line.
  std::vector<std::string> brokenRules;
  // What was checked, in dyld_order()'s sequence.
  std::vector<Table> tables;
  uint64_t linkeditOffset = 0;
  uint64_t fileSize = 0;
  uint32_t localSymbols = 0, externalSymbols = 0, undefinedSymbols = 0;

  bool Accepted() const { return brokenRules.empty(); }
  // One line: the tables in order with their offsets and sizes.
  std::string Summary() const;
};

Verdict Check(std::span<const uint8_t> file);

}  // namespace linkedit_order
