// The bundle's link check, on the bundle (in the classic form, as it ships,
// and in the compressed form the linker wrote) and on copies of it with one
// reference, pointer, rebase or binding wrong; and the post-link step that
// points the references to constants at their own constants.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "macho/fixups.h"
#include "macho/link_check.h"
#include "macho/placement.h"

namespace {

using macho::Contents;
using macho::Reference;
using macho::ReferenceForm;

uint32_t WordAt(const std::vector<uint8_t>& file, size_t at) {
  uint32_t word;
  memcpy(&word, file.data() + at, sizeof word);
  return word;
}
void SetWord(std::vector<uint8_t>& file, size_t at, uint32_t word) { memcpy(file.data() + at, &word, sizeof word); }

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

  macho::LinkCheck Check(const std::vector<uint8_t>& image) const { return macho::CheckLink(object_, macho::Image(image)); }

  // The first reference from a section holding `from` to one holding `to`, of `form`.
  Found First(Contents from, ReferenceForm form, Contents to, bool isImport = false) const {
    const macho::Image image(bundle);
    const macho::Placement placement(object_, image);
    for (const Reference& reference : object_.References()) {
      const macho::ObjectSection& section = object_.Sections()[reference.section];
      const bool matches = section.Contents() == from && reference.form == form && reference.import.empty() != isImport &&
                           (isImport || object_.Sections()[reference.targetSection].Contents() == to);
      if (!matches) continue;
      const uint32_t address = *placement.ImageAddress(reference.field);
      const size_t offset = macho::ImageFileOffset(image, address, 4);
      return {reference, object_.SectionName(reference.section) + "+" + macho::Hex(reference.field - section.address), address,
              offset};
    }
    ADD_FAILURE() << "the object has no such reference";
    return {};
  }

  // The compressed form with its rebase opcodes changed.
  std::vector<uint8_t> WithRebases(const std::function<void(std::vector<macho::Rebase>&)>& change) const {
    std::vector<uint8_t> copy = compressed;
    const macho::Image image(copy);
    const macho::FileRange stream = image.Info().rebase;
    std::vector<macho::Rebase> rebases = macho::DecodeRebases(image.Bytes(stream), image.Segments());
    change(rebases);
    const std::vector<uint8_t> encoded = macho::EncodeRebases(rebases);
    EXPECT_LE(encoded.size(), stream.size);
    std::fill_n(copy.begin() + stream.offset, stream.size, 0);
    std::copy(encoded.begin(), encoded.end(), copy.begin() + stream.offset);
    return copy;
  }

  // A hybrid of the two forms: the compressed one with a local relocation
  // for each of `addresses` beside its rebase opcodes, appended to
  // __LINKEDIT, the file's end, and named by LC_DYSYMTAB.
  std::vector<uint8_t> WithLocalRelocations(const std::vector<uint32_t>& addresses) const {
    std::vector<uint8_t> copy = compressed;
    const macho::Image image(compressed);
    const uint32_t base = image.Segments().front().address;
    const auto tableOffset = static_cast<uint32_t>(copy.size());
    for (uint32_t address : addresses) {
      const macho::RelocationEntry entry{static_cast<int32_t>(address - base), macho::LocalVanillaRelocation(1)};
      const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
      copy.insert(copy.end(), bytes, bytes + sizeof entry);
    }
    const macho::Segment& linkEdit = *image.FindSegment("__LINKEDIT");
    const auto growth = static_cast<uint32_t>(copy.size() - tableOffset);
    SetWord(copy, linkEdit.commandOffset + offsetof(macho::SegmentCommand, fileSize), linkEdit.fileSize + growth);
    SetWord(copy, linkEdit.commandOffset + offsetof(macho::SegmentCommand, memorySize),
            (linkEdit.fileSize + growth + macho::kPageSize - 1) / macho::kPageSize * macho::kPageSize);
    for (const macho::LoadCommand& command : image.Commands()) {
      if (command.command != macho::kCommandDynamicSymbolTable) continue;
      SetWord(copy, command.offset + offsetof(macho::DynamicSymbolTableCommand, localRelocationsOffset), tableOffset);
      SetWord(copy, command.offset + offsetof(macho::DynamicSymbolTableCommand, localRelocationCount),
              static_cast<uint32_t>(addresses.size()));
    }
    return copy;
  }

