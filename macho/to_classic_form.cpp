// to-classic-form INPUT OUTPUT: rewrites a 32-bit x86 bundle that carries
// its dynamic-linker information in the compressed form (LC_DYLD_INFO_ONLY,
// as ld64.lld.darwinold writes it, completed by add-stub-rebases) in the
// classic form, which the loader of every Mac OS X from 10.4 on reads:
//
//   - each rebase becomes a local relocation, GENERIC_RELOC_VANILLA, at an
//     address counted from the first segment's, as the loader counts it for
//     an image that is not split-segment;
//   - the lazy pointers become non-lazy ones, bound at load through the
//     indirect symbol table, and join __nl_symbol_ptr: 10.4's loader binds a
//     lazy pointer only through a helper of its own, which this linker does
//     not write. The stubs jump through them as before;
//   - dyld_stub_binder, which 10.4's libSystem lacks, leaves the symbol
//     table. Its pointer and the stub helper that jumped through it are no
//     longer reached; the helper is filled with int3;
//   - LC_DYLD_INFO_ONLY, which carries LC_REQ_DYLD and so makes the 10.4 and
//     10.5 loaders refuse the file, goes: REALPluginMain is found through the
//     symbol table's defined external symbols, which the linker wrote;
//   - LC_UUID comes, derived from the image's bytes, so that a build gives
//     the same file every time.
//
// __LINKEDIT is written anew, in the order the platform's linker writes it:
// local relocations, function starts, data in code, symbols, indirect
// symbols, strings. The output file is executable (0755).
#include <md5.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "macho/image.h"

namespace {

using macho::FormatError;
using macho::ReadWord;
using macho::WriteWord;

constexpr uint8_t kInt3 = 0xCC;
constexpr std::string_view kStubBinder = "dyld_stub_binder";

uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The one section of `type` in the image, or null when it has none.
const macho::Section* SectionOfType(const macho::Image& image, uint32_t type) {
  const macho::Section* found = nullptr;
  for (const macho::Segment& segment : image.Segments()) {
    for (const macho::Section& section : segment.sections) {
      if (section.Type() != type) continue;
      if (found != nullptr) throw FormatError("has two sections of type " + std::to_string(type));
      found = &section;
    }
  }
  return found;
}

uint32_t SectionCount(const macho::Image& image) {
  uint32_t count = 0;
  for (const macho::Segment& segment : image.Segments()) count += static_cast<uint32_t>(segment.sections.size());
  return count;
}

bool Contains(const macho::Section* section, uint32_t address) {
  return section != nullptr && address >= section->address && address - section->address < section->size;
}

// What the conversion changes, found on the input before anything is written.
class Conversion {
 public:
  explicit Conversion(const macho::Image& image)
      : image_(image),
        tables_(image.Tables()),
        symbols_(macho::ReadSymbols(image)),
        indirect_(macho::ReadIndirectSymbols(image)),
        nonLazy_(SectionOfType(image, macho::kSectionNonLazySymbolPointers)),
        lazy_(SectionOfType(image, macho::kSectionLazySymbolPointers)),
        stubHelper_(image.FindSection("__TEXT", "__stub_helper")) {
    if (image.Info().weakBind.size != 0) throw FormatError("has weak binds, which the classic form has no place for");
    if (tables_.externalRelocations.size != 0 || tables_.localRelocations.size != 0) {
      throw FormatError("has relocations already");
    }
    CheckBindsMatchTheIndirectSymbols();
    if (lazy_ != nullptr) CheckTheLazyPointersCanJoinTheNonLazyOnes();
    DropTheStubBinder();
  }

  std::vector<uint8_t> Write() const;

 private:
  void CheckBindsMatchTheIndirectSymbols() const;
  void CheckTheLazyPointersCanJoinTheNonLazyOnes() const;
  void DropTheStubBinder();
  uint32_t SectionNumberAt(uint32_t address) const;
  std::vector<macho::RelocationEntry> LocalRelocations() const;
  std::vector<uint8_t> CommandsFor(const std::vector<uint8_t>& file, const std::vector<uint32_t>& offsets,
                                   uint32_t linkEditSize, uint32_t relocationCount) const;

