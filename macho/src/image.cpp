/*
 * Parses a Mach-O file held in memory and decodes the dynamic linker's streams and tables. The
 * Image constructor walks the load commands once, checks every segment, section and table range
 * against the file, and keeps a view of the bytes, which must outlive it; the accessors then slice
 * without checking again. The rebase and bind decoders are small state machines that share a
 * bounded OpcodeReader and a Cursor, which checks each word against its segment. EncodeRebases
 * goes the other way, and FindExport walks the export trie by name.
 */
#include "macho/image.h"

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

namespace macho {

namespace {

// A fixed-size name field: up to 16 characters, NUL-padded.
std::string NameField(const char (&field)[16]) {
  // A name of exactly 16 characters has no NUL, so the search for one must stop at the field's
  // end.
  return std::string(field, strnlen(field, sizeof field));
}


// Subtracting from the limit keeps a huge offset or size read from the file from wrapping round to
// a small sum.
bool Fits(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// Reads the opcode streams: unsigned and signed LEB128 numbers and
// NUL-terminated names, none of which may run past the stream.
class OpcodeReader {
 public:
  explicit OpcodeReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return position_ == bytes_.size(); }
  uint32_t Position() const { return static_cast<uint32_t>(position_); }
  // Makes no check of its own: callers first make sure that a byte is left, by AtEnd() or by
  // comparing sizes.
  uint8_t Byte() { return bytes_[position_++]; }

  // Leb has already refused whatever does not fit 32 bits, so neither cast loses anything.
  uint32_t Uleb() { return static_cast<uint32_t>(Leb(false)); }
  int32_t Sleb() { return static_cast<int32_t>(Leb(true)); }

  std::string Name() {
    const auto* start = bytes_.data() + position_;
    const auto* end = std::find(start, bytes_.data() + bytes_.size(), uint8_t{0});
    // Without this check, an unterminated name would take the position past the end, where
    // AtEnd(), which tests for equality, would not become true.
    if (end == bytes_.data() + bytes_.size()) throw FormatError("a symbol name runs past its opcode stream");
    // Steps over the NUL too, so the next read starts at the following opcode or number.
    position_ += static_cast<size_t>(end - start) + 1;
    return std::string(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
  }

 private:
  // A number of 32 bits at most, as every address and count of a 32-bit file is.
  int64_t Leb(bool isSigned) {
    // Each byte gives seven bits, lowest first, and its top bit says that another follows: 0x80
    // 0x02 is 0 + (2 << 7) = 256.
    uint64_t value = 0;
    unsigned shift = 0;
    uint8_t byte;
    do {
      if (position_ == bytes_.size()) throw FormatError("a number runs past its opcode stream");
      // Five bytes, at shifts 0 to 28, are enough for 32 bits. A sixth is refused even if it would
      // add only zeros.
      if (shift > 28) throw FormatError("a number in an opcode stream does not fit 32 bits");
      byte = bytes_[position_++];
      value |= uint64_t{byte & 0x7Fu} << shift;
      shift += 7;
    } while ((byte & 0x80) != 0);
    // Bit 0x40 of the last byte is the sign, which is copied into all higher bits: the single byte
    // 0x7C gives ...11111100, or -4.
    if (isSigned && (byte & 0x40) != 0) value |= ~uint64_t{0} << shift;
    const auto number = static_cast<int64_t>(value);
    // Five bytes carry 35 bits, so the length limit alone does not keep the value within 32.
    if (isSigned ? number < INT32_MIN || number > INT32_MAX : value > UINT32_MAX) {
      throw FormatError("a number in an opcode stream does not fit 32 bits");
    }
    return number;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// Where the next word of a rebase or bind stream is: a segment and an offset
// in it, which the streams move forwards and backwards.
class Cursor {
 public:
  explicit Cursor(const std::vector<Segment>& segments) : segments_(segments) {}

  // Clearing the flag is enough: TakeWord refuses to run until Set gives a new place.
  void Reset() { isSet_ = false; }

  void Set(uint32_t segment, uint32_t offset) {
    // Only the segment is checked here. The offset is checked when a word is taken, since a stream
    // may move it again before then.
    if (segment >= segments_.size()) throw FormatError("an opcode names segment " + std::to_string(segment) +
                                                       " of " + std::to_string(segments_.size()));
    segment_ = segment;
    offset_ = offset;
    isSet_ = true;
  }
  // Adds modulo 2^32, which is how an unsigned operand moves backwards: from 0x20, advancing by
  // 0xFFFFFFFC gives 0x1C.
  void Advance(uint64_t bytes) { offset_ = static_cast<uint32_t>(offset_ + bytes); }

  // The current word, checked to lie in its segment; then moves past it.
  std::pair<uint32_t, uint32_t> TakeWord(const char* what) {
    if (!isSet_) throw FormatError(std::string(what) + " before any segment is set");
    // The whole word must lie in the segment's memory: in a segment of 0x1000 bytes, 0xFFC is the
    // last offset accepted.
    if (!Fits(offset_, kPointerSize, segments_[segment_].memorySize)) {
      throw FormatError(std::string(what) + " at " + Hex(offset_) + " lies outside segment " +
                        segments_[segment_].name);
    }
    std::pair<uint32_t, uint32_t> word{segment_, offset_};
    // Moving on by one word is what makes repeated binds or rebases cover consecutive words with
    // no opcode between them.
    offset_ += kPointerSize;
    return word;
  }

 private:
  const std::vector<Segment>& segments_;
  uint32_t segment_ = 0;
  uint32_t offset_ = 0;
  bool isSet_ = false;
};

// How many words a "times" opcode may name: no more than a 32-bit image holds.
uint32_t CheckedCount(uint32_t count) {
  // 2^30 words of 4 bytes make the full 4 GiB. The limit also bounds the loops that run on a count
  // read from the file.
  if (count > (uint32_t{1} << 30)) throw FormatError("an opcode repeats more words than an image holds");
  return count;
}

// Both streams' "ULEB times skipping ULEB": a count of words, each followed by a gap.
template <typename TakeWord>
void RepeatSkipping(OpcodeReader& reader, Cursor& cursor, const TakeWord& takeWord) {
  // The gap comes on top of the word's own 4 bytes, and follows the last word too. From offset
  // 0x10, three words with a skip of 4 are at 0x10, 0x18 and 0x20, and the cursor ends at 0x28.
  const uint32_t count = CheckedCount(reader.Uleb());
  const uint32_t skip = reader.Uleb();
  for (uint32_t i = 0; i < count; ++i) {
    takeWord();
    cursor.Advance(skip);
  }
}

}  // namespace

std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  bool leading = true;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const uint32_t digit = (value >> shift) & 0xF;
    // Skips zeros until the first other digit, but keeps the last digit whatever it is, so that 0
    // becomes "0x0".
    if (leading && digit == 0 && shift != 0) continue;
    leading = false;
    text += kDigits[digit];
  }
  return text;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) throw std::runtime_error("cannot open " + path);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (input.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// --- Load commands

LoadCommands ReadLoadCommands(std::span<const uint8_t> file, uint32_t fileType, const char* kind) {
  LoadCommands read{ReadStructure<MachHeader>(file, 0, "the Mach-O header"), {}};
  const MachHeader& header = read.header;
  // The magic comes first because it settles the byte order and the layout that the other fields
  // are read with.
  if (header.magic != kMagic32) throw FormatError("not a 32-bit Mach-O file of this byte order");
  if (header.cpuType != kCpuTypeI386) throw FormatError("not for 32-bit x86 (cpu type " + std::to_string(header.cpuType) + ")");
  if (header.fileType != fileType) throw FormatError(std::string("not ") + kind + " (file type " + std::to_string(header.fileType) + ")");
  if (!Fits(sizeof header, header.commandsSize, file.size())) throw FormatError("truncated: the file ends inside its load commands");

  // The commands must end here, not merely within the file. Widening to 64 bits keeps the sum from
  // wrapping.
  const uint64_t end = sizeof header + uint64_t{header.commandsSize};
  uint64_t offset = sizeof header;
  for (uint32_t i = 0; i < header.commandCount; ++i) {
    const auto command = ReadStructure<LoadCommandHeader>(file, offset, "a load command");
    // The minimum size also makes the walk move forward: a command of size 0 would be read again
    // for each remaining count.
    if (command.size < sizeof command || command.size % 4 != 0 || !Fits(offset, command.size, end)) {
      throw FormatError("load command " + std::to_string(i) + " has a bad size");
    }
    read.commands.push_back({command, static_cast<size_t>(offset)});
    offset += command.size;
  }
  return read;
}

Image::Image(std::span<const uint8_t> file) : file_(file) {
  const LoadCommands read = ReadLoadCommands(file, kFileTypeBundle, "a bundle");
  if ((read.header.flags & kFlagDyldLink) == 0 || (read.header.flags & kFlagTwoLevel) == 0) {
    throw FormatError("not linked for the dynamic linker in the two-level namespace");
  }
  // Commands are handled in file order, which sets the order of Segments() and Libraries().
  // Section numbers and library ordinals count on that order.
  for (const auto& [command, offset] : read.commands) {
    commands_.push_back({command.command, offset});
    ReadCommand(commands_.back(), command.size);
  }
  // PreferredAddress() takes the least element of this list without testing for an empty one, so
  // this check is what makes it valid.
  if (segments_.empty()) throw FormatError("has no segments");
  if (symbolTableCommand_.has_value() != dynamicSymbolTableCommand_.has_value()) {
    throw FormatError("has only one of LC_SYMTAB and LC_DYSYMTAB");
  }
  // Waits until all commands are read, since LC_DYSYMTAB's ranges are checked against LC_SYMTAB's
  // symbol count and the two may come in either order.
  if (symbolTableCommand_) ReadSymbolTables();
  if (!dyldInfo_ && !tables_) throw FormatError("has neither LC_DYLD_INFO nor LC_SYMTAB and LC_DYSYMTAB");
}

const DyldInfo& Image::Info() const {
  if (!dyldInfo_) throw FormatError("has no LC_DYLD_INFO");
  return *dyldInfo_;
}

const SymbolTables& Image::Tables() const {
  if (!tables_) throw FormatError("has no LC_SYMTAB and LC_DYSYMTAB");
  return *tables_;
}

// Both command offsets must be set; the constructor sees to that before calling.
void Image::ReadSymbolTables() {
  const auto symbols = ReadStructure<SymbolTableCommand>(file_, *symbolTableCommand_, "LC_SYMTAB");
  const auto dynamic = ReadStructure<DynamicSymbolTableCommand>(file_, *dynamicSymbolTableCommand_, "LC_DYSYMTAB");
  // Index and count are in symbols, not bytes, so they are held against the symbol count. A group
  // with a count of 0 passes as long as its index is not past the end.
  const auto range = [&](uint32_t index, uint32_t count, const char* what) {
    if (!Fits(index, count, symbols.symbolCount)) throw FormatError(std::string("LC_DYSYMTAB's ") + what + " lie outside the symbol table");
  };
  range(dynamic.localSymbolIndex, dynamic.localSymbolCount, "local symbols");
  range(dynamic.externalSymbolIndex, dynamic.externalSymbolCount, "defined external symbols");
  range(dynamic.undefinedSymbolIndex, dynamic.undefinedSymbolCount, "undefined symbols");
  // Sizes are multiplied in 64 bits so that a huge count cannot pass as a small one: 0x40000001
  // indirect symbols need 0x100000004 bytes, which in 32 bits would come out as 4.
  tables_ = SymbolTables{
      ReadFileRange(symbols.symbolOffset, uint64_t{symbols.symbolCount} * sizeof(SymbolEntry), "symbol table"),
      ReadFileRange(symbols.stringOffset, symbols.stringSize, "string table"),
      ReadFileRange(dynamic.indirectSymbolsOffset, uint64_t{dynamic.indirectSymbolCount} * 4, "indirect symbol table"),
      ReadFileRange(dynamic.externalRelocationsOffset, uint64_t{dynamic.externalRelocationCount} * sizeof(RelocationEntry),
                    "external relocations"),
      ReadFileRange(dynamic.localRelocationsOffset, uint64_t{dynamic.localRelocationCount} * sizeof(RelocationEntry),
                    "local relocations"),
      dynamic.localSymbolIndex, dynamic.localSymbolCount, dynamic.externalSymbolIndex, dynamic.externalSymbolCount,
      dynamic.undefinedSymbolIndex, dynamic.undefinedSymbolCount, *symbolTableCommand_, *dynamicSymbolTableCommand_};
}

void Image::ReadCommand(const LoadCommand& command, uint32_t size) {
  // ReadStructure checks only against the end of the file. This keeps a short command from being
  // read on into the one after it.
  const auto expectAtLeast = [&](size_t structureSize) {
    if (size < structureSize) throw FormatError("load command " + Hex(command.command) + " is too short");
  };
  switch (command.command) {
    case kCommandSegment:
      ReadSegment(command.offset, size);
      return;
    case kCommandLoadDylib: {
      expectAtLeast(sizeof(DylibCommand));
      const auto dylib = ReadStructure<DylibCommand>(file_, command.offset, "LC_LOAD_DYLIB");
      // The offset counts from the start of the command, so the name must begin after the fixed
      // fields and before the command's end.
      if (dylib.nameOffset < sizeof dylib || dylib.nameOffset >= size) throw FormatError("LC_LOAD_DYLIB has a bad name offset");
      const auto* name = reinterpret_cast<const char*>(file_.data() + command.offset + dylib.nameOffset);
      // The name may fill the command with no NUL, so its length is limited to the bytes that
      // remain.
      libraries_.emplace_back(name, strnlen(name, size - dylib.nameOffset));
      return;
    }
    case kCommandDyldInfo:
    case kCommandDyldInfoOnly: {
      expectAtLeast(sizeof(DyldInfoCommand));
      // A second command would replace the ranges of the first, and its slides and binds would be
      // lost unnoticed.
      if (dyldInfo_) throw FormatError("has two LC_DYLD_INFO commands");
      const auto info = ReadStructure<DyldInfoCommand>(file_, command.offset, "LC_DYLD_INFO");
      dyldInfo_ = DyldInfo{ReadFileRange(info.rebaseOffset, info.rebaseSize, "rebase information"),
                           ReadFileRange(info.bindOffset, info.bindSize, "bind information"),
                           ReadFileRange(info.weakBindOffset, info.weakBindSize, "weak-bind information"),
                           ReadFileRange(info.lazyBindOffset, info.lazyBindSize, "lazy-bind information"),
                           ReadFileRange(info.exportOffset, info.exportSize, "export information"),
                           command.offset};
      return;
    }
    case kCommandSymbolTable:
    case kCommandDynamicSymbolTable: {
      const bool isSymbolTable = command.command == kCommandSymbolTable;
      expectAtLeast(isSymbolTable ? sizeof(SymbolTableCommand) : sizeof(DynamicSymbolTableCommand));
      auto& seen = isSymbolTable ? symbolTableCommand_ : dynamicSymbolTableCommand_;
      if (seen) throw FormatError("has two " + std::string(isSymbolTable ? "LC_SYMTAB" : "LC_DYSYMTAB") + " commands");
      // Only the place is noted; the constructor reads the tables once it has seen both commands.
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
      // Refused instead of skipped, because an unknown command may matter to loading. A weak
      // library load, for one, also takes a library ordinal, so skipping it would shift those that
      // follow.
      throw FormatError("needs load command " + Hex(command.command) + ", which is not handled");
  }
}

// Checks one segment and its sections completely before adding it, so what is in segments_ can be
// sliced and subtracted from without further tests.
void Image::ReadSegment(size_t offset, uint32_t size) {
  const auto command = ReadStructure<SegmentCommand>(file_, offset, "LC_SEGMENT");
  // Demands an exact match, which puts all the section headers read below inside this command.
  if (size != sizeof command + uint64_t{command.sectionCount} * sizeof(SectionHeader)) {
    throw FormatError("LC_SEGMENT's size does not match its sections");
  }
  Segment segment{NameField(command.name), command.address, command.memorySize, command.fileOffset,
                  command.fileSize, command.maxProtection, command.initialProtection, {}, offset};
  // Bytes() and other readers slice the file by these two fields, so they are checked before
  // anything else uses them.
  if (!Fits(segment.fileOffset, segment.fileSize, file_.size())) {
    throw FormatError("truncated: segment " + segment.name + " runs past the end of the file");
  }
  // Memory beyond the file size is zero-filled, so memory may be the larger but not the smaller. A
  // segment may end exactly at 2^32, the top of the address space.
  if (segment.fileSize > segment.memorySize || !Fits(segment.address, segment.memorySize, uint64_t{1} << 32) ||
      segment.address % kPageSize != 0) {
    throw FormatError("segment " + segment.name + " has a bad address or size");
  }
  for (uint32_t i = 0; i < command.sectionCount; ++i) {
    // Section headers follow the segment command directly, one after another.
    const size_t headerOffset = offset + sizeof command + i * sizeof(SectionHeader);
    const auto header = ReadStructure<SectionHeader>(file_, headerOffset, "a section header");
    Section section{NameField(header.name), header.address, header.size, header.flags, header.reserved2, headerOffset,
                    header.reserved1};
    // The first test must come first: for a section below its segment, the subtraction in the
    // second would wrap.
    if (header.address < segment.address || !Fits(header.address - segment.address, header.size, segment.memorySize)) {
      throw FormatError("section " + section.name + " lies outside segment " + segment.name);
    }
    // A section must lie as far into the segment's file bytes as into its memory. If the segment
    // is at file offset 0x1000 and address 0x2000, a section at 0x2040 must be at file offset
    // 0x1040. Other code relies on this to find bytes by address alone. Zero-fill sections have no
    // bytes in the file and are exempt.
    if (section.Type() != kSectionZeroFill &&
        (header.offset - uint64_t{segment.fileOffset} != header.address - uint64_t{segment.address} ||
         !Fits(header.address - segment.address, header.size, segment.fileSize))) {
      throw FormatError("section " + section.name + " is not where its segment's file bytes put it");
    }
    segment.sections.push_back(std::move(section));
  }
  // Each new segment is compared with those already accepted, so every pair is tested once.
  // Segments that only touch, such as 0x1000 to 0x2000 and 0x2000 to 0x3000, do not overlap. The
  // ends are 64-bit because one may be 2^32.
  for (const Segment& other : segments_) {
    if (segment.address < other.address + uint64_t{other.memorySize} &&
        other.address < segment.address + uint64_t{segment.memorySize}) {
      throw FormatError("segments " + other.name + " and " + segment.name + " overlap");
    }
  }
  segments_.push_back(std::move(segment));
}

FileRange Image::ReadFileRange(uint32_t offset, uint64_t size, const char* what) const {
  // An absent table written as offset 0 and size 0 passes, but an offset past the file's end is
  // refused even for an empty range.
  if (!Fits(offset, size, file_.size())) throw FormatError(std::string("truncated: the ") + what + " runs past the end of the file");
  return {offset, static_cast<uint32_t>(size)};
}

// Searches for the minimum because segments are kept in command order, which need not be address
// order.
uint32_t Image::PreferredAddress() const {
  return std::min_element(segments_.begin(), segments_.end(), [](const Segment& a, const Segment& b) {
           return a.address < b.address;
         })->address;
}

// Gaps between segments count as well: 0x1000 bytes at 0x1000 and 0x2000 bytes at 0x4000 give
// 0x6000 - 0x1000 = 0x5000.
uint32_t Image::MappedSize() const {
  uint64_t end = 0;
  for (const Segment& segment : segments_) end = std::max(end, uint64_t{segment.address} + segment.memorySize);
  return static_cast<uint32_t>(end - PreferredAddress());
}

// If two segments share a name, the first in command order is found. The pointer stays valid as
// long as the Image does.
const Segment* Image::FindSegment(std::string_view name) const {
  for (const Segment& segment : segments_) {
    if (segment.name == name) return &segment;
  }
  return nullptr;
}

const Section* Image::FindSection(std::string_view segmentName, std::string_view sectionName) const {
  const Segment* segment = FindSegment(segmentName);
  if (segment == nullptr) return nullptr;
  for (const Section& section : segment->sections) {
    if (section.name == sectionName) return &section;
  }
  return nullptr;
}

const Section* Image::NumberedSection(uint32_t number) const {
  for (const Segment& segment : segments_) {
    // `number` is relative to the current segment here. With segments of 3 and 2 sections, number
    // 4 is not in the first, becomes 1, and finds the second segment's first section.
    if (number >= 1 && number <= segment.sections.size()) return &segment.sections[number - 1];
    // Taking the smaller of the two keeps 0, which names no section, at 0 instead of letting it
    // wrap round to a large number.
    number -= std::min<uint32_t>(number, static_cast<uint32_t>(segment.sections.size()));
  }
  return nullptr;
}

// `section` must belong to `segment`. The slice needs no check because ReadSegment has tied the
// section's place in the file to its address.
std::span<const uint8_t> Image::Bytes(const Segment& segment, const Section& section) const {
  if (section.Type() == kSectionZeroFill) return {};
  return file_.subspan(segment.fileOffset + (section.address - segment.address), section.size);
}

// --- The classic form's tables

std::vector<Symbol> ReadSymbols(const Image& image) {
  const SymbolTables& tables = image.Tables();
  return ReadSymbols(image.Bytes(tables.symbols), image.Bytes(tables.strings));
}

// The result keeps the table's order, so an index from the indirect symbol table or a relocation
// can be used on it directly. A table that ends in part of an entry throws in ReadStructure.
std::vector<Symbol> ReadSymbols(std::span<const uint8_t> entries, std::span<const uint8_t> strings) {
  std::vector<Symbol> symbols;
  for (size_t at = 0; at < entries.size(); at += sizeof(SymbolEntry)) {
    const auto entry = ReadStructure<SymbolEntry>(entries, at, "the symbol table");
    const auto* name = reinterpret_cast<const char*>(strings.data()) + entry.nameOffset;
    // The offset is tested first, as the length given to memchr would otherwise wrap. The NUL must
    // be found inside the table because the name is then copied as a C string.
    if (entry.nameOffset >= strings.size() || memchr(name, 0, strings.size() - entry.nameOffset) == nullptr) {
      throw FormatError("symbol " + std::to_string(symbols.size()) + "'s name lies outside the string table");
    }
    symbols.push_back({name, entry});
  }
  return symbols;
}

std::vector<uint32_t> ReadIndirectSymbols(const Image& image) {
  const auto bytes = image.Bytes(image.Tables().indirectSymbols);
  // Copied into a vector because the table may lie at an offset in the file that is not aligned
  // for 32-bit reads.
  std::vector<uint32_t> indices(bytes.size() / 4);
  if (!indices.empty()) memcpy(indices.data(), bytes.data(), indices.size() * 4);  // no null pointers to memcpy
  return indices;
}

std::vector<RelocationEntry> ReadRelocations(const Image& image, FileRange relocations) {
  const auto bytes = image.Bytes(relocations);
  // The division is exact for a range from SymbolTables, whose size was computed as a count times
  // this same structure.
  std::vector<RelocationEntry> entries(bytes.size() / sizeof(RelocationEntry));
  if (!entries.empty()) memcpy(entries.data(), bytes.data(), entries.size() * sizeof(RelocationEntry));  // as above
  return entries;
}

// --- Rebases

std::vector<Rebase> DecodeRebases(std::span<const uint8_t> opcodes, const std::vector<Segment>& segments) {
  // The type and the cursor carry over from one opcode to the next, so an opcode means something
  // only after those before it. Type 0 stands for "not set yet".
  std::vector<Rebase> rebases;
  OpcodeReader reader(opcodes);
  Cursor cursor(segments);
  uint8_t type = 0;
  const auto rebaseWord = [&] {
    if (type == 0) throw FormatError("a rebase before its type is set");
    const auto [segment, offset] = cursor.TakeWord("a rebase");
    rebases.push_back({segment, offset, type});
  };
  while (!reader.AtEnd()) {
    const uint8_t byte = reader.Byte();
    const uint8_t immediate = byte & rebase::kImmediateMask;
    switch (byte & rebase::kOpcodeMask) {
      case rebase::kDone:
        // Whatever follows DONE is ignored, so padding after the stream does no harm. A stream
        // that simply ends without one is accepted too.
        return rebases;
      case rebase::kSetTypeImmediate:
        if (immediate < rebase::kTypePointer || immediate > rebase::kTypeTextPcRelative32) {
          throw FormatError("rebase type " + std::to_string(immediate) + " is not handled");
        }
        type = immediate;
        break;
      case rebase::kSetSegmentAndOffsetUleb:
        // The segment index travels in the opcode byte itself; only the offset follows as a
        // number.
        cursor.Set(immediate, reader.Uleb());
        break;
      case rebase::kAddAddressUleb:
        cursor.Advance(reader.Uleb());
        break;
      case rebase::kAddAddressImmediateScaled:
        // The immediate counts words: 3 moves the cursor on by 12 bytes.
        cursor.Advance(uint64_t{immediate} * kPointerSize);
        break;
      case rebase::kDoRebaseImmediateTimes:
        for (uint32_t i = 0; i < immediate; ++i) rebaseWord();
        break;
      case rebase::kDoRebaseUlebTimes:
        // The count is read once, in the loop's initializer; reading it in the condition would
        // consume the following opcodes.
        for (uint32_t i = 0, count = CheckedCount(reader.Uleb()); i < count; ++i) rebaseWord();
        break;
      case rebase::kDoRebaseAddAddressUleb:
        rebaseWord();
        // The distance counts from the end of the word just slid, so 0 leaves the cursor on the
        // very next word.
        cursor.Advance(reader.Uleb());
        break;
      case rebase::kDoRebaseUlebTimesSkippingUleb:
        RepeatSkipping(reader, cursor, rebaseWord);
        break;
      default:
        throw FormatError("rebase opcode " + Hex(byte) + " is not handled");
    }
  }
  return rebases;
}

// Takes the list by value in order to sort it. Offsets 0x10, 0x14, 0x18 and 0x30 of one segment
// and type become two runs, three words from 0x10 and one at 0x30, after a single type opcode.
std::vector<uint8_t> EncodeRebases(std::vector<Rebase> rebases) {
  // Type is the first key so that words of one type stand together and the type is written once
  // for each. Ascending offsets then bring adjacent words side by side.
  std::sort(rebases.begin(), rebases.end(), [](const Rebase& a, const Rebase& b) {
    return std::tie(a.type, a.segment, a.offset) < std::tie(b.type, b.segment, b.offset);
  });
  // A word listed twice would be slid twice and end up wrong. Sorting has put equal entries next
  // to each other, as std::unique needs.
  rebases.erase(std::unique(rebases.begin(), rebases.end()), rebases.end());
  std::vector<uint8_t> stream;
  const auto uleb = [&stream](uint32_t value) {
    // The body runs at least once, so 0 still yields one byte. 300 becomes 0xAC 0x02: its low
    // seven bits with the continue bit, then 2.
    do {
      uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      stream.push_back(byte);
    } while (value != 0);
  };
  // One run of consecutive words at a time: where it starts, then how many.
  for (size_t first = 0; first < rebases.size();) {
    const Rebase& start = rebases[first];
    size_t next = first + 1;
    // Each word is compared with the one before it, not with the start, so a run grows for as long
    // as the words stay 4 bytes apart.
    while (next < rebases.size() && rebases[next].type == start.type && rebases[next].segment == start.segment &&
           rebases[next].offset == rebases[next - 1].offset + kPointerSize) {
      ++next;
    }
    if (first == 0 || rebases[first - 1].type != start.type) stream.push_back(rebase::kSetTypeImmediate | start.type);
    stream.push_back(rebase::kSetSegmentAndOffsetUleb | static_cast<uint8_t>(start.segment));
    uleb(start.offset);
    stream.push_back(rebase::kDoRebaseUlebTimes);
    uleb(static_cast<uint32_t>(next - first));
    first = next;
  }
  stream.push_back(rebase::kDone);
  return stream;
}

// --- Binds

std::vector<Bind> DecodeBinds(std::span<const uint8_t> opcodes, const std::vector<Segment>& segments,
                              BindStream stream) {
  // `pending` builds up the next bind one opcode at a time, and each bind appends a copy. What it
  // holds stays in force afterwards, so several words can be bound to one symbol by naming it
  // once.
  std::vector<Bind> binds;
  OpcodeReader reader(opcodes);
  Cursor cursor(segments);
  // The state at the start of a stream: a pointer bind with no addend. Streams may leave these two
  // out.
  const Bind kFresh{0, 0, 0, {}, bind::kTypePointer, 0, 0};
  Bind pending = kFresh;
  bool hasSymbol = false;
  const auto bindWord = [&] {
    if (!hasSymbol) throw FormatError("a bind before its symbol is named");
    std::tie(pending.segment, pending.offset) = cursor.TakeWord("a bind");
    binds.push_back(pending);
  };
  while (!reader.AtEnd()) {
    const uint8_t byte = reader.Byte();
    const uint8_t immediate = byte & bind::kImmediateMask;
    switch (byte & bind::kOpcodeMask) {
      case bind::kDone:
        // In a regular stream DONE ends everything; in a lazy one it only ends the current bind,
        // and decoding goes on to the end of the bytes.
        if (stream == BindStream::Regular) return binds;
        // Each lazy bind stands alone, as the dynamic linker runs it from
        // its first opcode, so nothing carries over past its DONE.
        pending = kFresh;
        // DONE has just been read, so this is where the next bind's opcodes begin. Zero bytes that
        // pad a lazy stream are DONE opcodes too: they only move this on and add no bind.
        pending.streamOffset = reader.Position();
        hasSymbol = false;
        cursor.Reset();
        break;
      case bind::kSetDylibOrdinalImmediate:
        pending.libraryOrdinal = immediate;
        break;
      case bind::kSetDylibOrdinalUleb:
        pending.libraryOrdinal = static_cast<int32_t>(reader.Uleb());
        break;
      // The immediate is the low four bits of a negative number. OR-ing in 0xF0 and reading the
      // result as signed restores it: 0xE becomes 0xFE, which is -2.
      case bind::kSetDylibSpecialImmediate:
        // 0, -1 or -2: this image, the main executable, or a flat lookup.
        pending.libraryOrdinal = immediate == 0 ? 0 : static_cast<int8_t>(0xF0 | immediate);
        break;
      case bind::kSetSymbolTrailingFlagsImmediate:
        // The name follows the opcode byte in the stream. The flags in the immediate are not kept.
        pending.symbol = reader.Name();
        hasSymbol = true;
        break;
      case bind::kSetTypeImmediate:
        if (immediate != bind::kTypePointer) throw FormatError("bind type " + std::to_string(immediate) + " is not handled");
        pending.type = immediate;
        break;
      case bind::kSetAddendSleb:
        // Stays in force for later binds until it is set again or, in a lazy stream, until DONE.
        pending.addend = reader.Sleb();
        break;
      case bind::kSetSegmentAndOffsetUleb:
        cursor.Set(immediate, reader.Uleb());
        break;
      case bind::kAddAddressUleb:
        cursor.Advance(reader.Uleb());
        break;
      case bind::kDoBind:
        bindWord();
        break;
      case bind::kDoBindAddAddressUleb:
        bindWord();
        cursor.Advance(reader.Uleb());
        break;
      case bind::kDoBindAddAddressImmediateScaled:
        bindWord();
        // The immediate counts the words to skip after the one just bound: with 2, the next word
        // is 12 bytes beyond this one.
        cursor.Advance(uint64_t{immediate} * kPointerSize);
        break;
      case bind::kDoBindUlebTimesSkippingUleb:
        RepeatSkipping(reader, cursor, bindWord);
        break;
      default:
        throw FormatError("bind opcode " + Hex(byte) + " is not handled");
    }
  }
  return binds;
}

// --- Exports

std::optional<uint32_t> FindExport(std::span<const uint8_t> trie, std::string_view name) {
  // Each node: the size of its terminal information (flags, then the
  // address), that information, a child count, and for each child the edge's
  // text and the child's offset. Offsets only go forwards, so every walk ends.
  uint32_t node = 0;
  // The part of the name not matched yet. Looking up "_main" over the edges "_" and "main"
  // shortens it to "main" and then to nothing, and the node reached at that point holds the
  // answer.
  std::string_view rest = name;
  for (;;) {
    if (node >= trie.size()) throw FormatError("an export trie node lies outside the trie");
    // The reader starts at the node, so its positions are relative to it, while child offsets
    // count from the start of the trie.
    OpcodeReader reader(trie.subspan(node));
    const uint32_t terminalSize = reader.Uleb();
    // The size lets the walk step over the terminal information without decoding it when part of
    // the name is still to be matched.
    const uint32_t childrenAt = reader.Position() + terminalSize;
    if (rest.empty()) {
      // The name ends at a node that only branches: it is the beginning of longer exports but not
      // an export itself.
      if (terminalSize == 0) return std::nullopt;
      const uint32_t flags = reader.Uleb();
      // A re-export or a resolver stores something other than a plain address after its flags, so
      // reading on would give a wrong number.
      if ((flags & kExportKindMask) != kExportKindRegular || (flags & (kExportReexport | kExportStubAndResolver)) != 0) {
        throw FormatError("export " + std::string(name) + " is not a plain address (flags " + Hex(flags) + ")");
      }
      return reader.Uleb();
    }
    if (childrenAt >= trie.size() - node) throw FormatError("an export trie node runs past the trie");
    OpcodeReader children(trie.subspan(node + childrenAt));
    const uint8_t childCount = children.Byte();
    uint32_t next = 0;
    // 0 can stand for "no match yet" because a child must lie beyond its parent, and so is not at
    // 0.
    for (uint8_t i = 0; i < childCount && next == 0; ++i) {
      const std::string edge = children.Name();
      // Read even when the edge does not match, since the next child's text starts only after this
      // number.
      const uint32_t child = children.Uleb();
      // An empty edge would match any name without using up a character, so it is passed over.
      if (rest.substr(0, edge.size()) == edge && !edge.empty()) {
        // Requiring offsets to grow rules out a cycle, which would otherwise keep the loop running
        // for ever.
        if (child <= node) throw FormatError("an export trie edge points backwards");
        next = child;
        rest.remove_prefix(edge.size());
      }
    }
    if (next == 0) return std::nullopt;
    node = next;
  }
}

}  // namespace macho
