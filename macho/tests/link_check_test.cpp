// The bundle's link check, on the bundle and on copies of it with one
// reference, pointer, local relocation or binding wrong.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "atoms.h"
#include "fixups.h"
#include "macho/link_check.h"
#include "object_readings.h"

namespace {

using macho::check::Contents;
using macho::check::Reference;
using macho::check::ReferenceForm;

uint32_t WordAt(const std::vector<uint8_t>& file, size_t at) {
  uint32_t word;
  memcpy(&word, file.data() + at, sizeof word);
  return word;
}
void SetWord(std::vector<uint8_t>& file, size_t at, uint32_t word) {
  memcpy(file.data() + at, &word, sizeof word);
}

class LinkCheck : public ::testing::Test {
 protected:
  // One reference of the object, as the check names its place, and where
  // its field is in the bundle (the same in either form).
  struct Found {
    Reference reference;
    std::string place;
    uint32_t imageAddress;
    size_t fileOffset;
  };

  macho::LinkCheck Check(const std::vector<uint8_t>& image) const {
    return macho::CheckLink(object_, macho::Image(image));
  }

  // The first reference from a section holding `from` to one holding `to`, of `form`.
  Found First(Contents from, ReferenceForm form, Contents to, bool isImport = false) const {
    const macho::Image image(bundle);
    const macho::AtomMap placement(object_, image);
    for (const Reference& reference : object_.References()) {
      const macho::check::Section& section = object_.Sections()[reference.section];
      const bool matches =
          section.Contents() == from && reference.form == form &&
          reference.import.empty() != isImport &&
          (isImport || object_.Sections()[reference.targetSection].Contents() == to);
      if (!matches) continue;
      const uint32_t address = *placement.ImageAddress(reference.field);
      const size_t offset = macho::ImageFileOffset(image, address, 4);
      return {reference,
              object_.SectionName(reference.section) + "+" +
                  macho::Hex(reference.field - section.address),
              address, offset};
    }
    ADD_FAILURE() << "the object has no such reference";
    return {};
  }

  // The bundle with a local relocation more, for the word at `address`:
  // the table, so grown, moves to the end of the file (the link check reads
  // it wherever LC_DYSYMTAB says it is).
  std::vector<uint8_t> WithLocalRelocation(uint32_t address, uint32_t section) const {
    std::vector<uint8_t> copy = bundle;
    const macho::Image image(bundle);
    const macho::SymbolTables& tables = image.Tables();
    const auto moved = static_cast<uint32_t>(copy.size());
    copy.insert(copy.end(), bundle.begin() + tables.localRelocations.offset,
                bundle.begin() + tables.localRelocations.offset + tables.localRelocations.size);
    const macho::RelocationEntry entry{
        static_cast<int32_t>(address - image.Segments().front().address),
        macho::LocalVanillaRelocation(section)};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
    copy.insert(copy.end(), bytes, bytes + sizeof entry);
    const size_t command = tables.dynamicSymbolTableCommandOffset;
    SetWord(copy, command + offsetof(macho::DynamicSymbolTableCommand, localRelocationsOffset),
            moved);
    SetWord(copy, command + offsetof(macho::DynamicSymbolTableCommand, localRelocationCount),
            tables.localRelocations.size / sizeof entry + 1);
    return copy;
  }

  // The bundle with the local relocation of `address` naming `section`.
  std::vector<uint8_t> WithRelocationNaming(uint32_t address, uint32_t section) const {
    std::vector<uint8_t> copy = bundle;
    const macho::Image image(bundle);
    const macho::FileRange table = image.Tables().localRelocations;
    for (size_t at = table.offset; at < table.offset + table.size;
         at += sizeof(macho::RelocationEntry)) {
      if (WordAt(copy, at) + image.Segments().front().address == address) {
        SetWord(copy, at + 4, macho::LocalVanillaRelocation(section));
      }
    }
    return copy;
  }

  // The bundle without the local relocation of `address`: the table's last
  // entry takes its place, and the table is one entry shorter.
  std::vector<uint8_t> WithoutLocalRelocation(uint32_t address) const {
    std::vector<uint8_t> copy = bundle;
    const macho::Image image(bundle);
    const macho::SymbolTables& tables = image.Tables();
    const std::vector<macho::RelocationEntry> entries =
        macho::ReadRelocations(image, tables.localRelocations);
    const uint32_t base = image.Segments().front().address;
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const macho::RelocationEntry& entry) {
          return static_cast<uint32_t>(entry.address) + base == address;
        });
    EXPECT_NE(found, entries.end()) << "no local relocation slides " << macho::Hex(address);
    const size_t at =
        tables.localRelocations.offset + (found - entries.begin()) * sizeof(macho::RelocationEntry);
    memcpy(copy.data() + at, &entries.back(), sizeof entries.back());
    SetWord(copy,
            tables.dynamicSymbolTableCommandOffset +
                offsetof(macho::DynamicSymbolTableCommand, localRelocationCount),
            static_cast<uint32_t>(entries.size() - 1));
    return copy;
  }

  const macho::check::Object& object() const { return object_; }

  const std::vector<uint8_t> objectFile = macho::ReadFile(ZKT_BUNDLE_OBJECT_PATH);
  const std::vector<uint8_t> bundle = macho::ReadFile(ZKT_BUNDLE_PATH);

 private:
  const macho::check::Object object_{objectFile};
};

