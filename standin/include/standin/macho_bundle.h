// Loads a 32-bit x86 Mach-O bundle as the host's dynamic linker does, from
// the classic form of its dynamic-linker information, which every loader
// from Mac OS X 10.4 on reads: it maps the segments at an address the system
// picks (never the one the bundle was linked for, so that every absolute
// address it holds must slide), slides each word a local relocation names,
// binds each symbol pointer through the indirect symbol table by name and
// library ordinal in the two-level namespace (libSystem's C functions to this
// process's C library, CoreServices' NewPtr to the stand-in's), and finds its
// exports among the symbol table's defined external symbols.
//
// Every import is bound at load, so a name that cannot be bound refuses the
// file before any of its code runs; the loader itself runs none. Each import
// is bound through an entry that holds every call to Darwin's i386 stack
// rule (arguments at a 16-byte boundary), as are the host services the
// stand-in hands the bundle (CheckedEntryFor), and a call that breaks it is
// reported as misuse.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace macho {
class Image;
struct Segment;
}  // namespace macho

namespace standin {

class AlignmentCheckedEntries;

// Whether `magic`, a file's first word, is one of the Mach-O magic numbers
// (of any width or byte order, or a universal file's).
bool IsMachOMagic(uint32_t magic);
// Whether the file starts with one, which the Mach-O loader then accepts or refuses.
bool HasMachOMagic(const std::string& path);

class MachOBundle {
 public:
  // Told of each call from the bundle that breaks the host's calling
  // convention, such as one with misaligned arguments.
  using MisuseReport = std::function<void(std::string)>;

  // Loads the bundle whose file holds `file`, named `name` in messages; the
  // bytes are not kept. Throws std::runtime_error, with a one-line reason,
  // for a file that is not an i386 MH_BUNDLE, is truncated or malformed
  // (a table outside the file, overlapping segments, a section outside its
  // segment, an index or address out of range), carries the compressed form
  // (LC_DYLD_INFO), needs a load command, section or relocation this loader
  // does not handle, or imports a name it cannot bind.
  MachOBundle(std::span<const uint8_t> file, const std::string& name, MisuseReport reportMisuse);
  // The same, for the file at `path`.
  MachOBundle(const std::string& path, MisuseReport reportMisuse);
  ~MachOBundle();
  MachOBundle(const MachOBundle&) = delete;
  MachOBundle& operator=(const MachOBundle&) = delete;

  // The address of the exported symbol (with its leading underscore), or null.
  void* Export(std::string_view symbol) const;
  // How far the bundle lies from the address it was linked for: a byte
  // linked at A is at A + Slide().
  uint32_t Slide() const;

  // An entry for the bundle to call instead of `target`, which reports a
  // call whose arguments are not 16-byte aligned as misuse of `callee`, then
  // goes on to `target`; made once for each. Lives as long as the bundle.
  void* CheckedEntryFor(void* target, std::string_view callee);
  // The entry made for `callee` (an import's symbol, as "_memcpy", or what
  // CheckedEntryFor was told), or null.
  void* FindCheckedEntry(std::string_view callee) const;

 private:
  // The pages the bundle occupies, unmapped with it.
  struct Mapping {
    uint8_t* region = nullptr;
    size_t size = 0;
    ~Mapping();
  };

  void Load(const macho::Image& image);
  void Map(const macho::Image& image);
  void Rebase(const macho::Image& image);
  void Bind(const macho::Image& image);
  void FindExports(const macho::Image& image);
  void Protect(const macho::Image& image);
  uint8_t* AddressOf(const macho::Segment& segment, uint32_t offset) const;
  // Adds the slide to the word at `offset` of `segment`; one in a segment
  // the bundle may not write is slid only in a section marked S_ATTR_LOC_RELOC.
  void SlideWord(const macho::Segment& segment, uint32_t offset, bool inInstruction);
  // The address `symbol` of library `ordinal` binds to; throws when it has none.
  uint32_t Resolve(const macho::Image& image, const std::string& symbol, int32_t ordinal);

  std::string name_;
  Mapping mapping_;
  uint8_t* base_ = nullptr;                               // where the lowest segment starts
  uint32_t preferred_ = 0;                                // where the bundle was linked to start
  std::map<std::string, uint32_t, std::less<>> exports_;  // by their offset from base_
  std::unique_ptr<AlignmentCheckedEntries> checkedEntries_;
};

}  // namespace standin
