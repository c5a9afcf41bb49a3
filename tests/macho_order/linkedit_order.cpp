// cctools' checkout() (libstuff/checkout.c) sends a file with an LC_DYSYMTAB
// and MH_DYLDLINK to dyld_order(), which walks __LINKEDIT from its start and
// wants each table to begin exactly where the one before it ends, in one
// sequence, then the string table (and a code signature, 16-byte aligned)
// to end the file. Any other file it holds to symbol_string_at_end(); this
// check refuses those, as a bundle that dyld is to load is never one. The
// rules and the quoted messages are checkout.c's in Apple's newest cctools;
// older releases place the same tables in the same order, and lack only
// tables that no linker writes for a 32-bit bundle. Two rules are ld64's
// layout rather than checkout's, and say so in their own words: each table's
// size is a multiple of 4, so that every table starts 4-byte aligned in the
// page-aligned __LINKEDIT, and the three symbol groups together hold the
// whole symbol table.
#include "linkedit_order.h"

#include <stdio.h>

#include <array>
#include <optional>
#include <string_view>

namespace linkedit_order {
namespace {

// A file the check cannot read, or does not judge: one line, and no other.
struct Refusal {
  std::string reason;
};

constexpr uint64_t kHeaderSize = 28;       // struct mach_header
constexpr uint32_t kMagic32 = 0xFEEDFACE;  // MH_MAGIC, in i386's byte order
constexpr uint32_t kFileTypeBundle = 8;    // MH_BUNDLE
constexpr uint32_t kFlagDyldLink = 0x4;    // MH_DYLDLINK

constexpr uint32_t kCommandSegment = 0x1;
constexpr uint32_t kCommandSymbolTable = 0x2;
constexpr uint32_t kCommandDynamicSymbolTable = 0xB;
constexpr uint32_t kCommandTwoLevelHints = 0x16;
constexpr uint32_t kCommandCodeSignature = 0x1D;

// Command sizes: the fields read here, after cmd and cmdsize.
constexpr uint32_t kSegmentCommandSize = 56;
constexpr uint32_t kSymbolTableCommandSize = 24;
constexpr uint32_t kDynamicSymbolTableCommandSize = 80;
constexpr uint32_t kTwoLevelHintsCommandSize = 16;
constexpr uint32_t kLinkeditDataCommandSize = 16;

// Entry sizes of the counted tables, 32-bit.
constexpr uint64_t kRelocationSize = 8;     // struct relocation_info
constexpr uint64_t kSymbolSize = 12;        // struct nlist
constexpr uint64_t kHintSize = 4;           // struct twolevel_hint
constexpr uint64_t kIndirectEntrySize = 4;  // a uint32_t symbol index
constexpr uint64_t kTocEntrySize = 8;       // struct dylib_table_of_contents
constexpr uint64_t kModuleSize = 52;        // struct dylib_module
constexpr uint64_t kReferenceSize = 4;      // struct dylib_reference

// ld64 aligns every __LINKEDIT table of a 32-bit image to 4, and pads the two
// tables of bytes (function starts, strings) to it.
constexpr uint64_t kTableAlignment = 4;
// dyld_order() lets the code signature start at the next 16-byte boundary.
constexpr uint64_t kCodeSignatureAlignment = 16;

// The tables that a linkedit_data_command describes and that dyld_order()
// places between the local relocation entries and the symbol table, in its
// order, each with the name its message gives it.
struct DataTableKind {
  uint32_t command;
  const char* commandName;
  const char* tableName;
};
constexpr std::array kDataTables = {
    DataTableKind{0x1E, "LC_SEGMENT_SPLIT_INFO", "split info data"},
    DataTableKind{0x26, "LC_FUNCTION_STARTS", "function starts data"},
    DataTableKind{0x29, "LC_DATA_IN_CODE", "data in code info"},
    DataTableKind{0x36, "LC_ATOM_INFO", "atom info"},
    DataTableKind{0x2B, "LC_DYLIB_CODE_SIGN_DRS", "code signing DRs info"},
    DataTableKind{0x2E, "LC_LINKER_OPTIMIZATION_HINT", "linker optimization hint info"},
};

// What dyld_order() places first of all, for images that the 10.6 and later
// loaders read in compressed form. A bundle for 10.4 has none of it, and this
// check does not place it.
struct UnplacedKind {
  uint32_t command;
  const char* commandName;
};
constexpr std::array kUnplacedCommands = {
    UnplacedKind{0x22, "LC_DYLD_INFO"},
    UnplacedKind{0x80000022, "LC_DYLD_INFO_ONLY"},
    UnplacedKind{0x80000033, "LC_DYLD_EXPORTS_TRIE"},
    UnplacedKind{0x80000034, "LC_DYLD_CHAINED_FIXUPS"},
};

std::string Hex(uint32_t value) {
  char text[11];
  snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> file) : file_(file) {}

