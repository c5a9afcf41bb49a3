// The bundle's link check, on the bundle and on copies of it with one
// reference, pointer, local relocation or binding wrong.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atoms.h"
#include "fixups.h"
#include "macho/link_check.h"

namespace {

using macho::Contents;
using macho::Reference;
using macho::ReferenceForm;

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
      const macho::ObjectSection& section = object_.Sections()[reference.section];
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

  const macho::ObjectFile& object() const { return object_; }

  const std::vector<uint8_t> objectFile = macho::ReadFile(ZKT_BUNDLE_OBJECT_PATH);
  const std::vector<uint8_t> bundle = macho::ReadFile(ZKT_BUNDLE_PATH);

 private:
  const macho::ObjectFile object_{objectFile};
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
  const macho::ObjectFile object(objectFile);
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

}  // namespace
