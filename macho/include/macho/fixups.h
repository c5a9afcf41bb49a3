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

// The words that slide, from each form the image has: the compressed one's
// rebase opcodes when it has LC_DYLD_INFO; the classic one's local
// relocations and the non-lazy pointers that the indirect symbol table marks
// local (which the classic loader slides as well), when it has any.
struct SlidWords {
  std::optional<std::set<uint32_t>> fromRebaseOpcodes;
  std::optional<std::set<uint32_t>> fromClassicForm;
};
SlidWords ReadSlidWords(const Image& image);

// One name an import pointer or stub is bound to, and what says so.
struct ImportBinding {
  uint32_t address;          // of the pointer, or of the stub
  std::string symbol;        // empty for an entry that names none (local or absolute)
  const char* source;        // "bind opcodes", "lazy-bind opcodes", "indirect symbol table"
};
// Every binding the image records: from its bind and lazy-bind opcodes, and
// from the indirect symbol table for each symbol-pointer and stub section.
std::vector<ImportBinding> ReadImportBindings(const Image& image);

// The bytes at `address` in the image's file, or none when they are not all
// in one segment's file bytes.
std::span<const uint8_t> ImageBytes(const Image& image, uint32_t address, uint32_t size);
// Where in the image's file ImageBytes finds them, for a copy of the file to
// be changed there; they must be in it.
size_t ImageFileOffset(const Image& image, uint32_t address, uint32_t size);
// The segment and section that hold `address`, or nulls.
std::pair<const Segment*, const Section*> SectionAt(const Image& image, uint32_t address);

}  // namespace macho
