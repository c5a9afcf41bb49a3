/*
 * Gathers from a linked image the words the loader must slide, the places it binds to symbols, and
 * the bytes and section behind an address. Both kinds of fixup come in two encodings, dyld's
 * opcode streams and the tables of the classic dynamic symbol table, and the results keep the
 * source of each apart. Everything is read afresh from the file through Image, with table bounds
 * checked before entries are read, and malformed input ends in a FormatError.
 */
#include "macho/fixups.h"

namespace macho {

namespace {

std::optional<DynamicSymbolTableCommand> FindDynamicSymbolTable(const Image& image) {
  for (const LoadCommand& command : image.Commands()) {
    if (command.command == kCommandDynamicSymbolTable) {
      return ReadStructure<DynamicSymbolTableCommand>(image.File(), command.offset, "LC_DYSYMTAB");
    }
  }
  return std::nullopt;
}

// Subtracts instead of adding, so that no sum can wrap. With offset 8, size 2^64-4 and limit 16 a
// sum would come to 4 and pass, while here the size is compared with 16 - 8 = 8 and fails.
bool Fits(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

uint32_t AddressOf(const Image& image, uint32_t segment, uint32_t offset) {
  return image.Segments()[segment].address + offset;
}

}  // namespace

// Returns addresses in table order. A missing command or a count of zero gives an empty list, and
// the table's offset is then not looked at.
std::vector<uint32_t> DecodeLocalRelocations(const Image& image) {
  const auto table = FindDynamicSymbolTable(image);
  if (!table || table->localRelocationCount == 0) return {};
  // Widened before multiplying: 0x20000000 entries of 8 bytes make 2^32, which 32 bits would wrap
  // to 0 and so pass the check below.
  const uint64_t size = uint64_t{table->localRelocationCount} * sizeof(RelocationEntry);
  if (!Fits(table->localRelocationsOffset, size, image.File().size())) {
    throw FormatError("truncated: the local relocations run past the end of the file");
  }
  // Entry addresses count from the first segment in load command order, not from the lowest one.
  // Image's constructor refuses a file without segments, so front() has something to return.
  const uint32_t base = image.Segments().front().address;
  std::vector<uint32_t> addresses;
  for (uint32_t i = 0; i < table->localRelocationCount; ++i) {
    const auto entry = ReadStructure<RelocationEntry>(
        image.File(), table->localRelocationsOffset + uint64_t{i} * sizeof(RelocationEntry), "a local relocation");
    // The top bit of the first word picks the layout. A scattered 0xA0001234 has address 0x1234,
    // type 0, length 2 and is not pc-relative; a plain entry keeps those fields in its second
    // word, where 0x04000001 means section 1, length 2. Length is the log2 of the width, so 2 is
    // four bytes.
    const bool scattered = (entry.first & kRelocationScattered) != 0;
    const uint32_t address = scattered ? entry.first & 0xFFFFFF : entry.first;
    const uint8_t type = scattered ? (entry.first >> 24) & 0xF : static_cast<uint8_t>(entry.second >> 28);
    const uint8_t length = scattered ? (entry.first >> 28) & 3 : (entry.second >> 25) & 3;
    const bool pcRelative = scattered ? ((entry.first >> 30) & 1) != 0 : ((entry.second >> 24) & 1) != 0;
    const bool isExternal = !scattered && ((entry.second >> 27) & 1) != 0;
    // The loader ignores a plain entry of no section and a prebound lazy
    // pointer's, and slides every other 4-byte VANILLA word; it refuses
    // anything else.
    if (!scattered && (entry.second & 0xFFFFFF) == kRelocationAbsoluteSection) continue;
    if (scattered && type == relocation::kPreboundLazyPointer) continue;
    if (type != relocation::kVanilla || length != relocation::kLengthWord || pcRelative || isExternal) {
      throw FormatError("local relocation " + std::to_string(i) + " is not a 4-byte VANILLA word");
    }
    addresses.push_back(base + address);
  }
  return addresses;
}

// The opcode set is present whenever the image has dyld info, even if it slides nothing; the
// relocation set is present only when at least one entry was kept.
SlidWords ReadSlidWords(const Image& image) {
  SlidWords slid;
  if (image.HasDyldInfo()) {
    slid.fromRebaseOpcodes.emplace();
    for (const Rebase& rebase : DecodeRebases(image.Bytes(image.Info().rebase), image.Segments())) {
      slid.fromRebaseOpcodes->insert(AddressOf(image, rebase.segment, rebase.offset));
    }
  }
  const std::vector<uint32_t> local = DecodeLocalRelocations(image);
  if (!local.empty()) slid.fromLocalRelocations.emplace(local.begin(), local.end());
  return slid;
}

std::vector<Symbol> ReadImageSymbols(const Image& image) {
  for (const LoadCommand& command : image.Commands()) {
    if (command.command == kCommandSymbolTable) return ReadSymbols(image.File(), command.offset);
  }
  return {};
}

// For symbol pointer and stub sections reserved1 is the index of their first entry in the indirect
// symbol table; for other types it has no such meaning.
uint32_t IndirectSymbolIndex(const Image& image, const Section& section) {
  return ReadStructure<SectionHeader>(image.File(), section.headerOffset, "a section header").reserved1;
}

// One address can be listed twice, by an opcode stream and by the indirect table; the source
// string tells the two apart.
std::vector<ImportBinding> ReadImportBindings(const Image& image) {
  std::vector<ImportBinding> bindings;
  if (image.HasDyldInfo()) {
    const DyldInfo& info = image.Info();
    struct Stream {
      FileRange range;
      BindStream kind;
      const char* source;
    };
    for (const Stream& stream : {Stream{info.bind, BindStream::Regular, "bind opcodes"},
                                 Stream{info.lazyBind, BindStream::Lazy, "lazy-bind opcodes"}}) {
      for (const Bind& bind : DecodeBinds(image.Bytes(stream.range), image.Segments(), stream.kind)) {
        bindings.push_back({AddressOf(image, bind.segment, bind.offset), bind.symbol, stream.source});
      }
    }
  }
  const auto table = FindDynamicSymbolTable(image);
  if (!table || table->indirectSymbolCount == 0) return bindings;
  if (!Fits(table->indirectSymbolsOffset, uint64_t{table->indirectSymbolCount} * 4, image.File().size())) {
    throw FormatError("truncated: the indirect symbol table runs past the end of the file");
  }
  const std::vector<Symbol> symbols = ReadImageSymbols(image);
  for (const Segment& segment : image.Segments()) {
    for (const Section& section : segment.sections) {
      uint32_t entrySize = 0;
      if (section.Type() == kSectionNonLazySymbolPointers || section.Type() == kSectionLazySymbolPointers) {
        entrySize = kPointerSize;
      } else if (section.Type() == kSectionSymbolStubs) {
        entrySize = section.stubSize;
      } else {
        continue;
      }
      // The stub size comes from the file, so zero is ruled out before it divides.
      if (entrySize == 0 || section.size % entrySize != 0) {
        throw FormatError("section " + section.name + " does not hold whole entries");
      }
      // A section's entries take consecutive table slots: 12 bytes of pointers starting at slot 5
      // use slots 5, 6 and 7, so the table must hold at least 8.
      const uint32_t first = IndirectSymbolIndex(image, section);
      const uint32_t count = section.size / entrySize;
      if (!Fits(first, count, table->indirectSymbolCount)) {
        throw FormatError("section " + section.name + "'s entries run past the indirect symbol table");
      }
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = ReadStructure<uint32_t>(
            image.File(), table->indirectSymbolsOffset + (uint64_t{first} + i) * 4, "an indirect symbol");
        std::string name;
        // Entries flagged local or absolute carry no symbol index. They are still listed, with an
        // empty name.
        if ((index & (kIndirectSymbolLocal | kIndirectSymbolAbsolute)) == 0) {
          if (index >= symbols.size()) {
            throw FormatError("an indirect symbol names symbol " + std::to_string(index) + ", which is not there");
          }
          name = symbols[index].name;
        }
        bindings.push_back({section.address + i * entrySize, name, "indirect symbol table"});
      }
    }
  }
  return bindings;
}

// The whole range must lie in the file-backed part of one segment, or the result is empty. With a
// segment at 0x1000 of file size 0x200, four bytes at 0x11FE fail because only two are left.
std::span<const uint8_t> ImageBytes(const Image& image, uint32_t address, uint32_t size) {
  for (const Segment& segment : image.Segments()) {
    if (address >= segment.address && Fits(address - segment.address, size, segment.fileSize)) {
      return image.File().subspan(segment.fileOffset + (address - segment.address), size);
    }
  }
  return {};
}

// A section's end is exclusive, so an address there belongs to whatever section starts at it. The
// pointers lead into the image and must not outlive it; both are null when no section matches.
std::pair<const Segment*, const Section*> SectionAt(const Image& image, uint32_t address) {
  for (const Segment& segment : image.Segments()) {
    for (const Section& section : segment.sections) {
      if (address >= section.address && address - section.address < section.size) return {&segment, &section};
    }
  }
  return {nullptr, nullptr};
}

}  // namespace macho
