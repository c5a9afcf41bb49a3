// The writer's last step: the file's bytes. Each load command writes itself
// from the layout; the sections and __LINKEDIT's tables go where the layout
// put them; LC_UUID is the digest of the whole file, taken with it zero.
#include <md5.h>
#include <string.h>

#include <algorithm>

#include "writer.h"

namespace macho::writer {

namespace {

constexpr uint32_t kCpuSubtypeI386All = 3;
constexpr uint32_t kFlagNoUndefinedSymbols = 0x1;  // MH_NOUNDEFS
// The version the platform's linker writes in an LC_LOAD_DYLIB, which
// records no time.
constexpr uint32_t kDylibTimestamp = 2;
// 1.0.0: libSystem's and CoreServices' compatibility version on every Mac OS
// X; the loader refuses a library older than the version recorded.
constexpr uint32_t kDylibVersion = 0x10000;

// Copies the structure's memory as it stands, so its field order, its padding and the host's byte
// order are what the file gets. memcpy works at any alignment, which matters as `at` walks through
// a byte buffer. Nothing checks the room left: the caller's offsets must leave enough.
template <typename Structure>
void Put(uint8_t* at, const Structure& structure) {
  memcpy(at, &structure, sizeof structure);
}

// A shorter name is padded with zeros: "__TEXT" fills 6 bytes and leaves 10 zero. A name of
// exactly 16 characters has no terminator, and a longer one is cut to 16.
void PutName(char (&field)[16], const std::string& name) {
  memset(field, 0, sizeof field);
  memcpy(field, name.data(), std::min(name.size(), sizeof field));
}

// Keeps the segment's index and looks it up when writing, because a command's size is needed
// before the layout has settled addresses and offsets. The section count given here must equal the
// number of sections the segment ends up with: Size() reserves room by the count, while WriteTo()
// emits one header per listed section and would otherwise run into the next command or leave a
// gap.
class Segment final : public LoadCommand {
 public:
  Segment(size_t segment, uint32_t sectionCount) : segment_(segment), sectionCount_(sectionCount) {}
  uint32_t Size() const override {
    return sizeof(SegmentCommand) + sectionCount_ * sizeof(SectionHeader);
  }
  void WriteTo(uint8_t* at, const Writer& writer) const override {
    const OutputSegment& segment = writer.Segments()[segment_];
    SegmentCommand command{kCommandSegment,
                           Size(),
                           {},
                           segment.address,
                           segment.memorySize,
                           segment.fileOffset,
                           segment.fileSize,
                           segment.maxProtection,
                           segment.initialProtection,
                           sectionCount_,
                           0};
    PutName(command.name, segment.name);
    Put(at, command);
    at += sizeof command;
    for (size_t index : segment.sections) {
      const OutputSection& section = writer.Sections()[index];
      // The two zeros after the alignment are the section's own relocation offset and count. The
      // image's relocations are listed through the dynamic symbol table command instead.
      SectionHeader header{
          {}, {}, section.address, section.size,      section.fileOffset, section.alignment,
          0,  0,  section.flags,   section.reserved1, section.reserved2};
      PutName(header.name, section.name);
      PutName(header.segmentName, section.segment);
      Put(at, header);
      at += sizeof header;
    }
  }

 private:
  size_t segment_;
  uint32_t sectionCount_;
};

class SymbolTable final : public LoadCommand {
 public:
  uint32_t Size() const override { return sizeof(SymbolTableCommand); }
  void WriteTo(uint8_t* at, const Writer& writer) const override {
    // The table's size is in bytes and the command wants a count, so 96 bytes of 12-byte entries
    // give 8. Making the divisor a uint32_t keeps the quotient 32 bits wide, as braced
    // initialization refuses a narrowing from size_t.
    Put(at, SymbolTableCommand{kCommandSymbolTable, Size(), writer.SymbolTable().offset,
                               writer.SymbolTable().size / uint32_t{sizeof(SymbolEntry)},
                               writer.StringTable().offset, writer.StringTable().size});
  }
};

// An empty table's offset is 0, as the platform's linker writes it.
class DynamicSymbolTable final : public LoadCommand {
 public:
  uint32_t Size() const override { return sizeof(DynamicSymbolTableCommand); }
  void WriteTo(uint8_t* at, const Writer& writer) const override {
    const uint32_t locals = writer.LocalSymbolCount();
    const uint32_t imports = writer.ImportCount();
    const uint32_t symbols = writer.SymbolTable().size / uint32_t{sizeof(SymbolEntry)};
    // Each stub takes two indirect entries, one for itself and one for its pointer.
    const uint32_t indirect = writer.StubCount() * 2;
    const uint32_t relocations = writer.LocalRelocationCount();
    // Fields not set below stay zero, among them the index of the first local symbol, since the
    // locals open the table.
    DynamicSymbolTableCommand command{};
    command.command = kCommandDynamicSymbolTable;
    command.size = Size();
    command.localSymbolCount = locals;
    command.externalSymbolIndex = locals;
    // Relies on the symbol table being ordered locals, exported, imports. With 8 symbols, 4 of
    // them local and 3 imported, the exported range starts at 4 and holds 1, and the imports start
    // at 5.
    command.externalSymbolCount = symbols - locals - imports;
    command.undefinedSymbolIndex = symbols - imports;
    command.undefinedSymbolCount = imports;
    command.indirectSymbolsOffset = indirect != 0 ? writer.IndirectSymbolTable().offset : 0;
    command.indirectSymbolCount = indirect;
    command.localRelocationsOffset = relocations != 0 ? writer.LocalRelocationTable().offset : 0;
    command.localRelocationCount = relocations;
    Put(at, command);
  }
};

class Uuid final : public LoadCommand {
 public:
  uint32_t Size() const override { return sizeof(UuidCommand); }
  void WriteTo(uint8_t* at, const Writer&) const override {
    // The sixteen zero bytes hold the place until StampUuid fills them; other bytes here would
    // change the digest.
    Put(at, UuidCommand{kCommandUuid, Size(), {}});
  }
};

class Dylib final : public LoadCommand {
 public:
  explicit Dylib(std::string installName) : installName_(std::move(installName)) {}
  uint32_t Size() const override {
    // Counts the name's terminator and rounds up to a multiple of 4. After a 24-byte fixed part, a
    // 26-character name needs 51 bytes and gets 52.
    return static_cast<uint32_t>((sizeof(DylibCommand) + installName_.size() + 1 + 3) / 4 * 4);
  }
  void WriteTo(uint8_t* at, const Writer&) const override {
    Put(at, DylibCommand{kCommandLoadDylib, Size(), sizeof(DylibCommand), kDylibTimestamp,
                         kDylibVersion, kDylibVersion});
    // The terminator and padding are not written: they are the zeros Write() filled the buffer
    // with.
    memcpy(at + sizeof(DylibCommand), installName_.data(), installName_.size());
  }