  uint64_t Size() const { return file_.size(); }

  // The little-endian word at `at`, which the caller has found in the file.
  uint32_t Word(uint64_t at) const {
    return uint32_t{file_[at]} | uint32_t{file_[at + 1]} << 8 | uint32_t{file_[at + 2]} << 16 |
           uint32_t{file_[at + 3]} << 24;
  }

  // A segment name: 16 bytes, up to the first NUL.
  std::string_view Name16(uint64_t at) const {
    const std::string_view name(reinterpret_cast<const char*>(file_.data() + at), 16);
    return name.substr(0, name.find('\0'));
  }

 private:
  std::span<const uint8_t> file_;
};

struct Segment {
  uint32_t fileOffset, fileSize;
};

struct SymbolTable {
  uint32_t symbolOffset, symbolCount, stringOffset, stringSize;
};

// LC_DYSYMTAB's fields, in the command's order.
struct DynamicSymbolTable {
  uint32_t localIndex, localCount, externalIndex, externalCount, undefinedIndex, undefinedCount;
  uint32_t tocOffset, tocCount, moduleOffset, moduleCount, referenceOffset, referenceCount;
  uint32_t indirectOffset, indirectCount, externalRelocationOffset, externalRelocationCount;
  uint32_t localRelocationOffset, localRelocationCount;
};

struct Hints {
  uint32_t offset, count;
};

struct DataRange {  // a linkedit_data_command's dataoff and datasize
  uint32_t offset, size;
};

// The load commands that checkout() reads, each at most once.
struct Commands {
  uint32_t flags = 0;
  std::optional<Segment> linkedit;
  std::optional<SymbolTable> symbols;
  std::optional<DynamicSymbolTable> dynamicSymbols;
  std::optional<Hints> hints;
  std::array<std::optional<DataRange>, kDataTables.size()> dataTables;
  std::optional<DataRange> codeSignature;
};

// check_object() stops at a second command of a kind it keeps one of.
template <typename T>
void KeepOnce(std::optional<T>& kept, const T& value, std::string_view what) {
  if (kept) throw Refusal{"malformed file (more than one " + std::string(what) + ")"};
  kept = value;
}

class CommandReader {
 public:
  explicit CommandReader(const Bytes& file) : file_(file) {}

  Commands Read() {
    if (file_.Size() < kHeaderSize)
      throw Refusal{"the file is " + std::to_string(file_.Size()) +
                    " bytes, too short for a Mach-O header"};
    const uint32_t magic = file_.Word(0);
    if (magic != kMagic32)
      throw Refusal{"not a 32-bit little-endian Mach-O file (magic " + Hex(magic) + ")"};
    const uint32_t fileType = file_.Word(12);
    if (fileType != kFileTypeBundle)
      throw Refusal{"not an MH_BUNDLE (filetype " + std::to_string(fileType) + ")"};
    const uint32_t commandCount = file_.Word(16);
    const uint32_t commandsSize = file_.Word(20);
    commands_.flags = file_.Word(24);
    const uint64_t commandsEnd = kHeaderSize + commandsSize;
    if (commandsEnd > file_.Size())
      throw Refusal{"the load commands (sizeofcmds " + std::to_string(commandsSize) +
                    ") run past the end of the file (" + std::to_string(file_.Size()) + " bytes)"};
    uint64_t at = kHeaderSize;
    for (uint32_t index = 0; index < commandCount; ++index) {
      const std::string where = "load command " + std::to_string(index);
      if (at + 8 > commandsEnd) throw Refusal{where + " runs past the end of the load commands"};
      const uint32_t command = file_.Word(at);
      const uint32_t size = file_.Word(at + 4);
      if (size < 8 || size % 4 != 0)
        throw Refusal{where + " has cmdsize " + std::to_string(size) +
                      ", not a multiple of 4 of at least 8"};
      if (at + size > commandsEnd) throw Refusal{where + " runs past the end of the load commands"};
      ReadCommand(command, at, size, where);
      at += size;
    }
    return commands_;
  }

