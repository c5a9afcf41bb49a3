#include "macho_bundle.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

// The stand-in's NewPtr (services.cpp), which CoreServices provides on the host.
extern "C" void* NewPtr(int32_t byteCount);

namespace standin {

namespace {

using macho::FormatError;

constexpr std::string_view kLibSystem = "/usr/lib/libSystem.B.dylib";
constexpr std::string_view kCoreServices = "/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices";

// The bundles alive, for the stub binder to find the one a stub helper belongs to.
std::vector<MachOBundle*>& LoadedBundles() {
  static std::vector<MachOBundle*> bundles;
  return bundles;
}

std::string Hex(uint32_t value) {
  char text[11];
  snprintf(text, sizeof text, "0x%x", value);
  return text;
}

uint32_t AddressWord(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }
uint32_t RoundUpToPage(uint32_t size) { return (size + macho::kPageSize - 1) / macho::kPageSize * macho::kPageSize; }

void AddToWord(uint8_t* at, uint32_t amount) {
  uint32_t word;
  memcpy(&word, at, sizeof word);
  word += amount;
  memcpy(at, &word, sizeof word);
}

// The loaders of 10.4 and 10.5 know no load command that carries LC_REQ_DYLD
// among those the image reader accepts: LC_DYLD_INFO_ONLY came with 10.6.
void RefuseWhatClassicLoadersDoNotKnow(const macho::Image& image) {
  for (const macho::LoadCommand& command : image.Commands()) {
    if ((command.command & macho::kCommandRequiredByDyld) != 0) {
      throw FormatError("needs load command " + Hex(command.command) + ", which a loader of the classic form does not know");
    }
  }
}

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
    case macho::kSectionLazySymbolPointers:
    case macho::kSectionSymbolStubs:
      return true;
    default:
      return false;  // initializers and terminators among them: the stand-in runs no code at load
  }
}

const macho::Section* SectionAt(const macho::Segment& segment, uint32_t offset) {
  for (const macho::Section& section : segment.sections) {
    const uint32_t start = section.address - segment.address;
    if (offset >= start && offset - start < section.size) return &section;
  }
  return nullptr;
}

}  // namespace

}  // namespace standin

// The dyld_stub_binder the bundle's stub helper jumps to on the first call
// through a stub: it finds the bundle's lazy pointer by the lazy-bind offset
// the helper pushed, binds it and goes on to its target as if the call had
// gone there directly.
extern "C" __attribute__((visibility("hidden"))) uint32_t zkt_BindLazyPointer(uint32_t imageCache,
                                                                              uint32_t lazyBindOffset,
                                                                              uint32_t callerArguments) noexcept {
  for (standin::MachOBundle* bundle : standin::LoadedBundles()) {
    if (bundle->Contains(imageCache)) return bundle->BindLazyPointer(lazyBindOffset, callerArguments);
  }
  fprintf(stderr, "stand-in: a stub helper pushed 0x%x, in no loaded bundle: an address left unrebased\n",
          imageCache);
  abort();
}

extern "C" void zkt_dyld_stub_binder();
// On entry: the image's cache word pushed by the helper's head, the lazy-bind
// offset pushed by the stub's helper entry, the return address of the call
// into the stub, then the call's arguments. Registers the call may carry are
// kept; zkt_BindLazyPointer is called with the stack aligned to 16 bytes.
// The target's address replaces the offset, the cache word is dropped, and
// `ret` goes to the target with the call's return address on top.
asm(R"(
    .text
    .globl zkt_dyld_stub_binder
    .hidden zkt_dyld_stub_binder
    .type zkt_dyld_stub_binder, @function
zkt_dyld_stub_binder:
    pushl %ebp
    movl %esp, %ebp
    pushl %eax
    pushl %ecx
    pushl %edx
    andl $-16, %esp
    subl $16, %esp
    movl 4(%ebp), %eax
    movl %eax, 0(%esp)
    movl 8(%ebp), %eax
    movl %eax, 4(%esp)
    leal 16(%ebp), %eax
    movl %eax, 8(%esp)
    call zkt_BindLazyPointer
    movl %eax, 8(%ebp)
    movl -4(%ebp), %eax
    movl -8(%ebp), %ecx
    movl -12(%ebp), %edx
    movl %ebp, %esp
    popl %ebp
    addl $4, %esp
    ret
    .size zkt_dyld_stub_binder, .-zkt_dyld_stub_binder
)");

