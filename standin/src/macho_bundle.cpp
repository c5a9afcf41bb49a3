/*
 * Maps a 32-bit Mach-O bundle into this process and makes it callable without the platform's own
 * loader. Load takes the steps in a fixed order: it turns away unhandled sections, copies the
 * segments into writable memory, slides the pointers, binds the imports, notes the exports and
 * only then sets the final protections. Map sets base_ and preferred_, from which the later steps
 * work out where a linked address now lies. Imports are bound to checked entries, which report
 * calls made with a misaligned stack. Input that is malformed or not handled ends in an exception.
 */
#include "standin/macho_bundle.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "alignment_checked_entries.h"
#include "macho/format.h"
#include "macho/image.h"

// The stand-in's NewPtr (services.cpp), which CoreServices provides on the host.
extern "C" void* NewPtr(int32_t byteCount);

namespace standin {

namespace {

using macho::FormatError;
using macho::Hex;

// These two are compared with the library names the bundle records; no file is opened at either
// path.
constexpr std::string_view kLibSystem = "/usr/lib/libSystem.B.dylib";
constexpr std::string_view kCoreServices =
    "/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices";

uint32_t AddressWord(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
// Works in 64 bits, so that a size just under 4 GB rounds up instead of wrapping to zero.
uint64_t RoundUpToPage(uint64_t size) {
  return (size + macho::kPageSize - 1) / macho::kPageSize * macho::kPageSize;
}

// Copies through memcpy because a word inside an instruction may be unaligned. The sum wraps
// modulo 2^32, which makes a move downwards work too: from 0x5000 to 0x3000 the amount is
// 0xFFFFE000.
void AddToWord(uint8_t* at, uint32_t amount) {
  uint32_t word;
  memcpy(&word, at, sizeof word);
  word += amount;
  memcpy(at, &word, sizeof word);
}

// A list of what is accepted, so a type unknown to it is refused rather than loaded half-prepared.
bool IsHandledSectionType(uint32_t type) {
  switch (type) {
    case macho::kSectionRegular:
    case macho::kSectionZeroFill:
    case macho::kSectionCStringLiterals:
    case macho::kSection4ByteLiterals:
    case macho::kSection8ByteLiterals:
    case macho::kSection16ByteLiterals:
    case macho::kSectionLiteralPointers:
    case macho::kSectionNonLazySymbolPointers:
    case macho::kSectionSymbolStubs:
      return true;
    default:
      return false;  // initializers and terminators among them: the stand-in runs no code at load
  }
}

// Runs before anything is mapped, and goes through all sections so that the later steps need not
// meet a kind they do not treat.
void RefuseUnhandledSections(const macho::Image& image) {
  for (const macho::Segment& segment : image.Segments()) {
    for (const macho::Section& section : segment.sections) {
      const std::string where = "section " + segment.name + "," + section.name;
      // Tested ahead of the general check, which would refuse this type as well, but with a less
      // telling message.
      if (section.Type() == macho::kSectionLazySymbolPointers) {
        // 10.4's loader binds a lazy pointer only through a stub helper of
        // its own, which no linker of this tree writes.
        throw FormatError(where + " holds lazy symbol pointers, which are not handled");
      }
      if (!IsHandledSectionType(section.Type())) {
        throw FormatError(where + " is of type " + std::to_string(section.Type()) +
                          ", which is not handled");
      }
      // Such stubs would need their instructions rewritten at load, whereas Bind fills in pointers
      // only.
      if (section.Type() == macho::kSectionSymbolStubs &&
          (section.flags & macho::kSectionAttributeSelfModifyingCode) != 0) {
        throw FormatError(where + " is a jump table, which is not handled");
      }
    }
  }
}

const macho::Section* SectionAt(const macho::Segment& segment, uint32_t offset) {
  for (const macho::Section& section : segment.sections) {
    const uint32_t start = section.address - segment.address;
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow. A section starting at 0x100 with 0x20 bytes covers 0x100 to 0x11F.
    if (offset >= start && offset - start < section.size) return &section;
  }
  return nullptr;
}

}  // namespace

// Takes in 64-bit, byte-swapped and universal files too, so that LoadedPlugin sends them to
// MachOBundle and not to dlopen.
bool IsMachOMagic(uint32_t magic) {
  return magic == macho::kMagic32 || magic == macho::kMagic64 ||
         magic == macho::kMagic32OtherOrder || magic == macho::kMagic64OtherOrder ||
         magic == macho::kMagicUniversal;
}

bool HasMachOMagic(const std::string& path) {
  // Stays zero, which is no magic, when the file cannot be opened.
  uint32_t magic = 0;
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&magic), sizeof magic);
  return IsMachOMagic(magic);
}

