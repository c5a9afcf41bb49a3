// The bundle's writer on the bundle's own object: one object gives one file,
// the one the build wrote; and on copies of the object holding what the
// writer does not handle, each refused with the place it lies, before
// anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "macho/bundle_writer.h"
#include "macho/image.h"

namespace {

using ::testing::HasSubstr;

// The options the bundle's build gives the writer.
macho::BundleOptions BundleOptions() {
  // The library of _NewPtr stands last because the AnImportOfNoLibrary case drops the last entry
  // with pop_back; a library added after it would make that case remove the wrong one.
  return {
      "_REALPluginMain",
      {{"/usr/lib/libSystem.B.dylib",
        {"_memcpy", "_memmove", "_memset", "_memcmp", "_calloc", "_free"}},
       {"/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices", {"_NewPtr"}}}};
}

std::vector<uint8_t> Object() { return macho::ReadFile(ZKT_BUNDLE_OBJECT_PATH); }

// Where the object keeps each section header, symbol entry and relocation,
// for a test to change one.
struct ObjectLayout {
  struct Section {
    std::string name;  // "__SEGMENT,__section"
    // Offset in the file of the section's header, not of its bytes, so a test can add offsetof a
    // field and write there.
    size_t headerOffset;
    // A copy taken when the layout was read; later writes to the file do not show in it.
    macho::SectionHeader header;
  };
  std::vector<Section> sections;
  // Stays all zero if the object has no symbol table command, and SymbolOffset then finds nothing
  // and fails the test.
  macho::SymbolTableCommand symbols{};

  explicit ObjectLayout(const std::vector<uint8_t>& file) {
    for (const auto& [command, offset] :
         macho::ReadLoadCommands(file, macho::kFileTypeObject, "an object").commands) {
      if (command.command == macho::kCommandSymbolTable)
        symbols = macho::ReadStructure<macho::SymbolTableCommand>(file, offset, "");
      if (command.command != macho::kCommandSegment) continue;
      const auto segment = macho::ReadStructure<macho::SegmentCommand>(file, offset, "");
      for (uint32_t i = 0; i < segment.sectionCount; ++i) {
        // The section headers follow their segment command without a gap, so header i lies i
        // header sizes past the command's end.
        const size_t at = offset + sizeof segment + i * sizeof(macho::SectionHeader);
        const auto header = macho::ReadStructure<macho::SectionHeader>(file, at, "");
        // Both names are fields of 16 bytes with no terminator when a name fills them, so strnlen
        // stops the read at the field's end.
        sections.push_back({std::string(header.segmentName, strnlen(header.segmentName, 16)) + "," +
                                std::string(header.name, strnlen(header.name, 16)),
                            at, header});
      }
    }
  }

  const Section& Find(const std::string& name) const {
    for (const Section& section : sections) {
      if (section.name == name) return section;
    }
    // ADD_FAILURE records the failure without leaving the function, which still has to return a
    // reference. The first section serves for that, so the object must have at least one.
    ADD_FAILURE() << "the object has no section " << name;
    return sections.front();
  }

  // The file offset of the symbol entry named `name`.
  size_t SymbolOffset(const std::vector<uint8_t>& file, const std::string& name) const {
    for (uint32_t i = 0; i < symbols.symbolCount; ++i) {
      const size_t at = symbols.symbolOffset + i * sizeof(macho::SymbolEntry);
      const auto entry = macho::ReadStructure<macho::SymbolEntry>(file, at, "");
      // An entry's nameOffset counts from the start of the string table, not of the file. The
      // whole name must match, leading underscore included.
      if (strcmp(
              reinterpret_cast<const char*>(file.data() + symbols.stringOffset + entry.nameOffset),
              name.c_str()) == 0)
        return at;
    }
    ADD_FAILURE() << "the object has no symbol " << name;
    return 0;
  }

