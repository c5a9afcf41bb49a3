// The stand-in's Mach-O loader on the real bundle (in the classic form), on
// the bundle as it was before its classic form was written (the compressed
// form), and on copies of either that are truncated or corrupted: each is
// refused with a one-line reason, before any of its code runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "macho/image.h"
#include "standin/host.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using standin::MachOFixups;

// Reads the file afresh on each call and returns the bytes by value, so a test may damage its
// vector without another test seeing it.
std::vector<uint8_t> RealBundle() { return macho::ReadFile(ZKT_BUNDLE_PATH); }
// A host that reads a bundle's fixups so.
standin::HostOptions Reading(MachOFixups fixups) {
  standin::HostOptions options;
  options.machOFixups = fixups;
  return options;
}
std::vector<uint8_t> CompressedBundle() { return macho::ReadFile(ZKT_BUNDLE_COMPRESSED_PATH); }

// A file of its own for each process, as ctest runs the suite twice at once.
std::string WriteCopy(const std::vector<uint8_t>& bytes) {
  // A parameterized test's name holds a slash, as in IsRefusedWithItsReason/NoEntryPoint, which
  // would name a directory in the path below, so slashes become underscores. current_test_info()
  // is null outside a running test, so this must be called from a test's body.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  // Two copies written by one test share this path: the later overwrites the earlier. A caller has
  // to be done with one copy before it writes the next.
  const std::string path = ::testing::TempDir() + "bundle_copy_" + std::to_string(getpid()) + "_" + name;
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before its path is returned for loading.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What Host::Load says when it refuses `bytes`; empty when it loads them.
std::string RefusalOf(const std::vector<uint8_t>& bytes, MachOFixups fixups = MachOFixups::AsRecorded) {
  const std::string path = WriteCopy(bytes);
  std::string refusal;
  // The host lives inside the try block, so it is destroyed before the copy is removed, whether
  // Load returns or throws. An exception that is not a runtime_error passes through and fails the
  // test instead of counting as a refusal.
  try {
    standin::Host host(Reading(fixups));
    host.Load(path);
  } catch (const std::runtime_error& error) {
    refusal = error.what();
  }
  std::remove(path.c_str());
  return refusal;
}

using macho::ReadWord;
using macho::WriteWord;

// Gives the file offset of the first load command of that kind, which is where its command word
// lies.
size_t CommandOffset(const macho::Image& image, uint32_t command) {
  for (const macho::LoadCommand& each : image.Commands()) {
    if (each.command == command) return each.offset;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so some offset must still be
  // returned. A write to offset 0 would then land on the magic number.
  ADD_FAILURE() << "the bundle has no load command " << command;
  return 0;
}

// Gives the file offset of the flags word in the section's header, not of the section's contents.
// The section must be in the image, as the pointer is used without a check.
size_t SectionFlags(const macho::Image& image, const char* segment, const char* section) {
  return image.FindSection(segment, section)->headerOffset + offsetof(macho::SectionHeader, flags);
}

// Where `text` first occurs inside `range` of the file.
size_t Find(const std::vector<uint8_t>& bytes, macho::FileRange range, std::string_view text) {
  const auto start = bytes.begin() + range.offset;
  // The search matches bytes without regard to a terminating zero, so a longer name that begins
  // with the text would match too. If nothing matches, the expectation fails the test and the
  // offset returned is the end of the range.
  const auto found = std::search(start, start + range.size, text.begin(), text.end());
  EXPECT_NE(found, start + range.size) << text << " is not where it was looked for";
  return static_cast<size_t>(found - bytes.begin());
}

// The first opcode of a bind stream that sets the library by an immediate ordinal.
size_t FirstOrdinalOpcode(const std::vector<uint8_t>& bytes, macho::FileRange range) {
  // Tests each byte without decoding operands, so the result is the opcode only if no operand byte
  // before it has the same opcode bits.
  for (size_t at = range.offset; at < range.offset + range.size; ++at) {
    if ((bytes[at] & macho::bind::kOpcodeMask) == macho::bind::kSetDylibOrdinalImmediate) return at;
  }
  ADD_FAILURE() << "no ordinal opcode in the bind stream";
  return range.offset;
}

// One way to damage a bundle. The function gets the bytes to change and an image read from the
// undamaged bytes, with which it finds its places. The reason is a part of the message expected
// from the loader, and the name becomes part of the test's name, so it must be unique within its
// table and hold only characters that gtest allows.
struct Corruption {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const macho::Image&)> apply;
  const char* reason;
};

// These cases are applied to the compressed form, and many find their place through the stream
// ranges of image.Info(). Each leaves the file's length as it was. Edits to a name replace one
// character: index 6 of _memcmp is its final p, which gives _memcmx.
const Corruption kCorruptions[] = {
    {"SixtyFourBitMagic", [](auto& bytes, auto&) { WriteWord(bytes, 0, 0xFEEDFACF); }, "not a 32-bit Mach-O file"},
    {"ForAnotherProcessor", [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, cpuType), 18); },
     "not for 32-bit x86"},
    {"ALibraryNotABundle", [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, fileType), 6); },
     "not a bundle"},
    {"FlatNamespace",
     [](auto& bytes, auto&) {
       // Clears the one bit and keeps the header's other flags, so that nothing else about the
       // header can cause the refusal.
       const size_t flags = offsetof(macho::MachHeader, flags);
       WriteWord(bytes, flags, ReadWord(bytes, flags) & ~macho::kFlagTwoLevel);
     },
     "two-level namespace"},
    {"LoadCommandsPastTheEnd",
     [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, commandsSize), 0x7FFFFFF0); },
     "truncated"},
    {"UnhandledLoadCommand",  // the source version becomes a run-path command
     [](auto& bytes, auto& image) { WriteWord(bytes, CommandOffset(image, macho::kCommandSourceVersion), 0x8000001C); },
     "needs load command 0x8000001c"},
    {"InitializerSection",
     [](auto& bytes, auto& image) {
       // Replaces the type bits alone and leaves the section's attributes as they were. The
       // message names the new type by its number, 9.
       const size_t flags = SectionFlags(image, "__DATA", "__const");
       WriteWord(bytes, flags, (ReadWord(bytes, flags) & ~macho::kSectionTypeMask) |
                                   macho::kSectionModInitFunctionPointers);
     },
     "section __DATA,__const is of type 9"},
    {"StubRebasesUnmarked",
     [](auto& bytes, auto& image) {
       // The rebase opcodes for the stubs stay in the stream, so the loader meets slides in a
       // section whose flags no longer announce them.
       const size_t flags = SectionFlags(image, "__TEXT", "__stubs");
       WriteWord(bytes, flags, ReadWord(bytes, flags) & ~macho::kSectionAttributeLocalRelocations);
     },
     "S_ATTR_LOC_RELOC"},
    {"UnhandledRebaseOpcode", [](auto& bytes, auto& image) { bytes[image.Info().rebase.offset] = 0x90; },
     "rebase opcode 0x90 is not handled"},
    {"UnhandledBindOpcode", [](auto& bytes, auto& image) { bytes[image.Info().bind.offset] = 0xD0; },
     "bind opcode 0xd0 is not handled"},
    {"BindByFlatLookup",
     [](auto& bytes, auto& image) {
       // The special form sign-extends its low four bits: 0x0E becomes 0xFE, which is -2 as a
       // signed byte, the ordinal for a flat lookup. The new opcode is one byte, like the one it
       // replaces, so the rest of the stream still decodes.
       bytes[FirstOrdinalOpcode(bytes, image.Info().bind)] = macho::bind::kSetDylibSpecialImmediate | 0x0E;
     },
     "library ordinal -2"},
    {"UnknownLibcFunction",
     [](auto& bytes, auto& image) { bytes[Find(bytes, image.Info().lazyBind, "_memcmp") + 6] = 'x'; },
     "imports _memcmx from /usr/lib/libSystem.B.dylib, which the stand-in cannot bind"},
    {"UnknownCoreServicesFunction",
     [](auto& bytes, auto& image) { bytes[Find(bytes, image.Info().lazyBind, "_NewPtr") + 6] = 's'; },
     "imports _NewPts from /System/Library/Frameworks/CoreServices.framework"},
    {"NoEntryPoint",
     [](auto& bytes, auto& image) { bytes[Find(bytes, image.Info().exports, "_REALPluginMain") + 1] = 'X'; },
     "exports no REALPluginMain"},
};