// As a member's destructor this also runs when the bundle's constructor throws, so a load that
// fails after Map leaves no mapping behind.
MachOBundle::Mapping::~Mapping() {
  if (region != nullptr) munmap(region, size);
}

// The checked entries are made before Load runs, because Bind already asks for them.
MachOBundle::MachOBundle(std::span<const uint8_t> file, const std::string& name,
                         MisuseReport reportMisuse)
    : name_(name),
      checkedEntries_(std::make_unique<AlignmentCheckedEntries>(
          [report = std::move(reportMisuse)](const std::string& callee) {
            report("the bundle called " + callee +
                   " with its arguments at an address not aligned to 16 bytes");
          })) {
  try {
    Load(macho::Image(file));
  } catch (const std::runtime_error& error) {
    // Puts the bundle's name before the message. Exceptions that are not std::runtime_error pass
    // through unchanged.
    throw std::runtime_error("Mach-O bundle " + name + ": " + error.what());
  }
}

// The bytes read live only until the delegated constructor returns, which is enough because Map
// copies the segments out of them.
MachOBundle::MachOBundle(const std::string& path, MisuseReport reportMisuse)
    : MachOBundle(macho::ReadFile(path), path, std::move(reportMisuse)) {}

// Defined here because destroying the unique_ptr needs AlignmentCheckedEntries as a complete type.
MachOBundle::~MachOBundle() = default;

void MachOBundle::Load(const macho::Image& image) {
  RefuseUnhandledSections(image);
  Map(image);
  Rebase(image);
  Bind(image);
  FindExports(image);
  // Has to be last: Rebase and Bind write into segments that may become read-only here.
  Protect(image);
}

void MachOBundle::Map(const macho::Image& image) {
  preferred_ = image.PreferredAddress();
  const uint64_t bundleSize = RoundUpToPage(image.MappedSize());
  // One page more than the bundle needs, so that it can start a page later
  // should the system offer the very address it was linked for.
  const uint64_t size = bundleSize + macho::kPageSize;
  // Tested before the call to mmap, where a 32-bit size_t would silently cut a larger value short.
  if (size > UINT32_MAX)
    throw FormatError("spans " + std::to_string(bundleSize) +
                      " bytes, more than an address space holds");
  void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED)
    throw std::runtime_error("cannot map " + std::to_string(size) + " bytes");
  mapping_.region = static_cast<uint8_t*>(region);
  mapping_.size = size;
  // The slide is thus never zero, a case in which a pointer lacking its relocation would be right
  // by chance.
  base_ = mapping_.region + (AddressWord(mapping_.region) == preferred_ ? macho::kPageSize : 0);
  for (const macho::Segment& segment : image.Segments()) {
    // Memory beyond the file's bytes needs no clearing, since an anonymous mapping starts out as
    // zeros.
    if (segment.fileSize != 0) {
      memcpy(AddressOf(segment, 0), image.File().data() + segment.fileOffset, segment.fileSize);
    }
  }
}

// Turns a linked position into a mapped one. With preferred_ 0x1000 and base_ 0x8000, offset 4 of
// a segment linked at 0x3000 is at 0xA004.
uint8_t* MachOBundle::AddressOf(const macho::Segment& segment, uint32_t offset) const {
  return base_ + (segment.address - preferred_) + offset;
}

uint32_t MachOBundle::Slide() const { return AddressWord(base_) - preferred_; }

void MachOBundle::SlideWord(const macho::Segment& segment, uint32_t offset, bool inInstruction) {
  // All pages are still writable at this point, so this test, not the memory, is what stops the
  // write. It asks for the maximum protection, as a segment that merely starts read-only can be
  // made writable for a while.
  if ((segment.maxProtection & macho::kProtectionWrite) == 0) {
    throw FormatError("rebases segment " + segment.name + ", which may never be written");
  }
  if (inInstruction) {
    // The platform's linker marks each section with rebased instructions, so
    // that the dynamic linker knows to make the segment writable meanwhile.
    const macho::Section* section = SectionAt(segment, offset);
    if (section == nullptr || (section->flags & macho::kSectionAttributeLocalRelocations) == 0) {
      throw FormatError("rebases an instruction in " + segment.name +
                        " outside any section marked S_ATTR_LOC_RELOC");
    }
  }
  AddToWord(AddressOf(segment, offset), Slide());
}

