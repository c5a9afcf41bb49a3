// What the dynamic linker does to an image, read from either form in which
// an image can tell it: the compressed one (LC_DYLD_INFO's rebase and bind
// opcodes, Mac OS X 10.6 on) and the classic one (LC_DYSYMTAB's local
// relocations and the indirect symbol table, which every loader reads).
// Addresses are the image's own, as linked.
#pragma once

#include <stdint.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "macho/image.h"
#include "macho/object.h"

namespace macho {

// The address of each word that a local relocation slides. As the classic
// loader reads them, each entry's address counts from the first segment's.
std::vector<uint32_t> DecodeLocalRelocations(const Image& image);

// The words that slide, from each source the image has: its rebase opcodes
// when it has LC_DYLD_INFO, its local relocations when it has any.
struct SlidWords {
  std::optional<std::set<uint32_t>> fromRebaseOpcodes;
  std::optional<std::set<uint32_t>> fromLocalRelocations;
};
SlidWords ReadSlidWords(const Image& image);

// The image's own symbol table (empty without LC_SYMTAB).
std::vector<Symbol> ReadImageSymbols(const Image& image);

// One name an import pointer or stub is bound to, and what says so.
struct ImportBinding {
  uint32_t address;          // of the pointer, or of the stub
  std::string symbol;        // empty for an entry that names none (local or absolute)
  const char* source;        // "bind opcodes", "lazy-bind opcodes", "indirect symbol table"
};
// Every binding the image records: from its bind and lazy-bind opcodes, and
// from the indirect symbol table for each pointer and stub section.
std::vector<ImportBinding> ReadImportBindings(const Image& image);

// The section header's reserved1: for pointer and stub sections, the index
// of their first entry in the indirect symbol table.
uint32_t IndirectSymbolIndex(const Image& image, const Section& section);

// The bytes at `address` in the image's file, or none when they are not all
// in one segment's file bytes.
std::span<const uint8_t> ImageBytes(const Image& image, uint32_t address, uint32_t size);
// The segment and section that hold `address`, or nulls.
std::pair<const Segment*, const Section*> SectionAt(const Image& image, uint32_t address);

}  // namespace macho
