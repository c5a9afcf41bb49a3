// Writes a 32-bit x86 Mach-O MH_BUNDLE from one object file, as the
// platform's linker writes one for Mac OS X 10.4 and later, in the classic
// form that every loader from 10.4 on reads:
//   - __TEXT (r-x): the header and load commands, __text, __symbol_stub (a
//     6-byte `jmp *pointer` for each imported function the code calls), then
//     the object's other sections in the order they come, its literal
//     sections merged into __const; the slack goes between the load
//     commands and __text, so that the segment ends on a page;
//   - __DATA (rw-): __nl_symbol_ptr (one pointer for each stub, bound at
//     load through the indirect symbol table), the object's data sections,
//     then its zero-fill ones, which take no file bytes;
//   - __LINKEDIT (r--): local relocations (one for every absolute address in
//     the image, so that it runs at any address), the symbol table (locals
//     in layout order, then the one exported symbol, then the imports, each
//     with its library's ordinal), the indirect symbol table, the strings:
//     each where the one before ends, the last at the end of the file.
// Load commands: the three segments, LC_SYMTAB, LC_DYSYMTAB, LC_UUID (made
// from the file's bytes, so that one object always gives one file) and an
// LC_LOAD_DYLIB for each library. Anything in the object that this does not
// handle is refused, naming the section and relocation or the symbol, with
// FormatError; nothing is written then.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

namespace macho {

// A library the bundle binds to, and the functions it takes from it.
struct Library {
  std::string installName;
  std::vector<std::string> symbols;  // as the object names them: "_memcpy"
};

struct BundleOptions {
  std::string exportedSymbol;      // the one external definition the object may have
  std::vector<Library> libraries;  // in the order of their ordinals, from 1
};

std::vector<uint8_t> WriteBundle(std::span<const uint8_t> object, const BundleOptions& options);

}  // namespace macho