// The only fault of `check` names every one of `words`.
void ExpectOneFault(const macho::LinkCheck& check, const std::vector<std::string>& words) {
  ASSERT_EQ(check.faults.size(), 1u) << ::testing::PrintToString(check.faults);
  for (const std::string& word : words)
    EXPECT_NE(check.faults[0].find(word), std::string::npos) << check.faults[0];
}

size_t Count(const macho::LinkCheck& check, const std::string& kind) {
  for (const auto& [name, count] : check.verified) {
    if (name == kind) return count;
  }
  ADD_FAILURE() << "no count of " << kind;
  return 0;
}

TEST_F(LinkCheck, AcceptsTheBundleAndVerifiesEveryReferenceOfTheObject) {
  const macho::check::Object object(objectFile);
  size_t differences = 0, absolutes = 0;
  for (const Reference& reference : object.References()) {
    differences += reference.form == ReferenceForm::Difference;
    absolutes += reference.form == ReferenceForm::Absolute;
  }
  const macho::LinkCheck check = Check(bundle);
  EXPECT_TRUE(check.faults.empty()) << ::testing::PrintToString(check.faults);
  for (const char* kind :
       {"to literals", "to constants", "to code", "to data", "to imports", "data pointers"}) {
    EXPECT_GT(Count(check, kind), 0u) << kind;
  }
  EXPECT_EQ(check.references, object.References().size());
  EXPECT_EQ(Count(check, "PIC bases paired"), differences);
  EXPECT_EQ(Count(check, "object addresses slid"), absolutes);
  EXPECT_GT(Count(check, "linker addresses slid"), 0u) << "the stubs' addresses";
  EXPECT_EQ(Count(check, "relocations naming their target's section"),
            Count(check, "object addresses slid") + Count(check, "linker addresses slid"));
  EXPECT_GT(Count(check, "import bindings agreeing"), 0u);
}

struct DisplacementCase {
  const char* name;
  Contents to;
  ReferenceForm form;
  bool isImport;
  const char* kind;
};

void PrintTo(const DisplacementCase& test, std::ostream* out) { *out << test.name; }

class LinkCheckDisplacement : public LinkCheck,
                              public ::testing::WithParamInterface<DisplacementCase> {};

// One instruction's field changed by a stub's length, as a linker that
// resolved it to the wrong constant, function or import would leave it.
TEST_P(LinkCheckDisplacement, IsRefusedAtItsPlace) {
  const DisplacementCase& test = GetParam();
  const Found found = First(Contents::Code, test.form, test.to, test.isImport);
  std::vector<uint8_t> image = bundle;
  SetWord(image, found.fileOffset, WordAt(image, found.fileOffset) + 6);
  ExpectOneFault(Check(image), {found.place, test.kind, "reaches"});
}