namespace standin {

bool HasMachOMagic(const std::string& path) {
  uint32_t magic = 0;
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&magic), sizeof magic);
  switch (magic) {
    case 0xFEEDFACE: case 0xCEFAEDFE:  // 32-bit, either byte order
    case 0xFEEDFACF: case 0xCFFAEDFE:  // 64-bit
    case 0xCAFEBABE: case 0xBEBAFECA:  // fat
      return true;
    default:
      return false;
  }
}

MachOBundle::Mapping::~Mapping() {
  if (region != nullptr) munmap(region, size);
}

MachOBundle::MachOBundle(const std::string& path, MachOFixups fixups, MisuseReport reportMisuse)
    : path_(path), reportMisuse_(std::move(reportMisuse)) {
  try {
    const std::vector<uint8_t> file = macho::ReadFile(path);
    Load(macho::Image(file), fixups);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("Mach-O bundle " + path + ": " + error.what());
  }
  LoadedBundles().push_back(this);
}

MachOBundle::~MachOBundle() {
  auto& bundles = LoadedBundles();
  bundles.erase(std::find(bundles.begin(), bundles.end(), this));
}

void MachOBundle::Load(const macho::Image& image, MachOFixups fixups) {
  for (const macho::Segment& segment : image.Segments()) {
    for (const macho::Section& section : segment.sections) {
      if (!IsHandledSectionType(section.Type())) {
        throw FormatError("section " + segment.name + "," + section.name + " is of type " +
                          std::to_string(section.Type()) + ", which is not handled");
      }
      if (section.Type() == macho::kSectionSymbolStubs && (section.flags & macho::kSectionAttributeSelfModifyingCode) != 0) {
        throw FormatError("section " + segment.name + "," + section.name + " is a jump table, which is not handled");
      }
    }
  }
  if (fixups == MachOFixups::Classic) RefuseWhatClassicLoadersDoNotKnow(image);
  exportsFromTrie_ = image.HasDyldInfo() && fixups == MachOFixups::AsRecorded;
  if (exportsFromTrie_) {
    if (image.Info().weakBind.size != 0) throw FormatError("has weak binds, which are not handled");
    Map(image);
    Rebase(image);
    Bind(image);
    const auto exports = image.Bytes(image.Info().exports);
    exportTrie_.assign(exports.begin(), exports.end());
  } else {
    if (!image.HasSymbolTables()) throw FormatError("has no LC_SYMTAB and LC_DYSYMTAB, which the classic form needs");
    Map(image);
    RebaseClassic(image);
    BindClassic(image);
    ExportClassic(image);
  }
  Protect(image);
}

void MachOBundle::Map(const macho::Image& image) {
  preferred_ = image.PreferredAddress();
  mappedSize_ = RoundUpToPage(image.MappedSize());
  // One page more than the bundle needs, so that it can start a page later
  // should the system offer the very address it was linked for.
  mapping_.size = mappedSize_ + macho::kPageSize;
  void* region = mmap(nullptr, mapping_.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) throw std::runtime_error("cannot map " + std::to_string(mapping_.size) + " bytes");
  mapping_.region = static_cast<uint8_t*>(region);
  base_ = mapping_.region + (AddressWord(mapping_.region) == preferred_ ? macho::kPageSize : 0);
  for (const macho::Segment& segment : image.Segments()) {
    if (segment.fileSize != 0) {
      memcpy(AddressOf(segment, 0), image.File().data() + segment.fileOffset, segment.fileSize);
    }
  }
}

uint8_t* MachOBundle::AddressOf(const macho::Segment& segment, uint32_t offset) const {
  return base_ + (segment.address - preferred_) + offset;
}

uint32_t MachOBundle::Slide() const { return AddressWord(base_) - preferred_; }

void MachOBundle::SlideWord(const macho::Segment& segment, uint32_t offset, bool inInstruction) {
  if ((segment.maxProtection & macho::kProtectionWrite) == 0) {
    throw FormatError("rebases segment " + segment.name + ", which may never be written");
  }
  if (inInstruction) {
    // The platform's linker marks each section with rebased instructions, so
    // that the dynamic linker knows to make the segment writable meanwhile.
    const macho::Section* section = SectionAt(segment, offset);
    if (section == nullptr || (section->flags & macho::kSectionAttributeLocalRelocations) == 0) {
      throw FormatError("rebases an instruction in " + segment.name + " outside any section marked S_ATTR_LOC_RELOC");
    }
  }
  AddToWord(AddressOf(segment, offset), Slide());
}