 private:
  // The command's word `field`, counting cmd as 0.
  uint32_t Field(uint64_t commandAt, unsigned field) const {
    return file_.Word(commandAt + 4 * field);
  }

  static void RequireSize(uint32_t size, uint32_t needed, std::string_view name,
                          const std::string& where) {
    if (size < needed)
      throw Refusal{where + " (" + std::string(name) + ") is " + std::to_string(size) +
                    " bytes, too small for its " + std::to_string(needed)};
  }

  DataRange ReadDataRange(uint64_t at) const { return {Field(at, 2), Field(at, 3)}; }

  void ReadCommand(uint32_t command, uint64_t at, uint32_t size, const std::string& where) {
    for (const UnplacedKind& kind : kUnplacedCommands) {
      if (command == kind.command)
        throw Refusal{where + " is " + kind.commandName +
                      ", compressed dyld information, which this check does not place (a bundle "
                      "for 10.4 has none)"};
    }
    for (size_t k = 0; k < kDataTables.size(); ++k) {
      if (command != kDataTables[k].command) continue;
      RequireSize(size, kLinkeditDataCommandSize, kDataTables[k].commandName, where);
      KeepOnce(commands_.dataTables[k], ReadDataRange(at),
               std::string(kDataTables[k].commandName) + " load command");
      return;
    }
    switch (command) {
      case kCommandSegment: {
        RequireSize(size, kSegmentCommandSize, "LC_SEGMENT", where);
        const std::string_view name = file_.Name16(at + 8);
        if (name == "__LLVM")
          throw Refusal{where + " is the __LLVM segment, bitcode, which this check does not place"};
        if (name == "__LINKEDIT")
          KeepOnce(commands_.linkedit, Segment{Field(at, 8), Field(at, 9)}, "__LINKEDIT segment");
        return;
      }
      case kCommandSymbolTable:
        RequireSize(size, kSymbolTableCommandSize, "LC_SYMTAB", where);
        KeepOnce(commands_.symbols,
                 SymbolTable{Field(at, 2), Field(at, 3), Field(at, 4), Field(at, 5)},
                 "LC_SYMTAB load command");
        return;
      case kCommandDynamicSymbolTable: {
        RequireSize(size, kDynamicSymbolTableCommandSize, "LC_DYSYMTAB", where);
        const auto f = [&](unsigned field) { return Field(at, field); };
        KeepOnce(commands_.dynamicSymbols,
                 DynamicSymbolTable{f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11),
                                    f(12), f(13), f(14), f(15), f(16), f(17), f(18), f(19)},
                 "LC_DYSYMTAB load command");
        return;
      }
      case kCommandTwoLevelHints:
        RequireSize(size, kTwoLevelHintsCommandSize, "LC_TWOLEVEL_HINTS", where);
        KeepOnce(commands_.hints, Hints{Field(at, 2), Field(at, 3)},
                 "LC_TWOLEVEL_HINTS load command");
        return;
      case kCommandCodeSignature:
        RequireSize(size, kLinkeditDataCommandSize, "LC_CODE_SIGNATURE", where);
        KeepOnce(commands_.codeSignature, ReadDataRange(at), "LC_CODE_SIGNATURE load command");
        return;
      default:
        return;  // checkout() reads no other command
    }
  }

  const Bytes& file_;
  Commands commands_;
};

// One table in dyld_order()'s sequence, as the file places it.
struct Slot {
  const char* name;
  // dyld_order() looks at a counted table only when it has entries, and at
  // one that a command describes whenever the command is there.
  bool present;
  // Whether its offset is checked. dyld_order() skips a linkedit_data_command
  // whose dataoff is 0, but still counts its datasize.
  bool placed;
  uint64_t offset;
  uint64_t size;
  uint64_t alignment;  // of the place it must start at, after the table before it
};

Slot Counted(const char* name, uint32_t offset, uint32_t count, uint64_t entrySize) {
  return {name, count != 0, true, offset, count * entrySize, 1};
}

Slot Described(const char* name, const DataRange& range) {
  return {name, true, range.offset != 0, range.offset, range.size, 1};
}

