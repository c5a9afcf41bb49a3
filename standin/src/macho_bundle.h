// Loads a 32-bit x86 Mach-O bundle as the host's dynamic linker does: maps
// its segments at an address the system picks (never the one the bundle was
// linked for, so that every absolute address it holds must be rebased),
// slides each word that must slide, binds its imports by name in the
// two-level namespace (libSystem's C functions to this process's C library,
// CoreServices' NewPtr to the stand-in's), and finds its exports. It reads
// either form of the dynamic-linker information:
//   - the compressed one (LC_DYLD_INFO): rebase opcodes, bind and lazy-bind
//     opcodes, the export trie. Lazy pointers are bound on first call,
//     through the bundle's own stub helper, as on the host;
//   - the classic one: local relocations, symbol pointers bound through the
//     indirect symbol table (lazy ones at load, as DYLD_BIND_AT_LOAD binds
//     them), the symbol table's defined external symbols.
// Every import is resolved at load, so a name that cannot be bound refuses
// the file before any of its code runs.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "macho/image.h"
#include "standin/host.h"

namespace standin {

// Whether the file starts with one of the Mach-O magic numbers (of any
// width, byte order or a fat file), which the Mach-O loader then accepts or refuses.
bool HasMachOMagic(const std::string& path);

class MachOBundle {
 public:
  // Told of each call into the stand-in that breaks the host's calling
  // convention, such as a misaligned stack.
  using MisuseReport = std::function<void(std::string)>;

  // Throws std::runtime_error, with a one-line reason, for a file that is not
  // an i386 MH_BUNDLE, is truncated or malformed, needs a load command,
  // section or opcode this loader does not handle, or imports a name it cannot bind.
  MachOBundle(const std::string& path, MachOFixups fixups, MisuseReport reportMisuse);
  ~MachOBundle();
  MachOBundle(const MachOBundle&) = delete;
  MachOBundle& operator=(const MachOBundle&) = delete;

  // The address of the exported symbol (with its leading underscore), or null.
  void* Export(std::string_view symbol) const;

  // Binds the lazy pointer whose bind opcodes start at `lazyBindOffset` and
  // answers its target; called by the stub binder on the first call through a
  // stub, whose arguments start at `callerArguments`.
  uint32_t BindLazyPointer(uint32_t lazyBindOffset, uint32_t callerArguments) noexcept;
  // Whether `address` lies in the pages the bundle was mapped to.
  bool Contains(uint32_t address) const;

 private:
  struct LazyImport {
    uint32_t pointer;  // the lazy pointer's address
    uint32_t target;
    std::string symbol;
  };

  // The pages the bundle occupies, unmapped with it.
  struct Mapping {
    uint8_t* region = nullptr;
    size_t size = 0;
    ~Mapping();
  };

  void Load(const macho::Image& image, MachOFixups fixups);
  void Map(const macho::Image& image);
  void Rebase(const macho::Image& image);
  void Bind(const macho::Image& image);
  void RebaseClassic(const macho::Image& image);
  void BindClassic(const macho::Image& image);
  void ExportClassic(const macho::Image& image);
  void Protect(const macho::Image& image);
  uint8_t* AddressOf(const macho::Segment& segment, uint32_t offset) const;
  uint32_t Slide() const;
  // Adds the slide to the word at `offset` of `segment`; one in a segment
  // the bundle may not write is slid only in a section marked S_ATTR_LOC_RELOC.
  void SlideWord(const macho::Segment& segment, uint32_t offset, bool inInstruction);
  // The address `symbol` of library `ordinal` binds to; throws when it has none.
  uint32_t Resolve(const macho::Image& image, const std::string& symbol, int32_t ordinal, bool classic) const;

  std::string path_;
  Mapping mapping_;
  uint8_t* base_ = nullptr;     // where the lowest segment starts
  uint32_t preferred_ = 0;      // where the bundle was linked to start
  uint32_t mappedSize_ = 0;
  std::vector<uint8_t> exportTrie_;                          // the compressed form's
  std::map<std::string, uint32_t, std::less<>> symbolExports_;  // the classic form's, by offset
  bool exportsFromTrie_ = false;
  std::map<uint32_t, LazyImport> lazyImports_;  // by the offset of their bind opcodes
  MisuseReport reportMisuse_;
};

}  // namespace standin