INSTANTIATE_TEST_SUITE_P(
    References, LinkCheckDisplacement,
    ::testing::Values(DisplacementCase{"Literal", Contents::Literals, ReferenceForm::Difference,
                                       false, "LOCAL_SECTDIFF"},
                      DisplacementCase{"Constant", Contents::Constants, ReferenceForm::Difference,
                                       false, "LOCAL_SECTDIFF"},
                      DisplacementCase{"Data", Contents::Data, ReferenceForm::Difference, false,
                                       "LOCAL_SECTDIFF"},
                      DisplacementCase{"Call", Contents::Code, ReferenceForm::PcRelative, false,
                                       "VANILLA (pc-relative)"},
                      DisplacementCase{"Import", Contents::Code, ReferenceForm::PcRelative, true,
                                       "VANILLA (pc-relative)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkCheck, RefusesADataPointerMovedAtItsPlace) {
  for (Contents to : {Contents::Code, Contents::Literals, Contents::Data}) {
    const Found found = First(Contents::Data, ReferenceForm::Absolute, to);
    std::vector<uint8_t> image = bundle;
    SetWord(image, found.fileOffset, WordAt(image, found.fileOffset) + 4);
    ExpectOneFault(Check(image), {found.place, "VANILLA", "reaches"});
  }
}

TEST_F(LinkCheck, RefusesALocalRelocationDropped) {
  const Found found = First(Contents::Data, ReferenceForm::Absolute, Contents::Code);
  ExpectOneFault(Check(WithoutLocalRelocation(found.imageAddress)),
                 {found.place, "local relocations do not slide the address at " +
                                   macho::Hex(found.imageAddress)});
}

// A PIC displacement slid as if it were an address.
TEST_F(LinkCheck, RefusesALocalRelocationOfADisplacement) {
  const Found found = First(Contents::Code, ReferenceForm::Difference, Contents::Literals);
  const macho::LinkCheck check = Check(WithLocalRelocation(found.imageAddress, 1));
  ASSERT_EQ(check.faults.size(), 2u) << ::testing::PrintToString(check.faults);
  EXPECT_NE(check.faults[0].find(found.place + " "), std::string::npos) << check.faults[0];
  EXPECT_NE(check.faults[0].find("slides it, though it is no address"), std::string::npos)
      << check.faults[0];
  EXPECT_NE(check.faults[1].find("slide the word at " + macho::Hex(found.imageAddress)),
            std::string::npos)
      << check.faults[1];
}

// The platform's linker names the section of a relocated word's target;
// naming the word's own section, as some linkers do, is refused.
TEST_F(LinkCheck, RefusesALocalRelocationThatNamesTheWordsOwnSection) {
  const macho::Image image(bundle);
  const uint32_t dataConstants = [&] {
    uint32_t number = 0;
    for (const macho::Segment& segment : image.Segments()) {
      for (const macho::Section& section : segment.sections) {
        ++number;
        if (segment.name == "__DATA" && section.name == "__const") return number;
      }
    }
    return 0u;
  }();
  const Found found = First(Contents::Data, ReferenceForm::Absolute, Contents::Code);
  ASSERT_EQ(macho::SectionAt(image, found.imageAddress).second->name, "__const");
  ExpectOneFault(Check(WithRelocationNaming(found.imageAddress, dataConstants)),
                 {found.place, "names section " + std::to_string(dataConstants), "__text"});
}

// A stub the indirect symbol table names otherwise than it names the
// pointer the stub jumps through: the calls through it reach the wrong import.
TEST_F(LinkCheck, RefusesAStubTheIndirectSymbolTableNamesOtherwise) {
  const macho::Image image(bundle);
  const macho::Section& stubs = *image.FindSection("__TEXT", "__symbol_stub");
  const size_t first = image.Tables().indirectSymbols.offset + stubs.indirectIndex * 4;
  std::vector<uint8_t> swapped = bundle;
  SetWord(swapped, first, WordAt(bundle, first + 4));
  SetWord(swapped, first + 4, WordAt(bundle, first));
  const macho::LinkCheck check = Check(swapped);
  ASSERT_FALSE(check.faults.empty());
  for (const std::string& fault : check.faults) {
    EXPECT_TRUE(fault.find("by the indirect symbol table") != std::string::npos ||
                fault.find("name different symbols") != std::string::npos)
        << fault;
  }
}

// The padding between the constants holds nothing of the object, and the
// check wants it zero, so that one object always gives one file.
TEST_F(LinkCheck, RefusesPaddingBetweenTheConstantsThatIsNotZero) {
  const macho::Image image(bundle);
  const std::vector<uint32_t> padding = macho::AtomMap(object(), image).ConstantPadding();
  ASSERT_FALSE(padding.empty());
  std::vector<uint8_t> spoiled = bundle;
  spoiled[macho::ImageFileOffset(image, padding.back(), 1)] = 0xB7;
  ExpectOneFault(Check(spoiled), {"__TEXT,__const+", "padding", "not zero"});
}

// --- The check's own reading of the object

// The check and the writer read the object each with code of its own, and
// find the same sections, symbols and references in it.
TEST(LinkCheckObject, ReadsTheObjectAsTheWriterDoes) {
  const std::vector<uint8_t> file = macho::ReadFile(ZKT_BUNDLE_OBJECT_PATH);
  EXPECT_EQ(object_readings::FirstDisagreement(macho::ObjectFile(file), macho::check::Object(file)),
            "");
}

// Where the object's load commands, sections and tables are, read from its
// words, for copies of it to be damaged there.
struct ObjectLayout {
  explicit ObjectLayout(const std::vector<uint8_t>& file) {
    size_t at = 28;
    for (uint32_t i = 0; i < WordAt(file, 16); ++i) {
      if (WordAt(file, at) == 0x2) symbolTableCommand = at;
      at += WordAt(file, at + 4);
    }
    const size_t firstSymbol = WordAt(file, symbolTableCommand + 8);
    firstSymbolName = firstSymbol;
    stringTableSize = WordAt(file, symbolTableCommand + 20);
    firstRelocation = WordAt(file, kFirstSection + 48);
  }
  static constexpr size_t kSegmentCommand = 28;
  static constexpr size_t kFirstSection = kSegmentCommand + 56;  // __TEXT,__text
  size_t symbolTableCommand = 0;
  size_t firstSymbolName = 0;  // the offset of the first symbol's n_strx
  uint32_t stringTableSize = 0;
  size_t firstRelocation = 0;  // __TEXT,__text's first relocation entry
};

struct ObjectDamage {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const ObjectLayout&)> damage;
  const char* refusal;
};

void PrintTo(const ObjectDamage& damage, std::ostream* out) { *out << damage.name; }

class LinkCheckObjectRefusal : public ::testing::TestWithParam<ObjectDamage> {};

// A damaged object is refused in one line that names the place, before the
// check reads the image.
TEST_P(LinkCheckObjectRefusal, NamesThePlace) {
  std::vector<uint8_t> file = macho::ReadFile(ZKT_BUNDLE_OBJECT_PATH);
  const ObjectLayout layout(file);
  GetParam().damage(file, layout);
  try {
    const macho::check::Object object(file);
    ADD_FAILURE() << "the damaged object was read";
  } catch (const macho::check::UnreadableObject& refusal) {
    const std::string reason = refusal.what();
    EXPECT_NE(reason.find(GetParam().refusal), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

// The type bits of a relocation entry, in either of its layouts.
void SetRelocationType(std::vector<uint8_t>& file, size_t entry, uint32_t type) {
  const bool scattered = (WordAt(file, entry) & 0x80000000) != 0;
  const size_t word = scattered ? entry : entry + 4;
  const uint32_t shift = scattered ? 24 : 28;
  SetWord(file, word, (WordAt(file, word) & ~(0xFu << shift)) | type << shift);
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, LinkCheckObjectRefusal,
    ::testing::Values(
        ObjectDamage{"CutInItsHeader", [](auto& file, auto&) { file.resize(20); },
                     "truncated: the file ends inside the header"},
        ObjectDamage{"ForAnotherProcessor", [](auto& file, auto&) { SetWord(file, 4, 18); },
                     "not for 32-bit x86: its CPU type is 18"},
        ObjectDamage{"ABundle", [](auto& file, auto&) { SetWord(file, 12, 8); },
                     "not an object file: its file type is 8"},
        ObjectDamage{"ALoadCommandOfNoSize",
                     [](auto& file, auto&) { SetWord(file, ObjectLayout::kSegmentCommand + 4, 0); },
                     "load command 0 has a size of 0"},
        ObjectDamage{"SectionBytesPastTheEnd",
                     [](auto& file, auto&) {
                       SetWord(file, ObjectLayout::kFirstSection + 40,
                               static_cast<uint32_t>(file.size()));
                     },
                     "truncated: the file ends inside section 0 (__TEXT,__text)"},
        ObjectDamage{"ASectionNameWithAControlCharacter",
                     [](auto& file, auto&) { file[ObjectLayout::kFirstSection + 2] = '\n'; },
                     "section 0 has a name with a control character"},
        ObjectDamage{"ASectionOfInitializers",
                     [](auto& file, auto&) {
                       const size_t flags = ObjectLayout::kFirstSection + 56;
                       SetWord(file, flags, (WordAt(file, flags) & ~0xFFu) | 0x9);
                     },
                     "section 0 (__TEXT,__text) is of type 9, which the check does not handle"},
        ObjectDamage{"RelocationsPastTheEnd",
                     [](auto& file, auto&) {
                       SetWord(file, ObjectLayout::kFirstSection + 48,
                               static_cast<uint32_t>(file.size()));
                     },
                     "truncated: the file ends inside __TEXT,__text's relocations"},
        ObjectDamage{
            "ARelocationOfAnotherType",
            [](auto& file, auto& layout) { SetRelocationType(file, layout.firstRelocation, 5); },
            "is of type 5, which the check does not handle"},
        ObjectDamage{"ADifferenceWithoutItsPair",
                     [](auto& file, auto& layout) {
                       SetRelocationType(file, layout.firstRelocation, 4);
                       SetRelocationType(file, layout.firstRelocation + 8, 0);
                     },
                     "is a difference not followed by its PAIR"},
        ObjectDamage{"ASymbolNamedOutsideTheStrings",
                     [](auto& file, auto& layout) {
                       SetWord(file, layout.firstSymbolName, layout.stringTableSize);
                     },
                     "symbol 0's name lies outside the string table"},
        ObjectDamage{
            "NoSymbolTable",
            [](auto& file, auto& layout) { SetWord(file, layout.symbolTableCommand, 0x7F); },
            "has no symbol table"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