// A copy of `real` with `corruption` applied.
std::vector<uint8_t> Corrupted(const std::vector<uint8_t>& real, const Corruption& corruption) {
  // Read from the undamaged bytes, so that a corruption made of several writes can still find its
  // later places after the first write.
  const macho::Image image(real);
  std::vector<uint8_t> corrupted = real;
  corruption.apply(corrupted, image);
  return corrupted;
}

class CorruptedBundle : public ::testing::TestWithParam<Corruption> {};

// A bundle that loads gives an empty refusal, which fails the first expectation, so a corruption
// the loader overlooks is reported as well as one refused for another reason.
TEST_P(CorruptedBundle, IsRefusedWithItsReason) {
  const std::string refusal = RefusalOf(Corrupted(CompressedBundle(), GetParam()));
  EXPECT_THAT(refusal, HasSubstr(GetParam().reason));
  EXPECT_THAT(refusal, Not(HasSubstr("\n")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptedBundle, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// The classic form's damage, each refused when the real bundle is read through it.
size_t DynamicSymbolTableField(const macho::Image& image, size_t field) {
  // Turns the offset of a field within the LC_DYSYMTAB command into its offset in the file.
  return image.Tables().dynamicSymbolTableCommandOffset + field;
}
// A relocation entry is two 4-byte words: the address comes first, and the word after it packs the
// symbol number, the pc-relative bit, the length and the type.
size_t FirstLocalRelocation(const macho::Image& image) { return image.Tables().localRelocations.offset; }
// The symbol table entry of the import named `name`.
size_t ImportEntry(const macho::Image& image, std::string_view name) {
  // Symbols are read in table order, so an index into this vector is also the entry's index in the
  // file. Only the undefined range is searched, so a local or defined symbol of the same name is
  // not taken for the import.
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  const macho::SymbolTables& tables = image.Tables();
  for (uint32_t i = tables.undefinedIndex; i < tables.undefinedIndex + tables.undefinedCount; ++i) {
    if (symbols[i].name == name) return tables.symbols.offset + i * sizeof(macho::SymbolEntry);
  }
  ADD_FAILURE() << "the bundle imports no " << name;
  return tables.symbols.offset;
}
// Finds the indirect symbol entry of the section's last pointer. Pointers and entries are both 4
// bytes, so the section's size also measures its run of entries. With indirectIndex 10 and a size
// of 8, the offset is 40 + 8 - 4 = 44, which is entry 11, the second of two.
size_t NonLazyIndirectEntry(const macho::Image& image) {
  const auto* pointers = image.FindSection("__DATA", "__nl_symbol_ptr");
  return image.Tables().indirectSymbols.offset + pointers->indirectIndex * 4 + pointers->size - 4;
}

// These cases are applied to the classic form, whose fixups are found through the symbol tables
// instead of the streams of image.Info(). Import names are therefore changed in the string table.
const Corruption kClassicCorruptions[] = {
    {"ExternalRelocations",
     [](auto& bytes, auto& image) {
       // The offset borrows the local relocations' table, so it points inside the file, and the
       // refusal cannot be for a table past its end.
       WriteWord(bytes, DynamicSymbolTableField(image, offsetof(macho::DynamicSymbolTableCommand, externalRelocationsOffset)),
                 image.Tables().localRelocations.offset);
       WriteWord(bytes, DynamicSymbolTableField(image, offsetof(macho::DynamicSymbolTableCommand, externalRelocationCount)), 1);
     },
     "has external relocations, which are not handled"},
    {"ScatteredLocalRelocation",
     [](auto& bytes, auto& image) {
       // The scattered flag is the top bit of an entry's first word, the one that otherwise holds
       // the address.
       const size_t at = FirstLocalRelocation(image);
       WriteWord(bytes, at, ReadWord(bytes, at) | macho::kRelocationScattered);
     },
     "has a scattered local relocation"},
    {"PcRelativeLocalRelocation",
     [](auto& bytes, auto& image) {
       // The second word keeps the symbol number in its low 24 bits, so bit 24 is the pc-relative
       // flag. The length and type above it are unchanged.
       const size_t at = FirstLocalRelocation(image) + 4;
       WriteWord(bytes, at, ReadWord(bytes, at) | 1u << 24);
     },
     "is not a 4-byte GENERIC_RELOC_VANILLA"},
    {"LocalRelocationOutsideTheBundle",
     [](auto& bytes, auto& image) { WriteWord(bytes, FirstLocalRelocation(image), 0x7FFFFFF0); },
     "the local relocation at 0x7ffffff0 lies outside the bundle"},
    {"StubRelocationsUnmarked",
     [](auto& bytes, auto& image) {
       const size_t flags = SectionFlags(image, "__TEXT", "__stubs");
       WriteWord(bytes, flags, ReadWord(bytes, flags) & ~macho::kSectionAttributeLocalRelocations);
     },
     "S_ATTR_LOC_RELOC"},
    {"JumpTable",
     [](auto& bytes, auto& image) {
       // Adds the attribute and keeps the section's type and its other attributes, so the loader
       // still sees a section of stubs.
       const size_t flags = SectionFlags(image, "__TEXT", "__stubs");
       WriteWord(bytes, flags, ReadWord(bytes, flags) | macho::kSectionAttributeSelfModifyingCode);
     },
     "__TEXT,__stubs is a jump table, which is not handled"},
    {"IndirectSymbolNamesADefinition",  // symbol 0 is a local one
     [](auto& bytes, auto& image) { WriteWord(bytes, NonLazyIndirectEntry(image), 0); },
     "section __DATA,__nl_symbol_ptr names symbol 0, which is not an import"},
    {"IndirectSymbolsCutShort",
     [](auto& bytes, auto& image) {
       // The size is in bytes and the field is a count of 4-byte entries: a size of 40 means 10
       // entries, and 9 is written. The last pointer that needs an entry is then left without one.
       WriteWord(bytes, DynamicSymbolTableField(image, offsetof(macho::DynamicSymbolTableCommand, indirectSymbolCount)),
                 static_cast<uint32_t>(image.Tables().indirectSymbols.size / 4 - 1));
     },
     "has more pointers than the indirect symbol table has entries for"},
    {"ImportFromNoLibrary",
     [](auto& bytes, auto& image) {
       // The description is a 16-bit little-endian field with the library ordinal in its high
       // byte, hence the write one byte further on. The low byte, with the reference flags, is
       // kept.
       const size_t description = ImportEntry(image, "_memcpy") + offsetof(macho::SymbolEntry, description);
       bytes[description + 1] = 3;  // the library ordinal: there are two
     },
     "binds _memcpy through library ordinal 3"},
    {"UnknownLibcFunction",
     [](auto& bytes, auto& image) { bytes[Find(bytes, image.Tables().strings, "_memcmp") + 6] = 'x'; },
     "imports _memcmx from /usr/lib/libSystem.B.dylib, which the stand-in cannot bind"},
    {"UnknownCoreServicesFunction",
     [](auto& bytes, auto& image) { bytes[Find(bytes, image.Tables().strings, "_NewPtr") + 6] = 's'; },
     "imports _NewPts from /System/Library/Frameworks/CoreServices.framework"},
    {"ImportsTheStubBinder",  // which libSystem has only from 10.6 on
     [](auto& bytes, auto& image) {
       // Its name is back where the linker wrote it, and _memmove's import names it.
       const std::vector<uint8_t> compressed = CompressedBundle();
       // The entry is looked up in the compressed form because the classic one is not expected to
       // import this symbol. Only its name offset is used, counted from the start of the string
       // table.
       const macho::Image linked(compressed);
       const auto entry = macho::ReadStructure<macho::SymbolEntry>(compressed, ImportEntry(linked, "dyld_stub_binder"), "a symbol");
       const std::string_view binder = "dyld_stub_binder";
       // Copies the characters without a terminating zero, so the name ends properly only if the
       // byte after it in the string table is already zero.
       std::copy(binder.begin(), binder.end(), bytes.begin() + image.Tables().strings.offset + entry.nameOffset);
       // The name offset is the first word of a symbol entry, so writing there renames the import
       // and leaves its library ordinal as it was. That is why the message still names libSystem.
       WriteWord(bytes, ImportEntry(image, "_memmove"), entry.nameOffset);
     },
     "imports dyld_stub_binder from /usr/lib/libSystem.B.dylib, which the stand-in cannot bind"},
    {"NoEntryPoint",
     [](auto& bytes, auto& image) { bytes[Find(bytes, image.Tables().strings, "_REALPluginMain") + 1] = 'X'; },
     "exports no REALPluginMain"},
};

class CorruptedClassicBundle : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptedClassicBundle, IsRefusedWithItsReason) {
  const std::vector<uint8_t> corrupted = Corrupted(RealBundle(), GetParam());
  // This form carries no compressed information, so both settings lead to the same tables and must
  // give the same reason.
  for (MachOFixups fixups : {MachOFixups::AsRecorded, MachOFixups::Classic}) {
    const std::string refusal = RefusalOf(corrupted, fixups);
    EXPECT_THAT(refusal, HasSubstr(GetParam().reason));
    EXPECT_THAT(refusal, Not(HasSubstr("\n")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptedClassicBundle, ::testing::ValuesIn(kClassicCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassicBundle, HasNoCompressedInformation) {
  const std::vector<uint8_t> real = RealBundle();
  const macho::Image image(real);
  EXPECT_FALSE(image.HasDyldInfo());
  EXPECT_GT(image.Tables().localRelocations.size, 0u);
  // An empty refusal means that the bundle loaded.
  EXPECT_EQ(RefusalOf(real, MachOFixups::Classic), "");
}

// The loaders of 10.4 and 10.5 refuse LC_DYLD_INFO_ONLY, which carries LC_REQ_DYLD.
TEST(ClassicBundle, AClassicLoaderRefusesTheCompressedForm) {
  // Shows first that the file loads as recorded, so the refusal that follows comes from the
  // setting and not from damage. The number in that message is the command 0x22 with the
  // LC_REQ_DYLD bit, 0x80000000, set.
  EXPECT_EQ(RefusalOf(CompressedBundle(), MachOFixups::AsRecorded), "");
  EXPECT_THAT(RefusalOf(CompressedBundle(), MachOFixups::Classic),
              HasSubstr("needs load command 0x80000022, which a loader of the classic form does not know"));
}

// The real bundle with an LC_DYLD_INFO (no LC_REQ_DYLD: older loaders skip
// it) whose rebase stream is one unhandled opcode: read as recorded, the
// compressed form is refused; read through its classic form, it runs.
TEST(ClassicBundle, AHybridIsReadThroughItsClassicFormAlone) {
  std::vector<uint8_t> bytes = RealBundle();
  // The new command goes directly after the last one, into the space before the first section's
  // contents. That space must hold the command and one more byte for its stream. This is worked
  // out before the header's size field is changed below.
  const uint32_t commandsEnd = sizeof(macho::MachHeader) + ReadWord(bytes, offsetof(macho::MachHeader, commandsSize));
  // Zeroed, so that the bind, lazy-bind and export streams are empty and the rebase stream alone
  // can cause a refusal.
  macho::DyldInfoCommand info{};
  info.command = macho::kCommandDyldInfo;
  info.size = sizeof info;
  info.rebaseOffset = commandsEnd + sizeof info;
  info.rebaseSize = 1;
  memcpy(bytes.data() + commandsEnd, &info, sizeof info);
  bytes[info.rebaseOffset] = 0x90;
  // The count and the size must both grow, or the header would disagree with the commands that
  // follow it. The size does not include the header itself, which is why it is subtracted again on
  // the next line.
  WriteWord(bytes, offsetof(macho::MachHeader, commandCount), ReadWord(bytes, offsetof(macho::MachHeader, commandCount)) + 1);
  WriteWord(bytes, offsetof(macho::MachHeader, commandsSize), commandsEnd + sizeof info - sizeof(macho::MachHeader));
  // Proves that the planted stream is really read under this setting. Without that, the success
  // below would not show that the classic setting ignores it.
  EXPECT_THAT(RefusalOf(bytes, MachOFixups::AsRecorded), HasSubstr("rebase opcode 0x90 is not handled"));

  const std::string path = WriteCopy(bytes);
  standin::Host host(Reading(MachOFixups::Classic));
  host.Load(path);
  // Running a function checks more than loading does: LeftZKT copies its bytes through the memcpy
  // stub, so the result is right only if the classic fixups were applied. The first 2 bytes of {1,
  // 2, 3} are {1, 2}.
  const standin::Value left = host.Call(host.NewBlock({1, 2, 3}), "LeftZKT", {2});
  EXPECT_EQ(host.BytesOf(left.AsObject()), (std::vector<uint8_t>{1, 2}));
  std::remove(path.c_str());
}

// Every cut of the file, from inside the header to its last byte, lands in
// some structure the loader checks against the file's size.
class TruncatedBundle : public ::testing::TestWithParam<bool> {};

// The parameter picks the form: true is the classic one, false the compressed one.
TEST_P(TruncatedBundle, IsRefusedWhereverItIsCut) {
  const std::vector<uint8_t> real = GetParam() ? RealBundle() : CompressedBundle();
  const size_t commandsEnd = sizeof(macho::MachHeader) + ReadWord(real, offsetof(macho::MachHeader, commandsSize));
  std::vector<size_t> lengths;
  // Cuts at every length through the header and the start of the commands. It begins at 4 because
  // a shorter piece does not hold the whole magic number.
  for (size_t length = 4; length < 64; ++length) lengths.push_back(length);
  // The step is no multiple of 4, so the cuts fall at every alignment within a word: 64, 77, 90
  // and 103 leave remainders 0, 1, 2 and 3. The step of 211 below does the same for the rest of
  // the file, with fewer loads.
  for (size_t length = 64; length < commandsEnd; length += 13) lengths.push_back(length);
  for (size_t length = commandsEnd; length < real.size(); length += 211) lengths.push_back(length);
  // The steps may pass over the last byte, so the shortest possible cut is added by itself. If
  // they do reach it, that length is merely tried twice.
  lengths.push_back(real.size() - 1);
  for (size_t length : lengths) {
    const std::string refusal = RefusalOf(std::vector<uint8_t>(real.begin(), real.begin() + length));
    EXPECT_THAT(refusal, HasSubstr("truncated")) << "cut after " << length << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, TruncatedBundle, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Classic" : "Compressed"); });

// The wording is left open, as the text is in no known format. It must only be refused, with a
// message that is one line and not empty.
TEST(MachOLoader, RefusesAFileThatIsNoPluginAtAll) {
  const std::string text = "not a plugin\n";
  EXPECT_THAT(RefusalOf(std::vector<uint8_t>(text.begin(), text.end())), Not(HasSubstr("\n")));
  EXPECT_THAT(RefusalOf(std::vector<uint8_t>(text.begin(), text.end())), Not(testing::IsEmpty()));
}

TEST(MachOLoader, SaysWhichKindOfFileItLoaded) {
  standin::Host bundleHost(Reading(MachOFixups::Classic));
  bundleHost.Load(ZKT_BUNDLE_PATH);
  EXPECT_EQ(bundleHost.PluginFormat(), "Mach-O i386 bundle");
}

// The compressed bundle with its rebase stream cut to the data's words.
std::vector<uint8_t> CompressedWithoutStubRebases() {
  std::vector<uint8_t> bytes = CompressedBundle();
  const macho::Image image(bytes);
  std::vector<macho::Rebase> dataRebases;
  // The rebases are decoded in full before the old stream is cleared below. The stubs' addresses
  // lie in code and have a different rebase type, so keeping the pointer type drops them.
  for (const macho::Rebase& rebase : macho::DecodeRebases(image.Bytes(image.Info().rebase), image.Segments())) {
    if (rebase.type == macho::rebase::kTypePointer) dataRebases.push_back(rebase);
  }
  const std::vector<uint8_t> stream = macho::EncodeRebases(dataRebases);
  // The new stream is written over the old one, so it must not be longer, or it would run into
  // whatever follows.
  EXPECT_LE(stream.size(), image.Info().rebase.size);
  // A zero byte is the opcode that ends a rebase stream, so the unused rest can stay zero and the
  // stream's recorded size need not change.
  std::fill_n(bytes.begin() + image.Info().rebase.offset, image.Info().rebase.size, 0);
  std::copy(stream.begin(), stream.end(), bytes.begin() + image.Info().rebase.offset);
  return bytes;
}

// The classic bundle without the local relocations of its stubs.
std::vector<uint8_t> ClassicWithoutStubRelocations() {
  std::vector<uint8_t> bytes = RealBundle();
  const macho::Image image(bytes);
  const macho::SymbolTables& tables = image.Tables();
  const macho::Section* stubs = image.FindSection("__TEXT", "__stubs");
  std::vector<macho::RelocationEntry> kept;
  for (const macho::RelocationEntry& relocation : macho::ReadRelocations(image, tables.localRelocations)) {
    // A local relocation's address is an offset from the first segment's address, so that base is
    // added before comparing it with the section's.
    const uint32_t address = image.Segments().front().address + static_cast<uint32_t>(relocation.address);
    // One unsigned comparison covers both ends of the section. With stubs at 0x1000 and a size of
    // 0x40, 0x1010 gives 0x10 and is dropped, 0x1040 gives 0x40 and is kept, and 0x0FF0 wraps to
    // 0xFFFFFFF0 and is kept.
    if (address - stubs->address >= stubs->size) kept.push_back(relocation);
  }
  // Strictly less, as at least one relocation must have gone. Otherwise the death test would run
  // an intact bundle.
  EXPECT_LT(kept.size() * sizeof(macho::RelocationEntry), tables.localRelocations.size);
  std::fill_n(bytes.begin() + tables.localRelocations.offset, tables.localRelocations.size, 0);
  memcpy(bytes.data() + tables.localRelocations.offset, kept.data(), kept.size() * sizeof(macho::RelocationEntry));
  // Unlike a rebase stream, this table has no end marker, so the count must shrink with it, or the
  // zeroed entries would be read as relocations.
  WriteWord(bytes, DynamicSymbolTableField(image, offsetof(macho::DynamicSymbolTableCommand, localRelocationCount)),
            static_cast<uint32_t>(kept.size()));
  return bytes;
}

// Without the rebases of its stubs, in either form, the bundle runs only at
// the address it was linked for: loaded anywhere else, its first call
// through a stub (memcpy, as LeftZKT copies its bytes) jumps through an
// address that was never slid.
class MachOLoaderDeathTest : public ::testing::TestWithParam<bool> {};

TEST_P(MachOLoaderDeathTest, ABundleWithoutItsStubRebasesCrashes) {
  // In this style the child process starts the test program again instead of carrying on from a
  // fork. It therefore runs the lines before EXPECT_EXIT too and, having another process id,
  // writes its copy under another path.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = WriteCopy(GetParam() ? ClassicWithoutStubRelocations() : CompressedWithoutStubRebases());
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports the fault and exits.
  const auto crashed = ::testing::ExitedWithCode(1);
  // Matched against what the child writes to its standard error, which distinguishes this crash
  // from another exit with status 1.
  const char* const report = "SEGV";
#else
  const auto crashed = ::testing::KilledBySignal(SIGSEGV);
  const char* const report = "";
#endif
  // The child that dies runs the test afresh, with a copy of its own, which
  // it removes once the bundle is read, as it never reaches the end.
  EXPECT_EXIT(
      {
        standin::Host host(Reading(MachOFixups::AsRecorded));
        host.Load(path);
        std::remove(path.c_str());
        host.Call(host.NewBlock({1, 2, 3}), "LeftZKT", {2});
      },
      crashed, report);
  // The block above runs in the child alone and removes the child's copy, so the parent still has
  // its own to remove.
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, MachOLoaderDeathTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Classic" : "Compressed"); });

}  // namespace
