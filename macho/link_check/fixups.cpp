/*
 * Reads which words of the image slide and which symbol each pointer or stub is bound to, and
 * finds the section or file bytes at an address. ForEachIndirectEntry checks each section's
 * entries against the indirect symbol table before visiting them; both ReadSlidWords and
 * ReadImportBindings build on it. ReadSlidWords joins its local non-lazy pointers to the words
 * from LocalRelocationSections. Malformed tables throw FormatError, while a failed address lookup
 * gives an empty span or nulls. Returned spans and pointers refer to the image's own data and must
 * not outlive it.
 */
#include "fixups.h"

namespace macho {

namespace {

bool IsSymbolPointers(const Section& section) {
  return section.Type() == kSectionNonLazySymbolPointers ||
         section.Type() == kSectionLazySymbolPointers;
}

// Calls `visit(section, address, entry)` for each pointer and stub that the
// indirect symbol table names, with its entry there.
template <typename Visit>
void ForEachIndirectEntry(const Image& image, const Visit& visit) {
  const std::vector<uint32_t> indirect = ReadIndirectSymbols(image);
  for (const Segment& segment : image.Segments()) {
    for (const Section& section : segment.sections) {
      uint32_t entrySize;
      if (IsSymbolPointers(section)) {
        entrySize = kPointerSize;
      } else if (section.Type() == kSectionSymbolStubs) {
        entrySize = section.stubSize;
      } else {
        continue;
      }
      // The zero test must come first, since the stub size is read from the image and is divided
      // by. A section of 20 bytes with 6-byte stubs is refused; one of 18 bytes holds 3.
      if (entrySize == 0 || section.size % entrySize != 0) {
        throw FormatError("section " + section.name + " does not hold whole entries");
      }
      const uint32_t count = section.size / entrySize;
      // Entry i of the section uses slot indirectIndex + i, so an index of 3 with 4 entries needs
      // a table of at least 7. This check keeps the indexing below in range.
      if (!Fits(section.indirectIndex, count, indirect.size())) {
        throw FormatError("section " + section.name +
                          "'s entries run past the indirect symbol table");
      }
      for (uint32_t i = 0; i < count; ++i)
        visit(section, section.address + i * entrySize, indirect[section.indirectIndex + i]);
    }
  }
}

}  // namespace

// Each local relocation the loader reads, by its word's address: it ignores
// a plain entry of no section and a prebound lazy pointer's, and slides
// every other 4-byte VANILLA word; it refuses anything else.
std::map<uint32_t, uint32_t> LocalRelocationSections(const Image& image) {
  // Entries give offsets from the first segment's address: with a base of 0x1000, an entry of 0x24
  // means the word at 0x1024.
  const uint32_t base = image.Segments().front().address;
  // A word named by two entries appears once, with the later entry's section.
  std::map<uint32_t, uint32_t> sections;
  for (const RelocationEntry& entry : ReadRelocations(image, image.Tables().localRelocations)) {
    // The flag decides how both words of the entry are read, so it is tested before anything is
    // decoded. A scattered entry keeps its type, length and PC-relative bit beside the address.
    const bool scattered = (static_cast<uint32_t>(entry.address) & kRelocationScattered) != 0;
    const uint32_t address =
        scattered ? ScatteredAddress(entry.address) : static_cast<uint32_t>(entry.address);
    const uint32_t type = scattered ? ScatteredType(entry.address) : RelocationType(entry.packed);
    const uint32_t length =
        scattered ? ScatteredLength(entry.address) : RelocationLength(entry.packed);
    const bool pcRelative =
        scattered ? ScatteredPcRelative(entry.address) : RelocationPcRelative(entry.packed);
    const bool isExternal = !scattered && RelocationExternal(entry.packed);
    // Both skips must precede the refusal below, or entries the loader ignores would be rejected
    // for their type or length.
    if (!scattered && RelocationSymbolNumber(entry.packed) == kRelocationAbsolute) continue;
    if (scattered && type == kRelocationGenericPreboundLazyPointer) continue;
    if (type != kRelocationGenericVanilla || length != kRelocationLength4 || pcRelative ||
        isExternal) {
      throw FormatError("the local relocation at " + Hex(address) +
                        " is not a 4-byte GENERIC_RELOC_VANILLA");
    }
    // A scattered entry names an address, not a section.
    sections[base + address] = scattered ? 0 : RelocationSymbolNumber(entry.packed);
  }
  return sections;
}

std::set<uint32_t> ReadSlidWords(const Image& image) {
  std::set<uint32_t> slid;
  for (const auto& [address, section] : LocalRelocationSections(image)) slid.insert(address);
  ForEachIndirectEntry(image, [&](const Section& section, uint32_t address, uint32_t entry) {
    // The entry must equal the local mark exactly; one that carries the absolute mark as well is
    // not counted as sliding.
    if (section.Type() == kSectionNonLazySymbolPointers && entry == kIndirectSymbolLocal)
      slid.insert(address);
  });
  return slid;
}

std::vector<ImportBinding> ReadImportBindings(const Image& image) {
  std::vector<ImportBinding> bindings;
  const std::vector<Symbol> symbols = ReadSymbols(image);
  ForEachIndirectEntry(image, [&](const Section&, uint32_t address, uint32_t entry) {
    std::string name;
    // With either mark set, the entry is not a symbol number and must not be used as an index.
    // Such an entry is still listed, with an empty name.
    if ((entry & (kIndirectSymbolLocal | kIndirectSymbolAbsolute)) == 0) {
      if (entry >= symbols.size()) {
        throw FormatError("an indirect symbol names symbol " + std::to_string(entry) +
                          ", which is not there");
      }
      name = symbols[entry].name;
    }
    bindings.push_back({address, name});
  });
  return bindings;
}

std::span<const uint8_t> ImageBytes(const Image& image, uint32_t address, uint32_t size) {
  for (const Segment& segment : image.Segments()) {
    // Measured against the file size, so a range that runs into a segment's zero-filled tail is
    // not found: with 0x100 file bytes at 0x3000, 0x20 bytes from 0x30f0 give none. Comparing
    // addresses first keeps the subtraction from wrapping.
    if (address >= segment.address && Fits(address - segment.address, size, segment.fileSize)) {
      return image.File().subspan(segment.fileOffset + (address - segment.address), size);
    }
  }
  return {};
}

size_t ImageFileOffset(const Image& image, uint32_t address, uint32_t size) {
  // Subtracts two pointers into the same file bytes, which means nothing if ImageBytes came back
  // empty-handed.
  return static_cast<size_t>(ImageBytes(image, address, size).data() - image.File().data());
}

std::pair<const Segment*, const Section*> SectionAt(const Image& image, uint32_t address) {
  for (const Segment& segment : image.Segments()) {
    for (const Section& section : segment.sections) {
      // A section's end address is not in it, and an empty section holds nothing. Subtracting
      // instead of adding the size avoids overflow near the top of the address space.
      if (address >= section.address && address - section.address < section.size)
        return {&segment, &section};
    }
  }
  return {nullptr, nullptr};
}

}  // namespace macho
