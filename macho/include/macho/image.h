// Reads a 32-bit x86 Mach-O bundle: its load commands, checked against the
// file, and the dynamic linker's information in the classic form that every
// loader from Mac OS X 10.4 on reads (the symbol table, the indirect symbol
// table and local relocations). Used by the stand-in host, which loads the
// bundle, and by the link check. Anything malformed, truncated or beyond
// what is handled here (the compressed form of LC_DYLD_INFO among it) throws
// FormatError with a one-line reason.
#pragma once

#include <stdint.h>
#include <string.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "macho/format.h"

namespace macho {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Section {
  std::string name;
  uint32_t address;
  uint32_t size;
  uint32_t flags;
  uint32_t stubSize;       // reserved2: the size of each stub in a stub section
  size_t headerOffset;     // of its SectionHeader in the file
  uint32_t indirectIndex;  // reserved1: for symbol pointers and stubs, their first indirect symbol

  uint32_t Type() const { return flags & kSectionTypeMask; }
};

struct Segment {
  std::string name;
  uint32_t address;
  uint32_t memorySize;
  uint32_t fileOffset;
  uint32_t fileSize;
  uint32_t maxProtection;
  uint32_t initialProtection;
  std::vector<Section> sections;
  size_t commandOffset;  // of its SegmentCommand in the file
};

struct FileRange {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// LC_SYMTAB and LC_DYSYMTAB: the tables, each checked to lie in the file,
// and the ranges of the symbol table that hold local, defined external and
// undefined symbols, in that order.
struct SymbolTables {
  FileRange symbols, strings, indirectSymbols, externalRelocations, localRelocations;
  uint32_t localIndex, localCount, definedIndex, definedCount, undefinedIndex, undefinedCount;
  size_t symbolTableCommandOffset, dynamicSymbolTableCommandOffset;
};

struct LoadCommand {
  uint32_t command;
  size_t offset;  // in the file
};

// The header and load commands of a 32-bit x86 Mach-O file of `fileType`
// (`kind` in the error, as "a bundle"), each command checked to lie within
// the commands' size.
struct LoadCommands {
  MachHeader header;
  std::vector<std::pair<LoadCommandHeader, size_t>> commands;  // and the offset of each
};
LoadCommands ReadLoadCommands(std::span<const uint8_t> file, uint32_t fileType, const char* kind);

class Image {
 public:
  // Checks the header (32-bit x86, MH_BUNDLE, for the dynamic linker in the
  // two-level namespace) and every load command; accepts only the commands
  // listed in format.h but LC_DYLD_INFO, and needs LC_SYMTAB and LC_DYSYMTAB.
  explicit Image(std::span<const uint8_t> file);

  std::span<const uint8_t> File() const { return file_; }
  const std::vector<LoadCommand>& Commands() const { return commands_; }
  const std::vector<Segment>& Segments() const { return segments_; }
  const SymbolTables& Tables() const { return tables_; }
  // The install names of the libraries the bundle binds to, by ordinal - 1.
  const std::vector<std::string>& Libraries() const { return libraries_; }

  // The lowest segment address, where the file wants to be mapped.
  uint32_t PreferredAddress() const;
  // From the lowest segment address to the end of the highest segment.
  uint32_t MappedSize() const;
  // The segment and section named so, or null.
  const Segment* FindSegment(std::string_view name) const;
  const Section* FindSection(std::string_view segment, std::string_view section) const;
  // Section `number`, counted from 1 over every segment's sections as the
  // symbol table and relocations count them, or null.
  const Section* NumberedSection(uint32_t number) const;
  std::span<const uint8_t> Bytes(FileRange range) const {
    return file_.subspan(range.offset, range.size);
  }
  // A section's bytes in the file (none for a zero-fill section).
  std::span<const uint8_t> Bytes(const Segment& segment, const Section& section) const;

 private:
  void ReadCommand(const LoadCommand& command, uint32_t size);
  void ReadSegment(size_t offset, uint32_t size);
  void ReadSymbolTables();
  FileRange ReadFileRange(uint32_t offset, uint64_t size, const char* what) const;

  std::span<const uint8_t> file_;
  std::vector<LoadCommand> commands_;
  std::vector<Segment> segments_;
  std::optional<size_t> symbolTableCommand_, dynamicSymbolTableCommand_;
  SymbolTables tables_{};
  std::vector<std::string> libraries_;
};

// The classic form's tables. A symbol's name is checked to lie in the string table.
struct Symbol {
  std::string name;
  SymbolEntry entry;

  bool IsDefinedInSection() const {
    return (entry.type & kSymbolDebugMask) == 0 &&
           (entry.type & kSymbolKindMask) == kSymbolInSection;
  }
  bool IsUndefined() const {
    return (entry.type & kSymbolDebugMask) == 0 &&
           (entry.type & kSymbolKindMask) == kSymbolUndefined;
  }
};
std::vector<Symbol> ReadSymbols(const Image& image);
// The symbols of a symbol table's entries and strings, of an image or an object.
std::vector<Symbol> ReadSymbols(std::span<const uint8_t> entries, std::span<const uint8_t> strings);
std::vector<uint32_t> ReadIndirectSymbols(const Image& image);
std::vector<RelocationEntry> ReadRelocations(const Image& image, FileRange relocations);

// `value` in hexadecimal, as 0x1f.
std::string Hex(uint32_t value);

// The whole of a file; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);

// Whether `size` bytes from `offset` lie within `limit`, with no sum that can wrap.
inline bool Fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

// Throws when `name`, of `whose`, holds a control character: the file's names
// are put in refusals, which stay one line only if none does.
void CheckPrintable(std::string_view name, const std::string& whose);
// A fixed-size name field: up to 16 characters, NUL-padded, checked printable.
std::string NameField(const char (&field)[16], const std::string& whose);

// A fixed-size structure at `offset` of `bytes`; throws when it runs past the end.
template <typename Structure>
Structure ReadStructure(std::span<const uint8_t> bytes, uint64_t offset, const char* what) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(Structure)) {
    throw FormatError(std::string("truncated: the file ends inside ") + what);
  }
  Structure structure;
  memcpy(&structure, bytes.data() + offset, sizeof structure);
  return structure;
}

// A little-endian 32-bit word of a file's bytes.
inline uint32_t ReadWord(std::span<const uint8_t> bytes, size_t at) {
  return ReadStructure<uint32_t>(bytes, at, "a word");
}
inline void WriteWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  if (at > bytes.size() || bytes.size() - at < sizeof value)
    throw FormatError("a word written past the end of the file");
  memcpy(bytes.data() + at, &value, sizeof value);
}

}  // namespace macho