void MachOBundle::Rebase(const macho::Image& image) {
  const auto& segments = image.Segments();
  for (const macho::Rebase& rebase : macho::DecodeRebases(image.Bytes(image.Info().rebase), segments)) {
    if (rebase.type != macho::rebase::kTypePointer && rebase.type != macho::rebase::kTypeTextAbsolute32) {
      throw FormatError("rebase type " + std::to_string(rebase.type) + " is not handled");
    }
    SlideWord(segments[rebase.segment], rebase.offset, rebase.type == macho::rebase::kTypeTextAbsolute32);
  }
}

uint32_t MachOBundle::Resolve(const macho::Image& image, const std::string& symbol, int32_t ordinal, bool classic) const {
  static void* const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  const auto& libraries = image.Libraries();
  if (ordinal <= 0 || static_cast<size_t>(ordinal) > libraries.size()) {
    throw FormatError("binds " + symbol + " through library ordinal " + std::to_string(ordinal) +
                      " (itself, the main program, a flat lookup or none), which is not handled");
  }
  const std::string& library = libraries[static_cast<size_t>(ordinal) - 1];
  void* target = nullptr;
  if (library == kLibSystem && symbol == "dyld_stub_binder") {
    // 10.4's and 10.5's libSystem have no dyld_stub_binder.
    if (!classic) target = reinterpret_cast<void*>(&zkt_dyld_stub_binder);
  } else if (library == kLibSystem && symbol.size() > 1 && symbol[0] == '_' && dlsym(libc, symbol.c_str() + 1) != nullptr) {
    // A C library function, bound as this process binds it (through its
    // sanitizers' interceptors, when it has them).
    target = dlsym(RTLD_DEFAULT, symbol.c_str() + 1);
  } else if (library == kCoreServices && symbol == "_NewPtr") {
    target = reinterpret_cast<void*>(&NewPtr);
  }
  if (target == nullptr) throw FormatError("imports " + symbol + " from " + library + ", which the stand-in cannot bind");
  return AddressWord(target);
}

void MachOBundle::Bind(const macho::Image& image) {
  const auto& segments = image.Segments();
  for (const macho::Bind& bind : macho::DecodeBinds(image.Bytes(image.Info().bind), segments, macho::BindStream::Regular)) {
    const uint32_t target = Resolve(image, bind.symbol, bind.libraryOrdinal, false) + static_cast<uint32_t>(bind.addend);
    memcpy(AddressOf(segments[bind.segment], bind.offset), &target, sizeof target);
  }
  for (const macho::Bind& bind : macho::DecodeBinds(image.Bytes(image.Info().lazyBind), segments, macho::BindStream::Lazy)) {
    const uint32_t target = Resolve(image, bind.symbol, bind.libraryOrdinal, false) + static_cast<uint32_t>(bind.addend);
    lazyImports_[bind.streamOffset] = {AddressWord(AddressOf(segments[bind.segment], bind.offset)), target, bind.symbol};
  }
}

// A local relocation's address counts from the first segment's, as the
// loader counts it for a bundle that is not split-segment.
void MachOBundle::RebaseClassic(const macho::Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  if (tables.externalRelocations.size != 0) throw FormatError("has external relocations, which are not handled");
  const auto& segments = image.Segments();
  for (const macho::RelocationEntry& relocation : macho::ReadRelocations(image, tables.localRelocations)) {
    const auto address = static_cast<uint32_t>(relocation.address);
    if ((address & macho::kRelocationScattered) != 0) throw FormatError("has a scattered local relocation, which is not handled");
    if (macho::RelocationSymbolNumber(relocation.packed) == macho::kRelocationAbsolute) continue;  // needs no slide
    if (macho::RelocationType(relocation.packed) != macho::kRelocationGenericVanilla ||
        macho::RelocationLength(relocation.packed) != macho::kRelocationLength4 ||
        macho::RelocationPcRelative(relocation.packed) || macho::RelocationExternal(relocation.packed)) {
      throw FormatError("the local relocation at " + Hex(address) + " is not a 4-byte GENERIC_RELOC_VANILLA");
    }
    const uint64_t at = uint64_t{segments.front().address} + address;
    const auto segment = std::find_if(segments.begin(), segments.end(), [&](const macho::Segment& each) {
      return at >= each.address && at + macho::kPointerSize <= uint64_t{each.address} + each.memorySize;
    });
    if (segment == segments.end()) throw FormatError("the local relocation at " + Hex(address) + " lies outside the bundle");
    SlideWord(*segment, static_cast<uint32_t>(at - segment->address),
              (segment->initialProtection & macho::kProtectionWrite) == 0);
  }
}