  std::vector<uint32_t> SlidByOpcodes() const {
    const auto slid = macho::ReadSlidWords(macho::Image(compressed)).fromRebaseOpcodes;
    return std::vector<uint32_t>(slid->begin(), slid->end());
  }

  // The bundle without the local relocation of `address`: the table's last
  // entry takes its place, and the table is one entry shorter.
  std::vector<uint8_t> WithoutLocalRelocation(uint32_t address) const {
    std::vector<uint8_t> copy = bundle;
    const macho::Image image(bundle);
    const macho::SymbolTables& tables = image.Tables();
    const std::vector<macho::RelocationEntry> entries = macho::ReadRelocations(image, tables.localRelocations);
    const uint32_t base = image.Segments().front().address;
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const macho::RelocationEntry& entry) {
      return static_cast<uint32_t>(entry.address) + base == address;
    });
    EXPECT_NE(found, entries.end()) << "no local relocation slides " << macho::Hex(address);
    const size_t at = tables.localRelocations.offset + (found - entries.begin()) * sizeof(macho::RelocationEntry);
    memcpy(copy.data() + at, &entries.back(), sizeof entries.back());
    SetWord(copy, tables.dynamicSymbolTableCommandOffset + offsetof(macho::DynamicSymbolTableCommand, localRelocationCount),
            static_cast<uint32_t>(entries.size() - 1));
    return copy;
  }

  const macho::ObjectFile& object() const { return object_; }

  const std::vector<uint8_t> objectFile = macho::ReadFile(ZKT_BUNDLE_OBJECT_PATH);
  const std::vector<uint8_t> bundle = macho::ReadFile(ZKT_BUNDLE_PATH);
  const std::vector<uint8_t> compressed = macho::ReadFile(ZKT_BUNDLE_COMPRESSED_PATH);

 private:
  const macho::ObjectFile object_{objectFile};
};

// The only fault of `check` names every one of `words`.
void ExpectOneFault(const macho::LinkCheck& check, const std::vector<std::string>& words) {
  ASSERT_EQ(check.faults.size(), 1u) << ::testing::PrintToString(check.faults);
  for (const std::string& word : words) EXPECT_NE(check.faults[0].find(word), std::string::npos) << check.faults[0];
}

size_t Count(const macho::LinkCheck& check, const std::string& kind) {
  for (const auto& [name, count] : check.verified) {
    if (name == kind) return count;
  }
  ADD_FAILURE() << "no count of " << kind;
  return 0;
}

TEST_F(LinkCheck, AcceptsTheBundleInEitherFormAndVerifiesEveryReferenceOfTheObject) {
  const macho::ObjectFile object(objectFile);
  size_t differences = 0, absolutes = 0;
  for (const Reference& reference : object.References()) {
    differences += reference.form == ReferenceForm::Difference;
    absolutes += reference.form == ReferenceForm::Absolute;
  }
  for (const auto* image : {&bundle, &compressed}) {
    const macho::LinkCheck check = Check(*image);
    EXPECT_TRUE(check.faults.empty()) << ::testing::PrintToString(check.faults);
    for (const char* kind : {"to literals", "to constants", "to code", "to data", "to imports", "data pointers"}) {
      EXPECT_GT(Count(check, kind), 0u) << kind;
    }
    EXPECT_EQ(check.references, object.References().size());
    EXPECT_EQ(Count(check, "PIC bases paired"), differences);
    EXPECT_EQ(Count(check, "object addresses slid"), absolutes);
    EXPECT_GT(Count(check, "linker addresses slid"), 0u) << "the stubs' addresses";
    EXPECT_GT(Count(check, "import bindings agreeing"), 0u);
  }
}

struct DisplacementCase {
  const char* name;
  Contents to;
  ReferenceForm form;
  bool isImport;
  const char* kind;
};

