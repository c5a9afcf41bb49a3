// The writer's second step: where everything goes. Sections are ordered as
// the platform's linker orders them for a bundle: in __TEXT, __text, any
// other code, the stubs, then the rest in the order the object has them; in
// __DATA, the symbol pointers, the rest in the object's order, zero-fill
// last. Literal sections are merged into __TEXT,__const, each object
// section kept whole at its own alignment, so that nothing inside one moves
// against anything else inside it.
#include <algorithm>
#include <numeric>

#include "writer.h"

namespace macho::writer {

namespace {

constexpr uint32_t kStubSize = 6;  // jmp *pointer
constexpr uint32_t kCodeAttributes =
    kSectionAttributePureInstructions | kSectionAttributeSomeInstructions;
// ld64 leaves at least this much after the load commands, room for a
// code signature's command to be added later.
constexpr uint32_t kMinimumHeaderPadding = 32;

uint64_t AlignUp(uint64_t value, uint32_t log2) {
  return (value + (uint64_t{1} << log2) - 1) & ~((uint64_t{1} << log2) - 1);
}
uint32_t PageAlign(uint64_t value) { return static_cast<uint32_t>(AlignUp(value, 12)); }

bool IsLiteral(uint32_t type) {
  return type == kSection4ByteLiterals || type == kSection8ByteLiterals ||
         type == kSection16ByteLiterals;
}

// The output section an object section goes to: its own name, but for
// literals, which the platform's linker merges into __const.
std::string OutputName(const ObjectSection& section) {
  return IsLiteral(section.Type()) ? "__const" : section.name;
}

// Its type and attributes there: literals become plain constants.
uint32_t OutputFlags(const ObjectSection& section) {
  if (IsLiteral(section.Type())) return kSectionRegular;
  return section.Type() | (section.HoldsCode() ? kCodeAttributes : 0);
}

// The index of the output section an object section goes to, or the count
// of them when there is none yet.
size_t OutputIndex(const std::vector<OutputSection>& sections, const ObjectSection& section) {
  const std::string name = OutputName(section);
  const auto found = std::find_if(sections.begin(), sections.end(), [&](const OutputSection& each) {
    return each.segment == section.segmentName && each.name == name;
  });
  return static_cast<size_t>(found - sections.begin());
}

OutputSection NewSection(std::string segment, std::string name, uint32_t flags) {
  OutputSection section;
  section.segment = std::move(segment);
  section.name = std::move(name);
  section.flags = flags;
  return section;
}

// The rank of a section in its segment, before the first-seen order.
int Rank(const OutputSection& section) {
  if (section.segment == "__TEXT") {
    if (section.name == "__text") return 0;
    if ((section.flags & kSectionTypeMask) == kSectionSymbolStubs) return 2;
    return (section.flags & kCodeAttributes) != 0 ? 1 : 3;
  }
  if ((section.flags & kSectionTypeMask) == kSectionNonLazySymbolPointers) return 0;
  return section.IsZeroFill() ? 2 : 1;
}

}  // namespace

void Writer::LayOut() {
  CreateOutputSections();
  PlaceObjectSections();
  CreateStubsAndPointers();
  CreateLoadCommands();
  AssignAddresses();
  BuildSymbolTable();
}

// One output section for each name the object's sections go to, the
// literals' being __TEXT,__const, plus the stubs and their pointers; then
// sorted into their final order and numbered.
void Writer::CreateOutputSections() {
  for (const ObjectSection& section : object_.Sections()) {
    const size_t index = OutputIndex(sections_, section);
    if (index == sections_.size()) {
      sections_.push_back(
          NewSection(section.segmentName, OutputName(section), OutputFlags(section)));
    } else if (sections_[index].flags != OutputFlags(section)) {
      // Sections that go to one output section are laid out as one, so they
      // must be of one kind: a zero-fill one has no bytes to hold another's.
      throw FormatError("section " + section.segmentName + "," + section.name +
                        " is not of the type and attributes of the section before it that goes "
                        "to " +
                        section.segmentName + "," + OutputName(section) + ", which is not handled");
    }
  }
  if (std::any_of(imports_.begin(), imports_.end(),
                  [](const Import& each) { return each.called; })) {
    // The stubs' operands are absolute addresses that slide: the loader makes
    // __TEXT writable meanwhile for a section marked S_ATTR_LOC_RELOC.
    OutputSection stubs =
        NewSection("__TEXT", "__symbol_stub",
                   kSectionSymbolStubs | kCodeAttributes | kSectionAttributeLocalRelocations);
    stubs.alignment = 1;
    stubs.reserved2 = kStubSize;
    sections_.push_back(std::move(stubs));
    OutputSection pointers = NewSection("__DATA", "__nl_symbol_ptr", kSectionNonLazySymbolPointers);
    pointers.alignment = 2;
    sections_.push_back(std::move(pointers));
  }
  std::stable_sort(sections_.begin(), sections_.end(),
                   [](const OutputSection& a, const OutputSection& b) {
                     if (a.segment != b.segment) return a.segment == "__TEXT";
                     return Rank(a) < Rank(b);
                   });
  for (size_t i = 0; i < sections_.size(); ++i) {
    sections_[i].number = static_cast<uint32_t>(i + 1);
    if (sections_[i].name == "__symbol_stub") stubSection_ = i;
    if (sections_[i].name == "__nl_symbol_ptr") pointerSection_ = i;
  }
  for (const char* name : {"__TEXT", "__DATA"}) {
    OutputSegment segment;
    segment.name = name;
    for (size_t i = 0; i < sections_.size(); ++i) {
      if (sections_[i].segment == name) segment.sections.push_back(i);
    }
    if (!segment.sections.empty()) segments_.push_back(std::move(segment));
  }
  segments_.emplace_back().name = "__LINKEDIT";
}

// Each object section, in the object's order, at the next offset its
// alignment allows; the gaps are zero. CreateOutputSections made the output
// section of each.
void Writer::PlaceObjectSections() {
  for (const ObjectSection& section : object_.Sections()) {
    const size_t index = OutputIndex(sections_, section);
    OutputSection& output = sections_[index];
    if (section.alignment > 12) {
      throw FormatError("section " + section.segmentName + "," + section.name +
                        " is aligned past a page, which is not handled");
    }
    const uint64_t offset = AlignUp(output.size, section.alignment);
    if (offset + section.size > UINT32_MAX)
      throw FormatError("section " + output.name + " grows past 4 GiB");
    placements_.push_back({index, static_cast<uint32_t>(offset)});
    output.size = static_cast<uint32_t>(offset + section.size);
    output.alignment = std::max(output.alignment, section.alignment);
    if (!output.IsZeroFill()) {
      const auto bytes = object_.Bytes(section);
      output.bytes.resize(output.size);
      std::copy(bytes.begin(), bytes.end(), output.bytes.begin() + static_cast<ptrdiff_t>(offset));
    }
  }
}

// A stub and a pointer for each import called, in the order of their names.
void Writer::CreateStubsAndPointers() {
  for (size_t i = 0; i < imports_.size(); ++i) {
    if (!imports_[i].called) continue;
    imports_[i].stub = static_cast<uint32_t>(stubs_.size());
    stubs_.push_back(i);
  }
  if (stubs_.empty()) return;
  const auto count = static_cast<uint32_t>(stubs_.size());
  OutputSection& stubs = sections_[stubSection_];
  stubs.size = count * kStubSize;
  stubs.bytes.assign(stubs.size, 0);
  stubs.reserved1 = 0;  // their entries come first in the indirect symbol table
  OutputSection& pointers = sections_[pointerSection_];
  pointers.size = count * kPointerSize;
  pointers.bytes.assign(pointers.size, 0);  // bound at load
  pointers.reserved1 = count;
}

void Writer::CreateLoadCommands() {
  for (size_t i = 0; i < segments_.size(); ++i) {
    loadCommands_.push_back(
        SegmentLoadCommand(i, static_cast<uint32_t>(segments_[i].sections.size())));
  }
  loadCommands_.push_back(SymbolTableLoadCommand());
  loadCommands_.push_back(DynamicSymbolTableLoadCommand());
  uuidCommandOffset_ = HeaderSize();
  loadCommands_.push_back(UuidLoadCommand());
  for (const Library& library : options_.libraries)
    loadCommands_.push_back(DylibLoadCommand(library.installName));
}

uint32_t Writer::HeaderSize() const {
  return std::accumulate(loadCommands_.begin(), loadCommands_.end(), uint32_t{sizeof(MachHeader)},
                         [](uint32_t sum, const auto& command) { return sum + command->Size(); });
}

// As the platform's linker finds it: __TEXT laid out backwards from the end
// of a page, whatever is left before the first section going to the header.
uint32_t Writer::HeaderPadding() const {
  uint64_t address = 0;
  for (auto it = segments_.front().sections.rbegin(); it != segments_.front().sections.rend();
       ++it) {
    address -= sections_[*it].size;
    address &= ~((uint64_t{1} << sections_[*it].alignment) - 1);
  }
  address -= HeaderSize();
  uint32_t padding = static_cast<uint32_t>(address % kPageSize);
  if (padding < kMinimumHeaderPadding) padding += kPageSize;
  return padding;
}

// Segments follow one another from address 0, each on a page; a section's
// file offset is its address's offset in its segment, but zero-fill takes
// no file bytes.
void Writer::AssignAddresses() {
  uint64_t address = 0;
  for (OutputSegment& segment : segments_) {
    if (segment.name == "__LINKEDIT") break;
    segment.address = static_cast<uint32_t>(address);
    segment.fileOffset = static_cast<uint32_t>(address);
    if (segment.name == "__TEXT") address += HeaderSize() + HeaderPadding();
    uint64_t fileEnd = address;
    for (size_t index : segment.sections) {
      OutputSection& section = sections_[index];
      address = AlignUp(address, section.alignment);
      section.address = static_cast<uint32_t>(address);
      section.fileOffset = section.IsZeroFill() ? 0 : section.address;
      address += section.size;
      if (!section.IsZeroFill()) fileEnd = address;
    }
    if (address > UINT32_MAX - kPageSize) throw FormatError("the image grows past 4 GiB");
    segment.memorySize = PageAlign(address - segment.address);
    segment.fileSize = PageAlign(fileEnd - segment.address);
    address = segment.address + uint64_t{segment.memorySize};
  }
  for (OutputSegment& segment : segments_) {
    segment.maxProtection = kProtectionRead | kProtectionWrite | kProtectionExecute;
    segment.initialProtection = segment.name == "__TEXT"   ? kProtectionRead | kProtectionExecute
                                : segment.name == "__DATA" ? kProtectionRead | kProtectionWrite
                                                           : kProtectionRead;
  }
  OutputSegment& linkEdit = segments_.back();
  const OutputSegment& last = segments_[segments_.size() - 2];
  linkEdit.address = last.address + last.memorySize;
  linkEdit.fileOffset = last.fileOffset + last.fileSize;
}

// Locals in the order of their addresses, then the exported symbol, then
// the imports by name, each naming its library. The strings start with " "
// and an empty one, so that no name is at offset 0, and end padded to a word.
void Writer::BuildSymbolTable() {
  std::stable_sort(localSymbols_.begin(), localSymbols_.end(),
                   [&](const Symbol* a, const Symbol* b) {
                     return ImageAddress(a->entry.section - 1u, a->entry.value) <
                            ImageAddress(b->entry.section - 1u, b->entry.value);
                   });
  strings_ = {' ', '\0'};
  const auto name = [&](const std::string& text) {
    const auto offset = static_cast<uint32_t>(strings_.size());
    strings_.insert(strings_.end(), text.begin(), text.end());
    strings_.push_back('\0');
    return offset;
  };
  const auto defined = [&](const Symbol* symbol, uint8_t type) {
    const uint32_t section = symbol->entry.section - 1u;
    symbolEntries_.push_back({name(symbol->name), type,
                              static_cast<uint8_t>(sections_[placements_[section].output].number),
                              0, ImageAddress(section, symbol->entry.value)});
  };
  for (const Symbol* symbol : localSymbols_) {
    defined(symbol, kSymbolInSection | (symbol->entry.type & kSymbolPrivateExternal));
  }
  defined(exported_, kSymbolInSection | kSymbolExternal);
  for (Import& import : imports_) {
    import.symbolIndex = static_cast<uint32_t>(symbolEntries_.size());
    symbolEntries_.push_back({name(import.name), kSymbolUndefined | kSymbolExternal, 0,
                              static_cast<uint16_t>(import.libraryOrdinal << 8), 0});
  }
  strings_.resize(AlignUp(strings_.size(), 2), '\0');
}

// Once the relocations are made: __LINKEDIT's tables in the platform linker's order, each where the
// one before it ends (all are whole words), the strings at the end of the file.
void Writer::LayOutLinkEdit() {
  uint32_t offset = segments_.back().fileOffset;
  const auto next = [&](uint64_t size) {
    const TableRange range{offset, static_cast<uint32_t>(size)};
    offset += range.size;
    return range;
  };
  localRelocationTable_ = next(localRelocations_.size() * sizeof(RelocationEntry));
  symbolTable_ = next(symbolEntries_.size() * sizeof(SymbolEntry));
  indirectSymbolTable_ = next(stubs_.size() * 2 * sizeof(uint32_t));
  stringTable_ = next(strings_.size());
  OutputSegment& linkEdit = segments_.back();
  fileSize_ = offset;
  linkEdit.fileSize = fileSize_ - linkEdit.fileOffset;
  linkEdit.memorySize = PageAlign(linkEdit.fileSize);
}

uint32_t Writer::ImageAddress(uint32_t objectSection, uint32_t address) const {
  const Placement& place = placements_[objectSection];
  return sections_[place.output].address + place.offset +
         (address - object_.Sections()[objectSection].address);
}

}  // namespace macho::writer