// Every pointer of the symbol-pointer sections, each named by its entry of
// the indirect symbol table: an import, or a pointer that is slid or left.
void MachOBundle::BindClassic(const macho::Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  const std::vector<uint32_t> indirect = macho::ReadIndirectSymbols(image);
  for (const macho::Segment& segment : image.Segments()) {
    for (const macho::Section& section : segment.sections) {
      if (section.Type() != macho::kSectionNonLazySymbolPointers && section.Type() != macho::kSectionLazySymbolPointers) continue;
      const std::string where = "section " + segment.name + "," + section.name;
      if (section.size % macho::kPointerSize != 0 || uint64_t{section.indirectIndex} + section.size / 4 > indirect.size()) {
        throw FormatError(where + " has more pointers than the indirect symbol table has entries for");
      }
      for (uint32_t i = 0; i < section.size / macho::kPointerSize; ++i) {
        const uint32_t offset = section.address - segment.address + i * macho::kPointerSize;
        const uint32_t index = indirect[section.indirectIndex + i];
        if ((index & macho::kIndirectSymbolAbsolute) != 0) continue;
        if (index == macho::kIndirectSymbolLocal) {
          AddToWord(AddressOf(segment, offset), Slide());
          continue;
        }
        if (index < tables.undefinedIndex || index - tables.undefinedIndex >= tables.undefinedCount ||
            (symbols[index].entry.type & macho::kSymbolKindMask) != macho::kSymbolUndefined) {
          throw FormatError(where + " names symbol " + std::to_string(index) + ", which is not an import");
        }
        const macho::Symbol& symbol = symbols[index];
        const uint32_t target = Resolve(image, symbol.name, static_cast<int32_t>(macho::LibraryOrdinal(symbol.entry.description)), true);
        memcpy(AddressOf(segment, offset), &target, sizeof target);
      }
    }
  }
}

void MachOBundle::ExportClassic(const macho::Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  for (uint32_t i = tables.definedIndex; i < tables.definedIndex + tables.definedCount; ++i) {
    const macho::SymbolEntry& entry = symbols[i].entry;
    if ((entry.type & macho::kSymbolDebugMask) == 0 && (entry.type & macho::kSymbolExternal) != 0 &&
        (entry.type & macho::kSymbolKindMask) == macho::kSymbolInSection) {
      symbolExports_[symbols[i].name] = entry.value - preferred_;
    }
  }
}

void MachOBundle::Protect(const macho::Image& image) {
  for (const macho::Segment& segment : image.Segments()) {
    const uint32_t protection = segment.initialProtection;
    const int flags = ((protection & macho::kProtectionRead) != 0 ? PROT_READ : 0) |
                      ((protection & macho::kProtectionWrite) != 0 ? PROT_WRITE : 0) |
                      ((protection & macho::kProtectionExecute) != 0 ? PROT_EXEC : 0);
    if (segment.memorySize != 0 && mprotect(AddressOf(segment, 0), RoundUpToPage(segment.memorySize), flags) != 0) {
      throw std::runtime_error("cannot protect segment " + segment.name);
    }
  }
}

void* MachOBundle::Export(std::string_view symbol) const {
  std::optional<uint32_t> offset;
  if (exportsFromTrie_) {
    try {
      offset = macho::FindExport(exportTrie_, symbol);
    } catch (const FormatError& error) {
      throw std::runtime_error("Mach-O bundle " + path_ + ": " + error.what());
    }
  } else if (const auto found = symbolExports_.find(symbol); found != symbolExports_.end()) {
    offset = found->second;
  }
  if (!offset) return nullptr;
  if (*offset >= mappedSize_) {
    throw std::runtime_error("Mach-O bundle " + path_ + ": export " + std::string(symbol) + " lies outside the bundle");
  }
  return base_ + *offset;
}

bool MachOBundle::Contains(uint32_t address) const {
  return address >= AddressWord(base_) && address - AddressWord(base_) < mappedSize_;
}

uint32_t MachOBundle::BindLazyPointer(uint32_t lazyBindOffset, uint32_t callerArguments) noexcept {
  auto found = lazyImports_.find(lazyBindOffset);
  if (found == lazyImports_.end()) {
    fprintf(stderr, "stand-in: %s: a stub helper asked for lazy bind 0x%x, which the bundle does not have\n",
            path_.c_str(), lazyBindOffset);
    abort();
  }
  const LazyImport& import = found->second;
  // Darwin's i386 calls are made with the stack aligned to 16 bytes, and the
  // bundle's code keeps the alignment it was entered with.
  if (callerArguments % 16 != 0) {
    reportMisuse_("the bundle called " + import.symbol + " with its arguments at an address not aligned to 16 bytes");
  }
  memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(import.pointer)), &import.target, sizeof import.target);
  return import.target;
}

}  // namespace standin