// dyld_order()'s sequence for a 32-bit file.
std::vector<Slot> DyldOrder(const Commands& commands) {
  const DynamicSymbolTable& dynamic = *commands.dynamicSymbols;
  const SymbolTable& symbols = *commands.symbols;
  std::vector<Slot> slots;
  slots.push_back(Counted("local relocation entries", dynamic.localRelocationOffset,
                          dynamic.localRelocationCount, kRelocationSize));
  for (size_t k = 0; k < kDataTables.size(); ++k) {
    if (commands.dataTables[k])
      slots.push_back(Described(kDataTables[k].tableName, *commands.dataTables[k]));
  }
  slots.push_back(Counted("symbol table", symbols.symbolOffset, symbols.symbolCount, kSymbolSize));
  if (commands.hints)
    slots.push_back(
        Counted("hints table", commands.hints->offset, commands.hints->count, kHintSize));
  slots.push_back(Counted("external relocation entries", dynamic.externalRelocationOffset,
                          dynamic.externalRelocationCount, kRelocationSize));
  slots.push_back(Counted("indirect symbol table", dynamic.indirectOffset, dynamic.indirectCount,
                          kIndirectEntrySize));
  slots.push_back(Counted("table of contents", dynamic.tocOffset, dynamic.tocCount, kTocEntrySize));
  slots.push_back(Counted("module table", dynamic.moduleOffset, dynamic.moduleCount, kModuleSize));
  slots.push_back(
      Counted("reference table", dynamic.referenceOffset, dynamic.referenceCount, kReferenceSize));
  slots.push_back(Counted("string table", symbols.stringOffset, symbols.stringSize, 1));
  if (commands.codeSignature) {
    // Checked even when its dataoff is 0.
    Slot signature = Described("code signature data", *commands.codeSignature);
    signature.placed = true;
    signature.alignment = kCodeSignatureAlignment;
    slots.push_back(signature);
  }
  return slots;
}

uint64_t RoundUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// order_error()'s words.
std::string OrderError(std::string_view reason) {
  return "file not in an order that can be processed (" + std::string(reason) + ")";
}

class Checker {
 public:
  Checker(const Commands& commands, uint64_t fileSize) : commands_(commands) {
    verdict_.fileSize = fileSize;
  }

  Verdict Run() && {
    CheckHintsCount();
    CheckLinkeditCoversTheEnd();
    CheckTablePlacement();
    CheckSymbolGroups();
    return std::move(verdict_);
  }

 private:
  void Break(std::string rule) { verdict_.brokenRules.push_back(std::move(rule)); }

  // check_object(): two-level hints, when there are any, are one per undefined symbol.
  void CheckHintsCount() {
    if (commands_.hints && commands_.hints->count != 0 &&
        commands_.hints->count != commands_.dynamicSymbols->undefinedCount)
      Break(
          "malformed file (LC_TWOLEVEL_HINTS load command's nhints does not match LC_DYSYMTAB load "
          "command's "
          "nundefsym)");
  }

  // dyld_order(): a __LINKEDIT with bytes ends where the file does.
  void CheckLinkeditCoversTheEnd() {
    const Segment& linkedit = *commands_.linkedit;
    const uint64_t end = uint64_t{linkedit.fileOffset} + linkedit.fileSize;
    if (linkedit.fileSize != 0 && end != verdict_.fileSize)
      Break(
          "the __LINKEDIT segment does not cover the end of the file (can't be processed): it ends "
          "at " +
          std::to_string(end) + ", the file at " + std::to_string(verdict_.fileSize));
  }

  // dyld_order(): from the start of __LINKEDIT, each table where the one
  // before it ends, and the last where the file ends. After a table out of
  // place the walk goes on from where that table is, so that each line
  // names one place where the tables part or overlap.
  void CheckTablePlacement() {
    verdict_.linkeditOffset = commands_.linkedit->fileOffset;
    uint64_t end = verdict_.linkeditOffset;
    std::string endName = "the start of __LINKEDIT";
    for (const Slot& slot : DyldOrder(commands_)) {
      if (!slot.present) continue;
      const uint64_t expected = RoundUp(end, slot.alignment);
      const std::string rounding =
          expected != end ? ", rounded up to " + std::to_string(slot.alignment) + " bytes"
                          : std::string();
      if (slot.placed && slot.offset != expected)
        Break(OrderError(std::string(slot.name) + " out of place") + ": at " +
              std::to_string(slot.offset) + ", not at " + endName + rounding + " (" +
              std::to_string(expected) + ")");
      if (slot.size % kTableAlignment != 0)
        Break(std::string(slot.name) + " is " + std::to_string(slot.size) +
              " bytes, not a multiple of 4, which ld64 pads each __LINKEDIT table to so that the "
              "next starts aligned");
      verdict_.tables.push_back({slot.name, slot.placed ? slot.offset : 0, slot.size});
      end = (slot.placed ? slot.offset : expected) + slot.size;
      endName = "the end of " + std::string(slot.name);
    }
    if (end != verdict_.fileSize)
      Break(OrderError("link edit information does not fill the __LINKEDIT segment") +
            ": the tables end at " + std::to_string(end) + ", the file at " +
            std::to_string(verdict_.fileSize));
  }