 private:
  std::string installName_;
};

}  // namespace

std::unique_ptr<LoadCommand> SegmentLoadCommand(size_t segment, uint32_t sectionCount) {
  return std::make_unique<Segment>(segment, sectionCount);
}
std::unique_ptr<LoadCommand> SymbolTableLoadCommand() { return std::make_unique<SymbolTable>(); }
std::unique_ptr<LoadCommand> DynamicSymbolTableLoadCommand() {
  return std::make_unique<DynamicSymbolTable>();
}
std::unique_ptr<LoadCommand> UuidLoadCommand() { return std::make_unique<Uuid>(); }
std::unique_ptr<LoadCommand> DylibLoadCommand(std::string installName) {
  return std::make_unique<Dylib>(std::move(installName));
}

// Needs the layout, the relocated section bytes and __LINKEDIT's offsets to be final, as Run()
// orders them.
std::vector<uint8_t> Writer::Write() const {
  // Starting from zeros gives the gaps between sections and tables a fixed content, so they do not
  // disturb the digest.
  std::vector<uint8_t> file(fileSize_, 0);
  uint32_t commandsSize = 0;
  for (const auto& command : loadCommands_) commandsSize += command->Size();
  const MachHeader header{kMagic32,
                          kCpuTypeI386,
                          kCpuSubtypeI386All,
                          kFileTypeBundle,
                          static_cast<uint32_t>(loadCommands_.size()),
                          commandsSize,
                          kFlagNoUndefinedSymbols | kFlagDyldLink | kFlagTwoLevel};
  Put(file.data(), header);
  uint8_t* at = file.data() + sizeof header;
  for (const auto& command : loadCommands_) {
    command->WriteTo(at, *this);
    // Advances by Size(), not by what was written, so the two must agree in every command. The
    // order of the commands also has to match uuidCommandOffset_, where StampUuid writes.
    at += command->Size();
  }
  for (const OutputSection& section : sections_) {
    // A zero-fill section has no bytes, so nothing is copied for it.
    std::copy(section.bytes.begin(), section.bytes.end(), file.begin() + section.fileOffset);
  }
  uint8_t* relocations = file.data() + localRelocationTable_.offset;
  // Relocate() has already sorted these by address.
  for (const LocalRelocation& relocation : localRelocations_) {
    Put(relocations, RelocationEntry{static_cast<int32_t>(relocation.address),
                                     LocalVanillaRelocation(relocation.section)});
    relocations += sizeof(RelocationEntry);
  }
  // The size is in bytes and must not exceed what symbolEntries_ holds.
  memcpy(file.data() + symbolTable_.offset, symbolEntries_.data(), symbolTable_.size);
  // The stubs' entries, then the pointers', each naming its import.
  uint8_t* indirect = file.data() + indirectSymbolTable_.offset;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t import : stubs_) {
      // With stubs_ holding 0 and 2, the entries are the symbol indices of imports 0, 2, 0, 2.
      // Within each half the order must be that of stubs_, which WriteStubs follows when it pairs
      // stub i with pointer i.
      Put(indirect, imports_[import].symbolIndex);
      indirect += sizeof(uint32_t);
    }
  }
  std::copy(strings_.begin(), strings_.end(), file.begin() + stringTable_.offset);
  // Has to come last, since a byte changed afterwards would not be covered by the digest.
  StampUuid(file);
  return file;
}

// The MD5 of the file, marked as a name-based UUID (RFC 4122, version 3),
// as the platform's linker makes it.
void Writer::StampUuid(std::vector<uint8_t>& file) const {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, file.data(), file.size());
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &context);
  // Replaces the high four bits with the version: 0xAB becomes 0x3B.
  digest[6] = (digest[6] & 0x0F) | 0x30;
  // Sets the top two bits to binary 10, the RFC's variant: 0xFF becomes 0xBF and 0x12 becomes
  // 0x92.
  digest[8] = (digest[8] & 0x3F) | 0x80;
  memcpy(file.data() + uuidCommandOffset_ + offsetof(UuidCommand, uuid), digest, sizeof digest);
}

}  // namespace macho::writer