// A local relocation's address counts from the first segment's, as the
// loader counts it for a bundle that is not split-segment.
void MachOBundle::Rebase(const macho::Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  if (tables.externalRelocations.size != 0)
    throw FormatError("has external relocations, which are not handled");
  const auto& segments = image.Segments();
  for (const macho::RelocationEntry& relocation :
       macho::ReadRelocations(image, tables.localRelocations)) {
    // Unsigned, so that the scattered flag in the top bit can be tested and the rest used as a
    // plain offset.
    const auto address = static_cast<uint32_t>(relocation.address);
    if ((address & macho::kRelocationScattered) != 0)
      throw FormatError("has a scattered local relocation, which is not handled");
    const uint32_t section = macho::RelocationSymbolNumber(relocation.packed);
    if (section == macho::kRelocationAbsolute) continue;  // needs no slide
    if (macho::RelocationType(relocation.packed) != macho::kRelocationGenericVanilla ||
        macho::RelocationLength(relocation.packed) != macho::kRelocationLength4 ||
        macho::RelocationPcRelative(relocation.packed) ||
        macho::RelocationExternal(relocation.packed)) {
      throw FormatError("the local relocation at " + Hex(address) +
                        " is not a 4-byte GENERIC_RELOC_VANILLA");
    }
    // The number is only checked to exist. The bundle moves as a whole, so the amount to add is
    // the same whichever section the word refers to.
    if (image.NumberedSection(section) == nullptr) {
      throw FormatError("the local relocation at " + Hex(address) + " names section " +
                        std::to_string(section) + ", which the bundle does not have");
    }
    // Summed in 64 bits: 0x90000000 plus 0x7FFFFFFC would wrap to 0x0FFFFFFC in 32 and could seem
    // to lie inside a segment.
    const uint64_t at = uint64_t{segments.front().address} + address;
    const auto segment =
        std::find_if(segments.begin(), segments.end(), [&](const macho::Segment& each) {
          // The whole word has to fit: in a segment of 0x1000 bytes, offset 0xFFC is the last one
          // accepted.
          return at >= each.address &&
                 at + macho::kPointerSize <= uint64_t{each.address} + each.memorySize;
        });
    if (segment == segments.end())
      throw FormatError("the local relocation at " + Hex(address) + " lies outside the bundle");
    // A word in a segment that starts without write permission is taken for part of an
    // instruction, which makes SlideWord look for the section's mark.
    SlideWord(*segment, static_cast<uint32_t>(at - segment->address),
              (segment->initialProtection & macho::kProtectionWrite) == 0);
  }
}

uint32_t MachOBundle::Resolve(const macho::Image& image, const std::string& symbol,
                              int32_t ordinal) {
  // RTLD_NOLOAD yields the C library already in the process and never brings in another. The
  // handle is fetched once, on the first call.
  static void* const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  const auto& libraries = image.Libraries();
  if (ordinal <= 0 || static_cast<size_t>(ordinal) > libraries.size()) {
    throw FormatError("binds " + symbol + " through library ordinal " + std::to_string(ordinal) +
                      " (itself, the main program, a flat lookup or none), which is not handled");
  }
  // Ordinals count from 1, so ordinal 2 is libraries[1].
  const std::string& library = libraries[static_cast<size_t>(ordinal) - 1];
  void* target = nullptr;
  // Drops the underscore, so "_malloc" is looked up as "malloc". Asking libc itself first keeps a
  // symbol that only some other library of this process has from being accepted as a C library
  // function.
  if (library == kLibSystem && symbol.size() > 1 && symbol[0] == '_' &&
      dlsym(libc, symbol.c_str() + 1) != nullptr) {
    // A C library function, bound as this process binds it (through its
    // sanitizers' interceptors, when it has them).
    target = dlsym(RTLD_DEFAULT, symbol.c_str() + 1);
  } else if (library == kCoreServices && symbol == "_NewPtr") {
    target = reinterpret_cast<void*>(&NewPtr);
  }
  if (target == nullptr)
    throw FormatError("imports " + symbol + " from " + library +
                      ", which the stand-in cannot bind");
  // The bundle receives the checked entry's address, not the function's own, so its calls pass the
  // alignment check on their way.
  return AddressWord(CheckedEntryFor(target, symbol));
}