  // dyld_order(): the local symbols first, then the externally defined ones,
  // then the undefined ones, each group where the one before it ends. ld64
  // puts every symbol in one of the three.
  void CheckSymbolGroups() {
    const DynamicSymbolTable& dynamic = *commands_.dynamicSymbols;
    struct Group {
      const char* name;
      const char* indexField;
      uint32_t index, count;
    };
    const Group groups[] = {
        {"local symbols", "ilocalsym", dynamic.localIndex, dynamic.localCount},
        {"externally defined symbols", "iextdefsym", dynamic.externalIndex, dynamic.externalCount},
        {"undefined symbols", "iundefsym", dynamic.undefinedIndex, dynamic.undefinedCount},
    };
    uint64_t next = 0;
    uint64_t grouped = 0;
    for (const Group& group : groups) {
      grouped += group.count;
      if (group.count == 0) continue;
      if (group.index != next)
        Break(OrderError(std::string(group.name) + " out of place") + ": " + group.indexField +
              " " + std::to_string(group.index) + ", not " + std::to_string(next));
      next = uint64_t{group.index} + group.count;
    }
    const uint32_t symbolCount = commands_.symbols->symbolCount;
    if (grouped != symbolCount)
      Break("the local, externally defined and undefined symbols number " +
            std::to_string(grouped) + ", the symbol table " + std::to_string(symbolCount) +
            ": ld64 puts each symbol in one of the groups");
    verdict_.localSymbols = dynamic.localCount;
    verdict_.externalSymbols = dynamic.externalCount;
    verdict_.undefinedSymbols = dynamic.undefinedCount;
  }

  const Commands& commands_;
  Verdict verdict_;
};

// check_object(): only a file with an LC_DYSYMTAB that is linked for dyld
// goes to dyld_order(), which also reads the LC_SYMTAB and the __LINKEDIT
// segment.
void RequireDyldOrder(const Commands& commands) {
  const std::string otherRules =
      ": checkout() would hold the file to symbol_string_at_end(), not dyld_order()";
  if (!(commands.flags & kFlagDyldLink))
    throw Refusal{"not linked for dyld (no MH_DYLDLINK flag)" + otherRules};
  if (!commands.dynamicSymbols) throw Refusal{"no LC_DYSYMTAB load command" + otherRules};
  if (!commands.symbols) throw Refusal{"no LC_SYMTAB load command, which dyld_order() reads"};
  if (!commands.linkedit) throw Refusal{"malformed file (no __LINKEDIT segment)"};
}

}  // namespace

Verdict Check(std::span<const uint8_t> file) {
  const Bytes bytes(file);
  try {
    const Commands commands = CommandReader(bytes).Read();
    RequireDyldOrder(commands);
    return Checker(commands, bytes.Size()).Run();
  } catch (const Refusal& refusal) {
    Verdict verdict;
    verdict.fileSize = bytes.Size();
    verdict.brokenRules.push_back(refusal.reason);
    return verdict;
  }
}

std::string Verdict::Summary() const {
  std::string line = "dyld order from __LINKEDIT at " + std::to_string(linkeditOffset) +
                     " to the end of the file at " + std::to_string(fileSize) + ":";
  const char* separator = " ";
  for (const Table& table : tables) {
    line += separator + table.name + " at " + std::to_string(table.offset) + " (" +
            std::to_string(table.size) + " bytes)";
    separator = ", ";
  }
  line += "; symbols " + std::to_string(localSymbols) + " local, " +
          std::to_string(externalSymbols) + " externally defined, " +
          std::to_string(undefinedSymbols) + " undefined";
  return line;
}

}  // namespace linkedit_order