void PrintTo(const DisplacementCase& test, std::ostream* out) { *out << test.name; }

class LinkCheckDisplacement : public LinkCheck, public ::testing::WithParamInterface<DisplacementCase> {};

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
    ::testing::Values(DisplacementCase{"Literal", Contents::Literals, ReferenceForm::Difference, false, "LOCAL_SECTDIFF"},
                      DisplacementCase{"Constant", Contents::Constants, ReferenceForm::Difference, false, "LOCAL_SECTDIFF"},
                      DisplacementCase{"Data", Contents::Data, ReferenceForm::Difference, false, "LOCAL_SECTDIFF"},
                      DisplacementCase{"Call", Contents::Code, ReferenceForm::PcRelative, false, "VANILLA (pc-relative)"},
                      DisplacementCase{"Import", Contents::Code, ReferenceForm::PcRelative, true, "VANILLA (pc-relative)"}),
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
                 {found.place, "classic fixups do not slide the address at " + macho::Hex(found.imageAddress)});
}

TEST_F(LinkCheck, RefusesARebaseOpcodeDropped) {
  const Found found = First(Contents::Data, ReferenceForm::Absolute, Contents::Code);
  const macho::Image image(compressed);
  const auto data = static_cast<uint32_t>(image.FindSegment("__DATA") - image.Segments().data());
  const uint32_t offset = found.imageAddress - image.Segments()[data].address;
  const auto dropped =
      WithRebases([&](auto& rebases) { std::erase(rebases, macho::Rebase{data, offset, macho::rebase::kTypePointer}); });
  ExpectOneFault(Check(dropped), {found.place, "rebase opcodes do not slide the address at " + macho::Hex(found.imageAddress)});
}

TEST_F(LinkCheck, RefusesARebaseOfADisplacement) {
  const Found found = First(Contents::Code, ReferenceForm::Difference, Contents::Literals);
  const macho::Image image(compressed);
  const auto text = static_cast<uint32_t>(image.FindSegment("__TEXT") - image.Segments().data());
  const auto added = WithRebases([&](auto& rebases) {
    rebases.push_back({text, found.imageAddress - image.Segments()[text].address, macho::rebase::kTypeTextAbsolute32});
  });
  const macho::LinkCheck check = Check(added);
  ASSERT_EQ(check.faults.size(), 2u) << ::testing::PrintToString(check.faults);
  EXPECT_NE(check.faults[0].find(found.place + " "), std::string::npos) << check.faults[0];
  EXPECT_NE(check.faults[0].find("slides it, though it is no address"), std::string::npos) << check.faults[0];
  EXPECT_NE(check.faults[1].find("slide the word at " + macho::Hex(found.imageAddress)), std::string::npos) << check.faults[1];
}

// A hybrid: its local relocations, read beside its rebase opcodes, must
// slide every address the opcodes slide, and no other.
TEST_F(LinkCheck, AcceptsLocalRelocationsThatSlideEveryAddress) {
  const std::vector<uint32_t> slid = SlidByOpcodes();
  const macho::LinkCheck check = Check(WithLocalRelocations(slid));
  EXPECT_TRUE(check.faults.empty()) << ::testing::PrintToString(check.faults);
  EXPECT_EQ(macho::DecodeLocalRelocations(macho::Image(WithLocalRelocations(slid))), slid);
}

TEST_F(LinkCheck, RefusesLocalRelocationsThatMissAnAddress) {
  const Found found = First(Contents::Data, ReferenceForm::Absolute, Contents::Literals);
  std::vector<uint32_t> slid = SlidByOpcodes();
  std::erase(slid, found.imageAddress);
  ExpectOneFault(Check(WithLocalRelocations(slid)),
                 {found.place, "classic fixups do not slide the address at " + macho::Hex(found.imageAddress)});
}