  // The file offset of the first plain relocation of `section` for which
  // `matches(packed word)` holds.
  size_t RelocationOffset(const std::vector<uint8_t>& file, const std::string& section,
                          const std::function<bool(uint32_t)>& matches) const {
    const macho::SectionHeader& header = Find(section).header;
    for (uint32_t i = 0; i < header.relocationCount; ++i) {
      const size_t at = header.relocationOffset + i * sizeof(macho::RelocationEntry);
      const auto entry = macho::ReadStructure<macho::RelocationEntry>(file, at, "");
      // A scattered entry, marked by the top bit of its first word, is laid out differently: its
      // second word is an address, not packed bits, and `matches` would misread it.
      if ((static_cast<uint32_t>(entry.address) & macho::kRelocationScattered) == 0 &&
          matches(entry.packed))
        return at;
    }
    ADD_FAILURE() << "no such relocation in " << section;
    return 0;
  }
};

uint32_t WordAt(const std::vector<uint8_t>& file, size_t at) { return macho::ReadWord(file, at); }
void SetWord(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  macho::WriteWord(file, at, value);
}
void SetHalf(std::vector<uint8_t>& file, size_t at, uint16_t value) {
  memcpy(file.data() + at, &value, sizeof value);
}

// In the packed word the low 24 bits number a section or symbol; above them come this bit, two
// bits of length, the external bit and four bits of type.
constexpr uint32_t kPcRelativeBit = 1u << 24;

TEST(BundleWriter, WritesTheBundleTheBuildWroteAgainAndAgain) {
  const std::vector<uint8_t> object = Object();
  const std::vector<uint8_t> first = macho::WriteBundle(object, BundleOptions());
  // Compared inside EXPECT_TRUE, so a mismatch prints the short message rather than the bytes of
  // both files.
  EXPECT_TRUE(first == macho::WriteBundle(object, BundleOptions()))
      << "two writes of one object differ";
  EXPECT_TRUE(first == macho::ReadFile(ZKT_BUNDLE_PATH))
      << "the build's bundle is not what the writer writes";
}

struct Damage {
  const char* name;
  // Changes the object in place, or the options. The layout it gets describes the object as it was
  // before the change.
  std::function<void(std::vector<uint8_t>&, const ObjectLayout&, macho::BundleOptions&)> apply;
  std::vector<std::string> refusal;  // words the refusal holds
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class BundleWriterRefuses : public ::testing::TestWithParam<Damage> {};

TEST_P(BundleWriterRefuses, NamingWhereItLies) {
  std::vector<uint8_t> object = Object();
  // Read before the damage, while names and tables are still whole. Its offsets stay right
  // afterwards because each case overwrites bytes and none inserts or removes any.
  const ObjectLayout layout(object);
  macho::BundleOptions options = BundleOptions();
  GetParam().apply(object, layout, options);
  try {
    macho::WriteBundle(object, options);
    FAIL() << "written";
  } catch (const macho::FormatError& error) {
    // Each word is looked for by itself, so neither their order nor the text between them is
    // checked.
    for (const std::string& word : GetParam().refusal) EXPECT_THAT(error.what(), HasSubstr(word));
  }
}

// A call within the object: not external, so the entry numbers the target's section instead of a
// symbol.
const auto kIsCall = [](uint32_t packed) {
  return macho::RelocationPcRelative(packed) && !macho::RelocationExternal(packed);
};
const auto kIsImportCall = [](uint32_t packed) {
  return macho::RelocationPcRelative(packed) && macho::RelocationExternal(packed);
};

// Each case's name becomes part of its test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Objects, BundleWriterRefuses,
    ::testing::Values(
        Damage{"AnUnknownRelocationType",
               [](auto& object, const auto& layout, auto&) {
                 // The 4 steps over the entry's address word to its packed word.
                 const size_t at = layout.RelocationOffset(object, "__TEXT,__text", kIsCall) + 4;
                 // Only the top four bits, the type, change: 0x05000001, a pc-relative call into
                 // section 1, becomes 0x65000001.
                 SetWord(object, at, (WordAt(object, at) & 0x0FFFFFFF) | 6u << 28);
               },
               {"relocation at __TEXT,__text+", "of type 6"}},
        Damage{"AThreadLocalSection",
               [](auto& object, const auto& layout, auto&) {
                 // Replaces the whole flags word; the type is its low byte, and 0x11 is the 17 the
                 // refusal prints.
                 SetWord(object,
                         layout.Find("__DATA,__data").headerOffset +
                             offsetof(macho::SectionHeader, flags),
                         0x11);
               },
               {"section __DATA,__data", "of type 17"}},
        Damage{"AnAbsoluteAddressInCode",
               [](auto& object, const auto& layout, auto&) {
                 const size_t at = layout.RelocationOffset(object, "__TEXT,__text", kIsCall) + 4;
                 // The type stays 0, VANILLA, but 0x05000001 becomes 0x04000001, so the same field
                 // now reads as an absolute address within the code.
                 SetWord(object, at, WordAt(object, at) & ~kPcRelativeBit);
               },
               {"section __TEXT,__text+", "relocation VANILLA", "absolute address in __TEXT"}},
        Damage{"AnImportTakenAsAnAddress",
               [](auto& object, const auto& layout, auto&) {
                 const size_t at =
                     layout.RelocationOffset(object, "__TEXT,__text", kIsImportCall) + 4;
                 // The external bit stays set, so the entry still names the import, but no longer
                 // as the target of a call.
                 SetWord(object, at, WordAt(object, at) & ~kPcRelativeBit);
               },
               {"section __TEXT,__text+", "otherwise than by a call"}},
        Damage{"AWeakDefinition",
               [](auto& object, const auto& layout, auto&) {
                 // The description is 16 bits wide with the symbol's value right after it; SetWord
                 // here would also overwrite half of that value.
                 SetHalf(object,
                         layout.SymbolOffset(object, "_REALPluginMain") +
                             offsetof(macho::SymbolEntry, description),
                         0x80);
               },
               {"symbol _REALPluginMain", "weak definition"}},
        Damage{"ASecondExportedSymbol",
               [](auto& object, const auto& layout, auto&) {
                 const size_t at = layout.SymbolOffset(object, "__Z5CloseP16HostObjectOpaque") +
                                   offsetof(macho::SymbolEntry, type);
                 // The type is a single byte that also holds the kind of symbol, so the external
                 // bit is added and the rest kept. _REALPluginMain is still exported, which makes
                 // this one the second.
                 object[at] |= macho::kSymbolExternal;
               },
               {"symbol __Z5CloseP16HostObjectOpaque", "second exported symbol"}},
        Damage{"NoExportedSymbol",
               [](auto& object, const auto& layout, auto&) {
                 // The entry and its name remain in the table; without the external bit the symbol
                 // is merely local, and the writer does not count it as the definition it needs.
                 object[layout.SymbolOffset(object, "_REALPluginMain") +
                        offsetof(macho::SymbolEntry, type)] &= ~macho::kSymbolExternal;
               },
               {"does not define _REALPluginMain"}},
        Damage{"AnImportOfNoLibrary",
               [](auto&, const auto&, auto& options) { options.libraries.pop_back(); },
               {"symbol _NewPtr", "imported from no library"}},
        Damage{"UnwindTables",
               [](auto& object, const auto& layout, auto&) {
                 // The section's name is the header's first field, so no offset is added. Ten
                 // letters, five written zeros and the literal's own terminator make exactly 16
                 // bytes, leaving nothing of the old name.
                 memcpy(object.data() + layout.Find("__TEXT,__cstring").headerOffset,
                        "__eh_frame\0\0\0\0\0", 16);
               },
               {"section __TEXT,__eh_frame", "unwind tables"}},
        // Laid out as one output section, a zero-fill one first would leave
        // the other's relocated fields no bytes to be written in.
        Damage{"AZeroFillSectionOfTheNameOfOneWithBytes",
               [](auto& object, const auto& layout, auto&) {
                 const size_t at = layout.Find("__TEXT,__cstring").headerOffset;
                 memcpy(object.data() + at + offsetof(macho::SectionHeader, name),
                        "__const\0\0\0\0\0\0\0\0", 16);
                 memcpy(object.data() + at + offsetof(macho::SectionHeader, segmentName),
                        "__DATA\0\0\0\0\0\0\0\0\0", 16);
                 // Overwrites the attributes along with the type, so the renamed header differs
                 // from the real __DATA,__const in its flags.
                 SetWord(object, at + offsetof(macho::SectionHeader, flags),
                         macho::kSectionZeroFill);
               },
               {"section __DATA,__const", "not of the type and attributes of the section before it",
                "__DATA,__const"}},
        Damage{"DebuggingInformation",
               [](auto& object, const auto& layout, auto&) {
                 const size_t at = layout.Find("__TEXT,__cstring").headerOffset +
                                   offsetof(macho::SectionHeader, flags);
                 // The attribute is added with OR so that the type in the low byte survives: flags
                 // of 0x2 would become 0x02000002, and the refusal is for the attribute alone.
                 SetWord(object, at, WordAt(object, at) | 0x02000000);
               },
               {"section __TEXT,__cstring", "debugging information"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
