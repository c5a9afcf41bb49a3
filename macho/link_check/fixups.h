// What the dynamic linker does to an image, as the classic form tells it:
// LC_DYSYMTAB's local relocations and the indirect symbol table, which every
// loader reads. Addresses are the image's own, as linked. The link check's
// own reading, beside the image reader's tables.
#pragma once

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "macho/image.h"

namespace macho {

// The section each local relocation names, by the address of its word.
std::map<uint32_t, uint32_t> LocalRelocationSections(const Image& image);

// The words that slide: those of the local relocations, and the non-lazy
// pointers that the indirect symbol table marks local, which the loader
// slides as well.
std::set<uint32_t> ReadSlidWords(const Image& image);

// One name an import pointer or stub is bound to, and what says so.
struct ImportBinding {
  uint32_t address;    // of the pointer, or of the stub
  std::string symbol;  // empty for an entry that names none (local or absolute)
};
// Every binding the indirect symbol table records, for each symbol-pointer
// and stub section.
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
