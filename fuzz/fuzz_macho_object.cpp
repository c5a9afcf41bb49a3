// Reads the input as the bundle's writer and its link check read
// MemoryBlockZKT.o, up to where they would write anything: the object's
// sections and each one's bytes, its symbols, its references, and the
// sections each reference's field, target and base lie in. A malformed file
// must be refused with a one-line macho::FormatError, which the reader
// documents as its only refusal; a fault, a read outside the input, any
// other exception or a broken rule of macho_reading.h stops the fuzzer.
#include <stdint.h>

#include <span>
#include <vector>

#include "macho/object.h"
#include "macho_reading.h"

namespace {

using macho::ObjectFile;
using macho::ObjectSection;
using macho::Reference;
using macho_reading::Expect;
using macho_reading::ExpectWithin;

void ExpectSectionIndex(const ObjectFile& object, uint32_t index, const char* rule) {
  Expect(index == Reference::kNone || index < object.Sections().size(), rule);
}

// SectionAt answers a section that holds the address, or none.
void ExpectSectionAt(const ObjectFile& object, uint32_t address) {
  const uint32_t index = object.SectionAt(address);
  ExpectSectionIndex(object, index, "SectionAt answers a section the object lacks");
  Expect(index == Reference::kNone || object.Sections()[index].Contains(address),
         "SectionAt answers a section that does not hold the address");
}

void ReadAsTheWriterDoes(std::span<const uint8_t> file) {
  const ObjectFile object(file);
  const std::vector<ObjectSection>& sections = object.Sections();
  for (const ObjectSection& section : sections) {
    ExpectWithin(file, object.Bytes(section), "a section's bytes lie outside the file");
  }
  // Each symbol's name was copied from the string table as the object was
  // read, where the sanitizer sees any byte taken from past the input; which
  // section a symbol names is its reader's to check (the placement does).
  Expect(object.Symbols().size() <= file.size() / sizeof(macho::SymbolEntry),
         "more symbols than the file holds");
  for (const Reference& reference : object.References()) {
    Expect(reference.section < sections.size(),
           "a reference's field lies in a section the object lacks");
    const ObjectSection& section = sections[reference.section];
    Expect(section.Contains(reference.field) &&
               uint64_t{reference.field - section.address} + 4 <= section.size,
           "a reference's field is not a word of its section");
    ExpectSectionIndex(object, reference.targetSection,
                       "a reference's target lies in a section the object lacks");
    ExpectSectionAt(object, reference.target);
    if (reference.form == macho::ReferenceForm::Difference) ExpectSectionAt(object, reference.base);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ReadAsTheWriterDoes({data, size});
  } catch (const macho::FormatError& refusal) {
    macho_reading::ExpectOneLine(refusal.what());
  }
  return 0;
}
