/*
 * Turns the bytes of a 32-bit x86 Mach-O file into checked structures. ReadLoadCommands validates
 * the header and the command list for bundles and object files alike; Image's constructor then
 * hands each command to ReadCommand, which stores segments and libraries at once but only notes
 * where the two symbol table commands are. ReadSymbolTables resolves those after the last command.
 * Image keeps a view of the file and not a copy, so the bytes must outlive it. Later lookups lean
 * on the bounds proven during construction and do not repeat them.
 */
#include "macho/image.h"

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

namespace macho {

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would otherwise be
// negative and be refused as control characters.
void CheckPrintable(std::string_view name, const std::string& whose) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw FormatError(whose + " has a name with a control character");
    }
  }
}

// A name that fills all 16 bytes has no terminator, so the length is capped by the field's size.
std::string NameField(const char (&field)[16], const std::string& whose) {
  std::string name(field, strnlen(field, sizeof field));
  CheckPrintable(name, whose);
  return name;
}

std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  bool leading = true;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const uint32_t digit = (value >> shift) & 0xF;
    // Leading zeros are dropped but the last digit is kept: 0x1F0 gives "0x1f0" and 0 gives "0x0".
    if (leading && digit == 0 && shift != 0) continue;
    leading = false;
    text += kDigits[digit];
  }
  return text;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                             std::istreambuf_iterator<char>());
  if (input.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// --- Load commands

LoadCommands ReadLoadCommands(std::span<const uint8_t> file, uint32_t fileType, const char* kind) {
  LoadCommands read{ReadStructure<MachHeader>(file, 0, "the Mach-O header"), {}};
  const MachHeader& header = read.header;
  // The magic comes first because a file of the other byte order would make every later field read
  // wrong.
  if (header.magic != kMagic32) throw FormatError("not a 32-bit Mach-O file of this byte order");
  if (header.cpuType != kCpuTypeI386)
    throw FormatError("not for 32-bit x86 (cpu type " + std::to_string(header.cpuType) + ")");
  if (header.fileType != fileType)
    throw FormatError(std::string("not ") + kind + " (file type " +
                      std::to_string(header.fileType) + ")");
  if (!Fits(sizeof header, header.commandsSize, file.size()))
    throw FormatError("truncated: the file ends inside its load commands");

  // Commands must end within the area the header declares, not merely within the file.
  const uint64_t end = sizeof header + uint64_t{header.commandsSize};
  uint64_t offset = sizeof header;
  for (uint32_t i = 0; i < header.commandCount; ++i) {
    const auto command = ReadStructure<LoadCommandHeader>(file, offset, "a load command");
    // The lower bound on the size also keeps the loop moving, since a size of 0 would read the
    // same command again. A command count that is too high fails here too: at the end of the area
    // no bytes are left for another command.
    if (command.size < sizeof command || command.size % 4 != 0 ||
        !Fits(offset, command.size, end)) {
      throw FormatError("load command " + std::to_string(i) + " has a bad size");
    }
    // The offset counts from the start of the file, so later reads can use it directly.
    read.commands.push_back({command, static_cast<size_t>(offset)});
    offset += command.size;
  }
  return read;
}

// Segments and commands are gathered first and the tables read last, because the symbol table
// commands may come in any order.
Image::Image(std::span<const uint8_t> file) : file_(file) {
  const LoadCommands read = ReadLoadCommands(file, kFileTypeBundle, "a bundle");
  if ((read.header.flags & kFlagDyldLink) == 0 || (read.header.flags & kFlagTwoLevel) == 0) {
    throw FormatError("not linked for the dynamic linker in the two-level namespace");
  }
  for (const auto& [command, offset] : read.commands) {
    // ReadCommand gets a reference to the element just added, so it must not itself append to
    // commands_, which could move that element.
    commands_.push_back({command.command, offset});
    ReadCommand(commands_.back(), command.size);
  }
  // PreferredAddress dereferences the lowest segment and relies on there being one.
  if (segments_.empty()) throw FormatError("has no segments");
  if (!symbolTableCommand_ || !dynamicSymbolTableCommand_)
    throw FormatError("lacks LC_SYMTAB or LC_DYSYMTAB");
  ReadSymbolTables();
}

// Needs both command offsets set, which the constructor checks just before the call.
void Image::ReadSymbolTables() {
  const auto symbols = ReadStructure<SymbolTableCommand>(file_, *symbolTableCommand_, "LC_SYMTAB");
  const auto dynamic =
      ReadStructure<DynamicSymbolTableCommand>(file_, *dynamicSymbolTableCommand_, "LC_DYSYMTAB");
  // An empty run may start right at the table's end. In a table of 10 symbols, index 7 with count
  // 3 fits and with count 4 does not.
  const auto range = [&](uint32_t index, uint32_t count, const char* what) {
    if (!Fits(index, count, symbols.symbolCount))
      throw FormatError(std::string("LC_DYSYMTAB's ") + what + " lie outside the symbol table");
  };
  range(dynamic.localSymbolIndex, dynamic.localSymbolCount, "local symbols");
  range(dynamic.externalSymbolIndex, dynamic.externalSymbolCount, "defined external symbols");
  range(dynamic.undefinedSymbolIndex, dynamic.undefinedSymbolCount, "undefined symbols");
  // The values are matched to the fields by position. Many are plain 32-bit numbers, so two
  // swapped ones would still compile.
  tables_ = SymbolTables{
      ReadFileRange(symbols.symbolOffset, uint64_t{symbols.symbolCount} * sizeof(SymbolEntry),
                    "symbol table"),
      ReadFileRange(symbols.stringOffset, symbols.stringSize, "string table"),
      ReadFileRange(dynamic.indirectSymbolsOffset, uint64_t{dynamic.indirectSymbolCount} * 4,
                    "indirect symbol table"),
      ReadFileRange(dynamic.externalRelocationsOffset,
                    uint64_t{dynamic.externalRelocationCount} * sizeof(RelocationEntry),
                    "external relocations"),
      ReadFileRange(dynamic.localRelocationsOffset,
                    uint64_t{dynamic.localRelocationCount} * sizeof(RelocationEntry),
                    "local relocations"),
      dynamic.localSymbolIndex,
      dynamic.localSymbolCount,
      dynamic.externalSymbolIndex,
      dynamic.externalSymbolCount,
      dynamic.undefinedSymbolIndex,
      dynamic.undefinedSymbolCount,
      *symbolTableCommand_,
      *dynamicSymbolTableCommand_};
}

// Works as a list of what is accepted: a command is either handled, known to be ignorable, or a
// reason to refuse the file. The size is that of the whole command, including any data after its
// fixed structure.
void Image::ReadCommand(const LoadCommand& command, uint32_t size) {
  // ReadStructure is given the whole file, so this check is what keeps a structure from reaching
  // into the next command.
  const auto expectAtLeast = [&](size_t structureSize) {
    if (size < structureSize)
      throw FormatError("load command " + Hex(command.command) + " is too short");
  };
  switch (command.command) {
    case kCommandSegment:
      ReadSegment(command.offset, size);
      return;
    case kCommandLoadDylib: {
      expectAtLeast(sizeof(DylibCommand));
      const auto dylib = ReadStructure<DylibCommand>(file_, command.offset, "LC_LOAD_DYLIB");
      // The offset counts from the command's start, so the name must begin after the fixed fields
      // and before the command's end.
      if (dylib.nameOffset < sizeof dylib || dylib.nameOffset >= size)
        throw FormatError("LC_LOAD_DYLIB has a bad name offset");
      const auto* name =
          reinterpret_cast<const char*>(file_.data() + command.offset + dylib.nameOffset);
      // The command's end bounds the name even if no terminator comes before it; ReadLoadCommands
      // has already shown that the command lies within the file.
      libraries_.emplace_back(name, strnlen(name, size - dylib.nameOffset));
      CheckPrintable(libraries_.back(), "LC_LOAD_DYLIB");
      return;
    }
    // The classic form alone: a file that carried both would be read one way
    // by the loaders of 10.4 and 10.5, another from 10.6 on.
    case kCommandDyldInfo:
      throw FormatError("has LC_DYLD_INFO, the compressed form, which is not handled");
    case kCommandDyldInfoOnly:
      throw FormatError("has LC_DYLD_INFO_ONLY, the compressed form, which is not handled");
    case kCommandSymbolTable:
    case kCommandDynamicSymbolTable: {
      const bool isSymbolTable = command.command == kCommandSymbolTable;
      expectAtLeast(isSymbolTable ? sizeof(SymbolTableCommand) : sizeof(DynamicSymbolTableCommand));
      // A reference to the optional itself, so that the one test for duplicates and the one store
      // serve both commands.
      auto& seen = isSymbolTable ? symbolTableCommand_ : dynamicSymbolTableCommand_;
      if (seen)
        throw FormatError("has two " + std::string(isSymbolTable ? "LC_SYMTAB" : "LC_DYSYMTAB") +
                          " commands");
      seen = command.offset;
      return;
    }
    case kCommandUuid:
    case kCommandVersionMinMacOSX:
    case kCommandSourceVersion:
    case kCommandFunctionStarts:
    case kCommandDataInCode:
      return;  // for debuggers and tools: nothing a loader needs
    default:
      throw FormatError("needs load command " + Hex(command.command) + ", which is not handled");
  }
}

// Appends the segment only after all its checks, so that neither the search by name nor the
// overlap test meets the segment itself. What is proven here lets Bytes take subspans without
// checks of its own.
void Image::ReadSegment(size_t offset, uint32_t size) {
  const auto command = ReadStructure<SegmentCommand>(file_, offset, "LC_SEGMENT");
  // The size must match exactly: with a 56-byte command and 68-byte section headers, two sections
  // make 56 + 2 * 68 = 192.
  if (size != sizeof command + uint64_t{command.sectionCount} * sizeof(SectionHeader)) {
    throw FormatError("LC_SEGMENT's size does not match its sections");
  }
  Segment segment{NameField(command.name, "a segment"),
                  command.address,
                  command.memorySize,
                  command.fileOffset,
                  command.fileSize,
                  command.maxProtection,
                  command.initialProtection,
                  {},
                  offset};
  // The loader and the link check find segments by name.
  if (FindSegment(segment.name) != nullptr)
    throw FormatError("has two segments named " + segment.name);
  if (!Fits(segment.fileOffset, segment.fileSize, file_.size())) {
    throw FormatError("truncated: segment " + segment.name + " runs past the end of the file");
  }
  // A segment may take more memory than file, the rest being zero-filled, but not less. Its end
  // may be exactly 2^32, the top of the address space.
  if (segment.fileSize > segment.memorySize ||
      !Fits(segment.address, segment.memorySize, uint64_t{1} << 32) ||
      segment.address % kPageSize != 0) {
    throw FormatError("segment " + segment.name + " has a bad address or size");
  }
  for (uint32_t i = 0; i < command.sectionCount; ++i) {
    const size_t headerOffset = offset + sizeof command + i * sizeof(SectionHeader);
    const auto header = ReadStructure<SectionHeader>(file_, headerOffset, "a section header");
    Section section{NameField(header.name, "a section of segment " + segment.name),
                    header.address,
                    header.size,
                    header.flags,
                    header.reserved2,
                    headerOffset,
                    header.reserved1};
    // The order of the tests matters, since the subtraction would wrap for a section that starts
    // below its segment.
    if (header.address < segment.address ||
        !Fits(header.address - segment.address, header.size, segment.memorySize)) {
      throw FormatError("section " + section.name + " lies outside segment " + segment.name);
    }
    // File offset and address must advance together: in a segment at address 0x1000 and file
    // offset 0x2000, a section at 0x1040 must have its bytes at 0x2040. Bytes derives a section's
    // place in the file from its address and depends on this. Zero-fill sections have no file
    // bytes and are exempt.
    if (section.Type() != kSectionZeroFill &&
        (header.offset - uint64_t{segment.fileOffset} !=
             header.address - uint64_t{segment.address} ||
         !Fits(header.address - segment.address, header.size, segment.fileSize))) {
      throw FormatError("section " + section.name +
                        " is not where its segment's file bytes put it");
    }
    segment.sections.push_back(std::move(section));
  }
  // Ends are exclusive and computed in 64 bits, so neighbours may touch and a segment that ends at
  // 2^32 does not wrap to 0. Comparing with earlier segments is enough, as each later one is
  // tested in its turn.
  for (const Segment& other : segments_) {
    if (segment.address < other.address + uint64_t{other.memorySize} &&
        other.address < segment.address + uint64_t{segment.memorySize}) {
      throw FormatError("segments " + other.name + " and " + segment.name + " overlap");
    }
  }
  segments_.push_back(std::move(segment));
}

// An offset past the end of the file is refused even for an empty table.
FileRange Image::ReadFileRange(uint32_t offset, uint64_t size, const char* what) const {
  if (!Fits(offset, size, file_.size()))
    throw FormatError(std::string("truncated: the ") + what + " runs past the end of the file");
  return {offset, static_cast<uint32_t>(size)};
}

// Takes the lowest address, whatever the order of the load commands.
uint32_t Image::PreferredAddress() const {
  return std::min_element(segments_.begin(), segments_.end(),
                          [](const Segment& a, const Segment& b) { return a.address < b.address; })
      ->address;
}

// Covers the gaps between segments too: 0x1000 bytes at 0x1000 and 0x2000 bytes at 0x4000 give
// 0x6000 - 0x1000 = 0x5000.
uint32_t Image::MappedSize() const {
  uint64_t end = 0;
  for (const Segment& segment : segments_)
    end = std::max(end, uint64_t{segment.address} + segment.memorySize);
  return static_cast<uint32_t>(end - PreferredAddress());
}

const Segment* Image::FindSegment(std::string_view name) const {
  for (const Segment& segment : segments_) {
    if (segment.name == name) return &segment;
  }
  return nullptr;
}

// Returns null both when the segment is missing and when it has no such section; the first match
// in header order wins.
const Section* Image::FindSection(std::string_view segmentName,
                                  std::string_view sectionName) const {
  const Segment* segment = FindSegment(segmentName);
  if (segment == nullptr) return nullptr;
  for (const Section& section : segment->sections) {
    if (section.name == sectionName) return &section;
  }
  return nullptr;
}

// Sections count from 1 across all segments in load command order. With segments of 3 and 2
// sections, number 5 passes the first as 5 - 3 = 2 and finds the second section of the next.
// Number 0 names none: the min keeps it at 0 instead of letting it wrap, and the result is null.
const Section* Image::NumberedSection(uint32_t number) const {
  for (const Segment& segment : segments_) {
    if (number >= 1 && number <= segment.sections.size()) return &segment.sections[number - 1];
    number -= std::min<uint32_t>(number, static_cast<uint32_t>(segment.sections.size()));
  }
  return nullptr;
}

// The section must belong to the given segment, since its place is computed from that segment's
// address and file offset.
std::span<const uint8_t> Image::Bytes(const Segment& segment, const Section& section) const {
  if (section.Type() == kSectionZeroFill) return {};
  return file_.subspan(segment.fileOffset + (section.address - segment.address), section.size);
}

// --- The classic form's tables

std::vector<Symbol> ReadSymbols(const Image& image) {
  const SymbolTables& tables = image.Tables();
  return ReadSymbols(image.Bytes(tables.symbols), image.Bytes(tables.strings));
}

// A symbol's position in the result is its index in the table, which is what indirect symbols and
// relocations refer to, so no entry may be skipped.
std::vector<Symbol> ReadSymbols(std::span<const uint8_t> entries,
                                std::span<const uint8_t> strings) {
  std::vector<Symbol> symbols;
  for (size_t at = 0; at < entries.size(); at += sizeof(SymbolEntry)) {
    const auto entry = ReadStructure<SymbolEntry>(entries, at, "the symbol table");
    // The offset is checked before a pointer is formed from it, which past
    // the table could wrap around the address space.
    const auto nameOutside = [&] {
      return FormatError("symbol " + std::to_string(symbols.size()) +
                         "'s name lies outside the string table");
    };
    if (entry.nameOffset >= strings.size()) throw nameOutside();
    const auto* name = reinterpret_cast<const char*>(strings.data()) + entry.nameOffset;
    // A terminator must lie within the table, because the name is read as a C string from here on.
    if (memchr(name, 0, strings.size() - entry.nameOffset) == nullptr) throw nameOutside();
    CheckPrintable(name, "symbol " + std::to_string(symbols.size()));
    symbols.push_back({name, entry});
  }
  return symbols;
}

// Returns the raw words, with the flags for local and absolute entries still in them.
std::vector<uint32_t> ReadIndirectSymbols(const Image& image) {
  const auto bytes = image.Bytes(image.Tables().indirectSymbols);
  std::vector<uint32_t> indices(bytes.size() / 4);
  if (!indices.empty())
    memcpy(indices.data(), bytes.data(), indices.size() * 4);  // no null pointers to memcpy
  return indices;
}

std::vector<RelocationEntry> ReadRelocations(const Image& image, FileRange relocations) {
  const auto bytes = image.Bytes(relocations);
  std::vector<RelocationEntry> entries(bytes.size() / sizeof(RelocationEntry));
  if (!entries.empty())
    memcpy(entries.data(), bytes.data(), entries.size() * sizeof(RelocationEntry));  // as above
  return entries;
}

}  // namespace macho