  const macho::Image& image_;
  const macho::SymbolTables& tables_;
  std::vector<macho::Symbol> symbols_;
  std::vector<uint32_t> indirect_;
  const macho::Section* nonLazy_;
  const macho::Section* lazy_;
  const macho::Section* stubHelper_;
  std::optional<uint32_t> stubBinderWord_;  // the address of its pointer
  uint32_t stubBinderName_ = 0;             // its name's offset in the strings
  uint32_t undefinedCount_ = 0;
};

// Every bind the compressed form makes must be the one the indirect symbol
// table makes of the same pointer, since only the table survives.
void Conversion::CheckBindsMatchTheIndirectSymbols() const {
  const auto& segments = image_.Segments();
  const auto check = [&](const macho::Bind& bind) {
    const uint32_t address = segments[bind.segment].address + bind.offset;
    const macho::Section* pointers = Contains(nonLazy_, address) ? nonLazy_ : Contains(lazy_, address) ? lazy_ : nullptr;
    if (pointers == nullptr || bind.addend != 0) {
      throw FormatError("binds " + bind.symbol + " outside the symbol pointers, which needs an external relocation");
    }
    const uint32_t entry = pointers->indirectIndex + (address - pointers->address) / macho::kPointerSize;
    const uint32_t index = entry < indirect_.size() ? indirect_[entry] : macho::kIndirectSymbolAbsolute;
    if (index >= symbols_.size() || symbols_[index].name != bind.symbol ||
        macho::LibraryOrdinal(symbols_[index].entry.description) != static_cast<uint32_t>(bind.libraryOrdinal)) {
      throw FormatError("the indirect symbol table does not name " + bind.symbol + " where it is bound");
    }
  };
  const macho::DyldInfo& info = image_.Info();
  for (const auto& bind : macho::DecodeBinds(image_.Bytes(info.bind), segments, macho::BindStream::Regular)) check(bind);
  for (const auto& bind : macho::DecodeBinds(image_.Bytes(info.lazyBind), segments, macho::BindStream::Lazy)) check(bind);
}

// The lazy pointers become the tail of __nl_symbol_ptr, which needs them to
// follow it in memory and in the indirect symbol table, and to be the last
// section of all, so that no later section's number changes.
void Conversion::CheckTheLazyPointersCanJoinTheNonLazyOnes() const {
  if (nonLazy_ == nullptr || nonLazy_->address + nonLazy_->size != lazy_->address ||
      nonLazy_->indirectIndex + nonLazy_->size / macho::kPointerSize != lazy_->indirectIndex ||
      image_.NumberedSection(SectionCount(image_)) != lazy_) {
    throw FormatError("the lazy pointers do not directly follow __nl_symbol_ptr as the last section");
  }
  const auto number = static_cast<uint8_t>(SectionCount(image_));
  for (const macho::Symbol& symbol : symbols_) {
    if ((symbol.entry.type & macho::kSymbolKindMask) == macho::kSymbolInSection && symbol.entry.section == number) {
      throw FormatError("symbol " + symbol.name + " lies among the lazy pointers");
    }
  }
}

// The stub binder's pointer is left as it is (zero), and named by no symbol.
void Conversion::DropTheStubBinder() {
  undefinedCount_ = tables_.undefinedCount;
  const auto first = symbols_.begin() + tables_.undefinedIndex;
  const auto found = std::find_if(first, first + tables_.undefinedCount,
                                  [](const macho::Symbol& symbol) { return symbol.name == kStubBinder; });
  if (found == first + tables_.undefinedCount) return;
  const auto binder = static_cast<uint32_t>(found - symbols_.begin());
  stubBinderName_ = found->entry.nameOffset;
  for (size_t entry = 0; entry < indirect_.size(); ++entry) {
    if (indirect_[entry] == binder) {
      if (nonLazy_ == nullptr || entry < nonLazy_->indirectIndex || entry - nonLazy_->indirectIndex >= nonLazy_->size / 4) {
        throw FormatError("refers to dyld_stub_binder other than through __nl_symbol_ptr");
      }
      indirect_[entry] = macho::kIndirectSymbolAbsolute;
      stubBinderWord_ = nonLazy_->address + static_cast<uint32_t>(entry - nonLazy_->indirectIndex) * macho::kPointerSize;
    } else if (indirect_[entry] > binder && (indirect_[entry] & (macho::kIndirectSymbolLocal | macho::kIndirectSymbolAbsolute)) == 0) {
      --indirect_[entry];
    }
  }
  symbols_.erase(found);
  --undefinedCount_;
}

uint32_t Conversion::SectionNumberAt(uint32_t address) const {
  for (uint32_t number = 1; number <= SectionCount(image_); ++number) {
    if (Contains(image_.NumberedSection(number), address)) return number;
  }
  throw FormatError("a rebase lies in no section");
}

// One for each rebased word that stays reachable: not the lazy pointers,
// bound at load now, nor the stub helper.
std::vector<macho::RelocationEntry> Conversion::LocalRelocations() const {
  const auto& segments = image_.Segments();
  const uint32_t base = segments.front().address;
  std::vector<macho::RelocationEntry> relocations;
  for (const macho::Rebase& rebase : macho::DecodeRebases(image_.Bytes(image_.Info().rebase), segments)) {
    const uint32_t address = segments[rebase.segment].address + rebase.offset;
    if (Contains(lazy_, address) || Contains(stubHelper_, address)) continue;
    const uint32_t number = SectionNumberAt(address);
    const macho::Section* section = image_.NumberedSection(number);
    if (rebase.type == macho::rebase::kTypeTextAbsolute32 && (section->flags & macho::kSectionAttributeLocalRelocations) == 0) {
      throw FormatError("rebases an instruction in " + section->name + ", which is not marked S_ATTR_LOC_RELOC");
    }
    if (address - base >= macho::kRelocationScattered) throw FormatError("a rebase lies too far from the first segment");
    relocations.push_back({static_cast<int32_t>(address - base), macho::LocalVanillaRelocation(number)});
  }
  std::sort(relocations.begin(), relocations.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  return relocations;
}

template <typename Entry>
std::span<const uint8_t> BytesOf(const std::vector<Entry>& entries) {
  return {reinterpret_cast<const uint8_t*>(entries.data()), entries.size() * sizeof(Entry)};
}

// The load commands of the output: as they were, less LC_DYLD_INFO, less the
// lazy pointers' section, with the tables' new places and an LC_UUID of zeros.
std::vector<uint8_t> Conversion::CommandsFor(const std::vector<uint8_t>& file, const std::vector<uint32_t>& offsets,
                                             uint32_t linkEditSize, uint32_t relocationCount) const {
  enum { kRelocations, kFunctionStarts, kDataInCode, kSymbols, kIndirect, kStrings };
  std::vector<uint8_t> commands;
  for (const macho::LoadCommand& command : image_.Commands()) {
    const size_t start = commands.size();
    const uint32_t size = ReadWord(file, command.offset + 4);
    commands.insert(commands.end(), file.begin() + command.offset, file.begin() + command.offset + size);
    const auto field = [&](size_t offset, uint32_t value) { WriteWord(commands, start + offset, value); };
    switch (command.command) {
      case macho::kCommandDyldInfo:
      case macho::kCommandDyldInfoOnly:
        commands.resize(start);
        break;
      case macho::kCommandSegment: {
        const auto segment = macho::ReadStructure<macho::SegmentCommand>(file, command.offset, "LC_SEGMENT");
        if (std::string_view(segment.name) == "__LINKEDIT") {
          field(offsetof(macho::SegmentCommand, fileSize), linkEditSize);
          field(offsetof(macho::SegmentCommand, memorySize), RoundUp(linkEditSize, macho::kPageSize));
        }
        for (uint32_t i = segment.sectionCount; i-- > 0;) {
          const size_t header = sizeof segment + i * sizeof(macho::SectionHeader);
          const size_t headerInFile = command.offset + header;
          if (nonLazy_ != nullptr && headerInFile == nonLazy_->headerOffset && lazy_ != nullptr) {
            field(header + offsetof(macho::SectionHeader, size), nonLazy_->size + lazy_->size);
          } else if (stubHelper_ != nullptr && headerInFile == stubHelper_->headerOffset) {
            field(header + offsetof(macho::SectionHeader, flags), stubHelper_->flags & ~macho::kSectionAttributeLocalRelocations);
          } else if (lazy_ != nullptr && headerInFile == lazy_->headerOffset) {
            commands.erase(commands.begin() + static_cast<ptrdiff_t>(start + header),
                           commands.begin() + static_cast<ptrdiff_t>(start + header + sizeof(macho::SectionHeader)));
            field(offsetof(macho::SegmentCommand, sectionCount), segment.sectionCount - 1);
            field(offsetof(macho::SegmentCommand, size), size - sizeof(macho::SectionHeader));
          }
        }
        break;
      }
      case macho::kCommandSymbolTable:
        field(offsetof(macho::SymbolTableCommand, symbolOffset), offsets[kSymbols]);
        field(offsetof(macho::SymbolTableCommand, symbolCount), static_cast<uint32_t>(symbols_.size()));
        field(offsetof(macho::SymbolTableCommand, stringOffset), offsets[kStrings]);
        field(offsetof(macho::SymbolTableCommand, stringSize), RoundUp(tables_.strings.size, 4));
        break;
      case macho::kCommandDynamicSymbolTable:
        field(offsetof(macho::DynamicSymbolTableCommand, undefinedSymbolCount), undefinedCount_);
        field(offsetof(macho::DynamicSymbolTableCommand, indirectSymbolsOffset), indirect_.empty() ? 0 : offsets[kIndirect]);
        field(offsetof(macho::DynamicSymbolTableCommand, localRelocationsOffset), relocationCount == 0 ? 0 : offsets[kRelocations]);
        field(offsetof(macho::DynamicSymbolTableCommand, localRelocationCount), relocationCount);
        break;
      case macho::kCommandFunctionStarts:
      case macho::kCommandDataInCode:
        field(offsetof(macho::LinkEditDataCommand, dataOffset),
              offsets[command.command == macho::kCommandFunctionStarts ? kFunctionStarts : kDataInCode]);
        break;
      default:
        break;
    }
  }
  const macho::UuidCommand uuid{macho::kCommandUuid, sizeof(macho::UuidCommand), {}};
  const auto* uuidBytes = reinterpret_cast<const uint8_t*>(&uuid);
  commands.insert(commands.end(), uuidBytes, uuidBytes + sizeof uuid);
  return commands;
}

// The blob of an LC_FUNCTION_STARTS or LC_DATA_IN_CODE command, or none.
std::span<const uint8_t> LinkEditData(const macho::Image& image, uint32_t command) {
  for (const macho::LoadCommand& each : image.Commands()) {
    if (each.command != command) continue;
    const auto data = macho::ReadStructure<macho::LinkEditDataCommand>(image.File(), each.offset, "a __LINKEDIT blob's command");
    if (uint64_t{data.dataOffset} + data.dataSize > image.File().size()) throw FormatError("truncated: a __LINKEDIT blob runs past the end of the file");
    return image.File().subspan(data.dataOffset, data.dataSize);
  }
  return {};
}

// The name-based (MD5) UUID of the file's bytes, read with its own UUID zero.
void StampUuid(std::vector<uint8_t>& file, size_t uuidAt) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, file.data(), file.size());
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &context);
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x30);  // version 3
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::copy(std::begin(digest), std::end(digest), file.begin() + static_cast<ptrdiff_t>(uuidAt));
}