// Every pointer of the symbol-pointer sections, each named by its entry of
// the indirect symbol table: an import, or a pointer that is slid or left.
void MachOBundle::Bind(const macho::Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  const std::vector<uint32_t> indirect = macho::ReadIndirectSymbols(image);
  for (const macho::Segment& segment : image.Segments()) {
    for (const macho::Section& section : segment.sections) {
      if (section.Type() != macho::kSectionNonLazySymbolPointers) continue;
      const std::string where = "section " + segment.name + "," + section.name;
      // The sum is formed in 64 bits so that a huge indirectIndex cannot wrap past the test and
      // send the loop beyond the table.
      if (section.size % macho::kPointerSize != 0 ||
          uint64_t{section.indirectIndex} + section.size / macho::kPointerSize > indirect.size()) {
        throw FormatError(where +
                          " has more pointers than the indirect symbol table has entries for");
      }
      for (uint32_t i = 0; i < section.size / macho::kPointerSize; ++i) {
        const uint32_t offset = section.address - segment.address + i * macho::kPointerSize;
        // Pointers and table entries run in step: with indirectIndex 5, the third pointer, 8 bytes
        // into the section, belongs to entry 7.
        const uint32_t index = indirect[section.indirectIndex + i];
        // Tested before the comparison below, so an entry marked both local and absolute is left
        // as it is.
        if ((index & macho::kIndirectSymbolAbsolute) != 0) continue;
        if (index == macho::kIndirectSymbolLocal) {
          // A pointer to something within the bundle already holds its linked address and needs
          // only the slide.
          AddToWord(AddressOf(segment, offset), Slide());
          continue;
        }
        // The range tests come first, so symbols[index] is read only for a number among the
        // undefined symbols. Subtracting instead of adding keeps the comparison from overflowing.
        if (index < tables.undefinedIndex ||
            index - tables.undefinedIndex >= tables.undefinedCount ||
            !symbols[index].IsUndefined()) {
          throw FormatError(where + " names symbol " + std::to_string(index) +
                            ", which is not an import");
        }
        const macho::Symbol& symbol = symbols[index];
        const uint32_t target =
            Resolve(image, symbol.name,
                    static_cast<int32_t>(macho::LibraryOrdinal(symbol.entry.description)));
        // Replaces the word, where a local pointer is added to: the target is already an address
        // in this process.
        memcpy(AddressOf(segment, offset), &target, sizeof target);
      }
    }
  }
}

// The symbol table's defined external symbols, each checked to lie in the
// section it names.
void MachOBundle::FindExports(const macho::Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  for (uint32_t i = tables.definedIndex; i < tables.definedIndex + tables.definedCount; ++i) {
    const macho::Symbol& symbol = symbols[i];
    if (!symbol.IsDefinedInSection() || (symbol.entry.type & macho::kSymbolExternal) == 0) continue;
    const macho::Section* section = image.NumberedSection(symbol.entry.section);
    // A value below the section's start fails too, since the unsigned difference wraps: 0xFF0 in a
    // section at 0x1000 gives 0xFFFFFFF0.
    if (section == nullptr || symbol.entry.value - section->address >= section->size) {
      throw FormatError("export " + symbol.name + " lies outside the section it names");
    }
    // Kept relative to the preferred address, and Export adds base_: linked at 0x3010 with
    // preferred_ 0x1000, a symbol is stored as 0x2010.
    exports_[symbol.name] = symbol.entry.value - preferred_;
  }
}

void MachOBundle::Protect(const macho::Image& image) {
  for (const macho::Segment& segment : image.Segments()) {
    const uint32_t protection = segment.initialProtection;
    const int flags = ((protection & macho::kProtectionRead) != 0 ? PROT_READ : 0) |
                      ((protection & macho::kProtectionWrite) != 0 ? PROT_WRITE : 0) |
                      ((protection & macho::kProtectionExecute) != 0 ? PROT_EXEC : 0);
    // An empty segment has no pages to protect. For the others the size is rounded up, because
    // protections apply to whole pages.
    if (segment.memorySize != 0 &&
        mprotect(AddressOf(segment, 0), static_cast<size_t>(RoundUpToPage(segment.memorySize)),
                 flags) != 0) {
      throw std::runtime_error("cannot protect segment " + segment.name);
    }
  }
}

// Takes the name as the symbol table spells it, underscore included, and returns null for one that
// is not exported. The address is valid only while the bundle exists.
void* MachOBundle::Export(std::string_view symbol) const {
  const auto found = exports_.find(symbol);
  return found != exports_.end() ? base_ + found->second : nullptr;
}

// Serves more than the imports: LoadedPlugin also sends the service resolver through here before
// handing it to the plugin.
void* MachOBundle::CheckedEntryFor(void* target, std::string_view callee) {
  return checkedEntries_->EntryFor(target, callee);
}

void* MachOBundle::FindCheckedEntry(std::string_view callee) const {
  return checkedEntries_->Find(callee);
}

}  // namespace standin
