// The two readings of an object file, held to each other: the format
// library's, which the bundle's writer reads with (macho/object.h), and the
// link check's own (macho/link_check_object.h). Each reads the file with
// code of its own, so where both read it they must find the same sections,
// symbols and references: the one that differs misreads the file.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>

#include "macho/link_check_object.h"
#include "macho/object.h"

namespace object_readings {

// The first thing the two readings find otherwise, as "what: theirs vs
// mine", or an empty string when they agree in everything.
inline std::string FirstDisagreement(const macho::ObjectFile& writers,
                                     const macho::check::Object& checks) {
  std::string found;
  const auto compare = [&](const std::string& what, const auto& theirs, const auto& mine) {
    const auto text = [](const auto& value) {
      if constexpr (std::is_convertible_v<decltype(value), std::string>) {
        return std::string(value);
      } else {
        return std::to_string(value);
      }
    };
    if (found.empty() && !(theirs == mine))
      found = what + ": " + text(theirs) + " vs " + text(mine);
  };
  compare("sections", writers.Sections().size(), checks.Sections().size());
  for (size_t i = 0; found.empty() && i < writers.Sections().size(); ++i) {
    const macho::ObjectSection& theirs = writers.Sections()[i];
    const macho::check::Section& mine = checks.Sections()[i];
    const std::string which = "section " + std::to_string(i) + " ";
    compare(which + "segment", theirs.segmentName, mine.segmentName);
    compare(which + "name", theirs.name, mine.name);
    compare(which + "address", theirs.address, mine.address);
    compare(which + "size", theirs.size, mine.size);
    compare(which + "holds code", theirs.HoldsCode(), mine.holdsCode);
    compare(which + "contents", static_cast<int>(theirs.Contents()),
            static_cast<int>(mine.Contents()));
    compare(which + "bytes equal", std::ranges::equal(writers.Bytes(theirs), checks.Bytes(mine)),
            true);
  }
  compare("symbols", writers.Symbols().size(), checks.Symbols().size());
  for (size_t i = 0; found.empty() && i < writers.Symbols().size(); ++i) {
    const macho::Symbol& theirs = writers.Symbols()[i];
    const macho::check::Symbol& mine = checks.Symbols()[i];
    const std::string which = "symbol " + std::to_string(i) + " ";
    compare(which + "name", theirs.name, mine.name);
    compare(which + "type", theirs.entry.type, mine.type);
    compare(which + "section", theirs.entry.section, mine.section);
    compare(which + "value", theirs.entry.value, mine.value);
  }
  compare("references", writers.References().size(), checks.References().size());
  for (size_t i = 0; found.empty() && i < writers.References().size(); ++i) {
    const macho::Reference& theirs = writers.References()[i];
    const macho::check::Reference& mine = checks.References()[i];
    const std::string which = "reference " + std::to_string(i) + " ";
    compare(which + "section", theirs.section, mine.section);
    compare(which + "field", theirs.field, mine.field);
    compare(which + "form", static_cast<int>(theirs.form), static_cast<int>(mine.form));
    compare(which + "target", theirs.target, mine.target);
    compare(which + "target's section", theirs.targetSection, mine.targetSection);
    compare(which + "base", theirs.base, mine.base);
    compare(which + "import", theirs.import, mine.import);
    compare(which + "kind", std::string(theirs.kind), std::string(mine.kind));
  }
  return found;
}

}  // namespace object_readings