std::vector<uint8_t> Conversion::Write() const {
  const auto& segments = image_.Segments();
  const macho::Segment& linkEdit = segments.back();
  if (linkEdit.name != "__LINKEDIT" || uint64_t{linkEdit.fileOffset} + linkEdit.fileSize != image_.File().size()) {
    throw FormatError("__LINKEDIT is not the last segment, in the file and in the commands");
  }
  std::vector<uint8_t> file(image_.File().begin(), image_.File().begin() + linkEdit.fileOffset);
  const auto fileOffsetOf = [&](uint32_t address) {
    for (const macho::Segment& segment : segments) {
      if (address >= segment.address && address - segment.address < segment.fileSize) {
        return segment.fileOffset + (address - segment.address);
      }
    }
    throw FormatError("an address lies in no segment's file bytes");
  };
  if (lazy_ != nullptr) {
    std::fill_n(file.begin() + fileOffsetOf(lazy_->address), lazy_->size, 0);
  }
  if (stubBinderWord_) WriteWord(file, fileOffsetOf(*stubBinderWord_), 0);
  if (stubHelper_ != nullptr) std::fill_n(file.begin() + fileOffsetOf(stubHelper_->address), stubHelper_->size, kInt3);

  // The stub binder's name goes from the strings unless another name ends inside it.
  std::vector<uint8_t> strings(image_.Bytes(tables_.strings).begin(), image_.Bytes(tables_.strings).end());
  strings.resize(RoundUp(static_cast<uint32_t>(strings.size()), 4), 0);
  std::vector<macho::SymbolEntry> entries;
  for (const macho::Symbol& symbol : symbols_) entries.push_back(symbol.entry);
  if (stubBinderWord_) {
    const bool shared = std::any_of(entries.begin(), entries.end(), [&](const macho::SymbolEntry& entry) {
      return entry.nameOffset >= stubBinderName_ && entry.nameOffset <= stubBinderName_ + kStubBinder.size();
    });
    if (!shared) std::fill_n(strings.begin() + stubBinderName_, kStubBinder.size(), 0);
  }

  const std::vector<macho::RelocationEntry> relocations = LocalRelocations();
  std::vector<uint8_t> tables;
  std::vector<uint32_t> offsets;
  for (const std::span<const uint8_t> blob :
       {BytesOf(relocations), LinkEditData(image_, macho::kCommandFunctionStarts), LinkEditData(image_, macho::kCommandDataInCode),
        BytesOf(entries), BytesOf(indirect_), std::span<const uint8_t>(strings)}) {
    tables.resize(RoundUp(static_cast<uint32_t>(tables.size()), 8), 0);
    offsets.push_back(linkEdit.fileOffset + static_cast<uint32_t>(tables.size()));
    tables.insert(tables.end(), blob.begin(), blob.end());
  }

  const std::vector<uint8_t> commands =
      CommandsFor(file, offsets, static_cast<uint32_t>(tables.size()), static_cast<uint32_t>(relocations.size()));
  const macho::Segment& text = segments.front();
  uint32_t firstSectionOffset = text.fileSize;
  for (const macho::Section& section : text.sections) {
    firstSectionOffset = std::min(firstSectionOffset, text.fileOffset + (section.address - text.address));
  }
  const uint32_t oldCommandsEnd = sizeof(macho::MachHeader) + ReadWord(file, offsetof(macho::MachHeader, commandsSize));
  if (sizeof(macho::MachHeader) + commands.size() > firstSectionOffset) throw FormatError("the load commands do not fit before __text");
  std::fill(file.begin() + sizeof(macho::MachHeader), file.begin() + oldCommandsEnd, 0);
  std::copy(commands.begin(), commands.end(), file.begin() + sizeof(macho::MachHeader));
  WriteWord(file, offsetof(macho::MachHeader, commandCount), ReadWord(file, offsetof(macho::MachHeader, commandCount)) -
                                                                 (image_.HasDyldInfo() ? 1 : 0) + 1);
  WriteWord(file, offsetof(macho::MachHeader, commandsSize), static_cast<uint32_t>(commands.size()));

  file.insert(file.end(), tables.begin(), tables.end());
  StampUuid(file, sizeof(macho::MachHeader) + commands.size() - sizeof(macho::UuidCommand) + offsetof(macho::UuidCommand, uuid));
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: to-classic-form INPUT OUTPUT\n");
    return 2;
  }
  try {
    const std::vector<uint8_t> input = macho::ReadFile(argv[1]);
    const macho::Image image(input);
    const std::vector<uint8_t> output = Conversion(image).Write();
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    file.close();
    if (!file || chmod(argv[2], 0755) != 0) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    fprintf(stderr, "to-classic-form: %s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
