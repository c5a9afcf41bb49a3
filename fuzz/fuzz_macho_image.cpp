// Reads the input as `zkt-host --plugin FILE` reads a Mach-O bundle, as far
// as the stand-in's loader goes before any code of the file runs: the image
// reader's header and load commands, each segment and section and its bytes,
// the libraries and the classic form's tables (the symbols, the indirect
// symbols, the local relocations), each held to the rules below; then the
// loader itself, which maps the bundle, slides it, binds its imports and
// finds its exports.
// A malformed file must be refused with a one-line std::runtime_error (the
// image reader's macho::FormatError is one); a fault, a read outside the
// input, any other exception or a broken rule of macho_reading.h stops the
// fuzzer.
#include <stdint.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "macho/image.h"
#include "macho_reading.h"
#include "standin/macho_bundle.h"

namespace {

using macho::Image;
using macho::Section;
using macho::Segment;
using macho_reading::Expect;
using macho_reading::ExpectWithin;

void ReadSegments(const Image& image) {
  uint32_t sectionCount = 0;
  for (const Segment& segment : image.Segments()) {
    const Segment* found = image.FindSegment(segment.name);
    Expect(found == &segment, "FindSegment misses a segment");
    for (const Section& section : segment.sections) {
      ExpectWithin(image.File(), image.Bytes(segment, section),
                   "a section's bytes lie outside the file");
      Expect(image.NumberedSection(++sectionCount) == &section, "NumberedSection misses a section");
      const Section* named = image.FindSection(segment.name, section.name);
      Expect(named != nullptr && named->name == section.name, "FindSection misses a section");
    }
  }
  Expect(image.NumberedSection(0) == nullptr && image.NumberedSection(sectionCount + 1) == nullptr,
         "NumberedSection answers a number no section has");
  Expect(uint64_t{image.PreferredAddress()} + image.MappedSize() <= uint64_t{1} << 32,
         "the mapped image runs past the top of a 32-bit address space");
}

// The symbols the loader indexes by the dynamic symbol table's ranges and the
// indirect symbol table's entries, and the words the local relocations name.
void ReadClassicTables(const Image& image) {
  const macho::SymbolTables& tables = image.Tables();
  for (const macho::FileRange range : {tables.symbols, tables.strings, tables.indirectSymbols,
                                       tables.externalRelocations, tables.localRelocations}) {
    ExpectWithin(image.File(), image.Bytes(range), "a table lies outside the file");
  }
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  Expect(symbols.size() == tables.symbols.size / sizeof(macho::SymbolEntry),
         "a symbol is missing from the table read");
  for (const auto& [index, count] : {std::pair{tables.localIndex, tables.localCount},
                                     std::pair{tables.definedIndex, tables.definedCount},
                                     std::pair{tables.undefinedIndex, tables.undefinedCount}}) {
    Expect(index <= symbols.size() && count <= symbols.size() - index,
           "a range of the dynamic symbol table lies outside the symbols");
  }
  Expect(macho::ReadIndirectSymbols(image).size() == tables.indirectSymbols.size / 4,
         "an indirect symbol is missing from the table read");
  Expect(macho::ReadRelocations(image, tables.localRelocations).size() ==
             tables.localRelocations.size / sizeof(macho::RelocationEntry),
         "a local relocation is missing from the table read");
}

void ReadClassicForm(std::span<const uint8_t> file) {
  const Image image(file);
  ReadSegments(image);
  Expect(image.Libraries().size() <= image.Commands().size(), "more libraries than load commands");
  ReadClassicTables(image);
}

void LoadWithoutRunningCode(std::span<const uint8_t> file) {
  ReadClassicForm(file);
  const standin::MachOBundle bundle(file, "the input", [](std::string) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    LoadWithoutRunningCode({data, size});
  } catch (const std::runtime_error& refusal) {
    macho_reading::ExpectOneLine(refusal.what());
  }
  return 0;
}
