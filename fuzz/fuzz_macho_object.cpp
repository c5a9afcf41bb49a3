// Reads the input as the bundle's build reads MemoryBlockZKT.o, and writes
// it as the build does:
//   - the format library's reading (macho/object.h), which the writer reads
//     with, and the link check's own (macho/link_check_object.h): each part
//     of the file a reader hands out lies in the file, each index names what
//     it read, and where both read the file they read it alike
//     (object_readings.h);
//   - the writer, exporting the object's first external definition and
//     taking every import from one library.
// A malformed file must be refused with one line: a macho::FormatError from
// the library's reader and the writer, an UnreadableObject from the link
// check's reader, which each documents as its only refusal. A fault, a read
// outside the input, any other exception or a broken rule of macho_reading.h
// stops the fuzzer.
#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "macho/bundle_writer.h"
#include "macho_reading.h"
#include "object_readings.h"

namespace {

using macho_reading::Expect;
using macho_reading::ExpectWithin;

constexpr size_t kSymbolEntrySize = 12;

// The rules each reading is held to. `Object` is either reader's.
template <typename Object>
void ExpectSectionIndex(const Object& object, uint32_t index, uint32_t none, const char* rule) {
  Expect(index == none || index < object.Sections().size(), rule);
}

// SectionAt answers a section that holds the address, or none.
template <typename Object>
void ExpectSectionAt(const Object& object, uint32_t address, uint32_t none) {
  const uint32_t index = object.SectionAt(address);
  ExpectSectionIndex(object, index, none, "SectionAt answers a section the object lacks");
  Expect(index == none || object.Sections()[index].Contains(address),
         "SectionAt answers a section that does not hold the address");
}

template <typename Object>
void ExpectItsParts(const Object& object, std::span<const uint8_t> file) {
  const auto& sections = object.Sections();
  for (const auto& section : sections) {
    ExpectWithin(file, object.Bytes(section), "a section's bytes lie outside the file");
  }
  // Each symbol's name was copied from the string table as the object was
  // read, where the sanitizer sees any byte taken from past the input; which
  // section a symbol names is its reader's to check (the placement does).
  Expect(object.Symbols().size() <= file.size() / kSymbolEntrySize,
         "more symbols than the file holds");
  for (const auto& reference : object.References()) {
    using Reference = std::remove_cvref_t<decltype(reference)>;
    Expect(reference.section < sections.size(),
           "a reference's field lies in a section the object lacks");
    const auto& section = sections[reference.section];
    Expect(section.Contains(reference.field) &&
               uint64_t{reference.field - section.address} + 4 <= section.size,
           "a reference's field is not a word of its section");
    ExpectSectionIndex(object, reference.targetSection, Reference::kNone,
                       "a reference's target lies in a section the object lacks");
    ExpectSectionAt(object, reference.target, Reference::kNone);
    if (reference.form == decltype(reference.form)::Difference)
      ExpectSectionAt(object, reference.base, Reference::kNone);
  }
}

// The options write-bundle would be given for this object.
macho::BundleOptions OptionsFor(const macho::ObjectFile& object) {
  macho::BundleOptions options;
  macho::Library library{"/usr/lib/libSystem.B.dylib", {}};
  for (const macho::Symbol& symbol : object.Symbols()) {
    if (symbol.IsUndefined()) library.symbols.push_back(symbol.name);
    const bool exported = (symbol.entry.type & macho::kSymbolExternal) != 0;
    if (exported && symbol.IsDefinedInSection() && options.exportedSymbol.empty())
      options.exportedSymbol = symbol.name;
  }
  options.libraries.push_back(std::move(library));
  return options;
}

// The library's reading, and the bundle written from it.
std::optional<macho::ObjectFile> ReadAndWrite(std::span<const uint8_t> file) {
  try {
    macho::ObjectFile object(file);
    ExpectItsParts(object, file);
    try {
      macho::WriteBundle(file, OptionsFor(object));
    } catch (const macho::FormatError& refusal) {
      macho_reading::ExpectOneLine(refusal.what());
    }
    return object;
  } catch (const macho::FormatError& refusal) {
    macho_reading::ExpectOneLine(refusal.what());
    return std::nullopt;
  }
}

std::optional<macho::check::Object> ReadAsTheLinkCheckDoes(std::span<const uint8_t> file) {
  try {
    macho::check::Object object(file);
    ExpectItsParts(object, file);
    return object;
  } catch (const macho::check::UnreadableObject& refusal) {
    macho_reading::ExpectOneLine(refusal.what());
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const std::optional<macho::ObjectFile> writers = ReadAndWrite(file);
  const std::optional<macho::check::Object> checks = ReadAsTheLinkCheckDoes(file);
  if (writers && checks) {
    const std::string disagreement = object_readings::FirstDisagreement(*writers, *checks);
    if (!disagreement.empty())
      fprintf(stderr, "the two readings differ: %s\n", disagreement.c_str());
    Expect(disagreement.empty(), "the two readings of the object differ");
  }
  return 0;
}