// A stub the indirect symbol table names otherwise than the lazy-bind
// opcodes name its pointer: the calls through it reach the wrong import.
TEST_F(LinkCheck, RefusesAStubTheIndirectSymbolTableNamesOtherwise) {
  const macho::Image image(bundle);
  const macho::Section& stubs = *image.FindSection("__TEXT", "__stubs");
  const size_t first = image.Tables().indirectSymbols.offset + stubs.indirectIndex * 4;
  std::vector<uint8_t> swapped = bundle;
  SetWord(swapped, first, WordAt(bundle, first + 4));
  SetWord(swapped, first + 4, WordAt(bundle, first));
  const macho::LinkCheck check = Check(swapped);
  ASSERT_FALSE(check.faults.empty());
  for (const std::string& fault : check.faults) {
    EXPECT_TRUE(fault.find("by the indirect symbol table") != std::string::npos ||
                fault.find("name different symbols") != std::string::npos) << fault;
  }
}

// The padding between the constants holds nothing of the object, and the
// linker leaves some of it as its buffer held it: the check wants it zero.
TEST_F(LinkCheck, RefusesPaddingBetweenTheConstantsThatIsNotZero) {
  const macho::Image image(bundle);
  const std::vector<uint32_t> padding = macho::Placement(object(), image).ConstantPadding();
  ASSERT_FALSE(padding.empty());
  std::vector<uint8_t> spoiled = bundle;
  spoiled[macho::ImageFileOffset(image, padding.back(), 1)] = 0xB7;
  ExpectOneFault(Check(spoiled), {"__TEXT,__const+", "padding", "not zero"});
}

// The post-link step on the compressed form with its references to
// constants all reaching the first constant, as the linker leaves them.
class RepairConstantReferences : public LinkCheck {
 protected:
  std::vector<uint8_t> AsLinked() const {
    std::vector<uint8_t> linked = compressed;
    const macho::Image image(compressed);
    const uint32_t first = image.FindSection("__TEXT", "__const")->address;
    const macho::ObjectFile object(objectFile);
    const macho::Placement placement(object, image);
    for (const Reference& reference : object.References()) {
      if (reference.form != ReferenceForm::Difference ||
          object.Sections()[reference.targetSection].Contents() != Contents::Constants) {
        continue;
      }
      const uint32_t field = *placement.ImageAddress(reference.field);
      const size_t at = macho::ImageFileOffset(image, field, 4);
      SetWord(linked, at, first - *placement.ImageAddress(reference.base));
    }
    return linked;
  }

  // Runs the step on a copy of `image`; its exit status and the result.
  std::pair<int, std::vector<uint8_t>> Repair(const std::vector<uint8_t>& image) const {
    const std::string path = ::testing::TempDir() + "repair_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const int status = system((std::string(ZKT_REPAIR_CONSTANT_REFERENCES) + " " + ZKT_BUNDLE_OBJECT_PATH + " " + path).c_str());
    std::vector<uint8_t> repaired = macho::ReadFile(path);
    std::remove(path.c_str());
    return {status, repaired};
  }
};

// With the padding between the constants as the linker may leave it, too.
TEST_F(RepairConstantReferences, PointsEachAtItsOwnConstantAndClearsThePadding) {
  std::vector<uint8_t> linked = AsLinked();
  const macho::Image image(compressed);
  for (const uint32_t address : macho::Placement(object(), image).ConstantPadding()) {
    linked[macho::ImageFileOffset(image, address, 1)] = 0xB7;
  }
  ASSERT_NE(linked, compressed);
  EXPECT_FALSE(Check(linked).faults.empty());
  const auto [status, repaired] = Repair(linked);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(repaired == compressed) << "the repaired image differs from the bundle's";
  EXPECT_TRUE(Check(repaired).faults.empty());
}

// Where the constants' bytes are nowhere in the image, nothing proves
// where they went, and the step refuses the image instead of guessing.
TEST_F(RepairConstantReferences, RefusesAnImageWithoutTheConstantsBytes) {
  std::vector<uint8_t> linked = AsLinked();
  const macho::Image image(compressed);
  const uint32_t constants = image.FindSection("__TEXT", "__const")->address;
  const size_t at = macho::ImageFileOffset(image, constants, 1);
  linked[at] ^= 0xFF;
  EXPECT_NE(Repair(linked).first, 0);
}

}  // namespace
