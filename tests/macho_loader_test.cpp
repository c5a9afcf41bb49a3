// The stand-in's Mach-O loader on the real bundle and on copies of it that
// are truncated or corrupted, each refused with a one-line reason before any
// of its code runs; and the entries through which the bundle calls out, each
// of which reports a call whose arguments are not 16-byte aligned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "macho/image.h"
#include "standin/host.h"
#include "standin/macho_bundle.h"

// Calls `function` with three word arguments that start `misalignment` bytes
// past a 16-byte boundary, and gives what it answers in EAX.
extern "C" uint32_t zkt_test_CallWithArgumentsAt(uint32_t misalignment, const void* function,
                                                 uint32_t first, uint32_t second, uint32_t third);
// The frame is i386 cdecl: 8(%ebp) is the misalignment, 12(%ebp) the function, and 16, 20 and
// 24(%ebp) the three words. ESP is rounded down to 16 and lowered by 16 as room for the words,
// then lowered by the misalignment, so for 4 the arguments start at an address ending in 0xC, for
// 12 at one ending in 4, and for 0 on the boundary. The alignment is that of ESP before the call
// pushes its return address. EBP brings the old stack back whatever was subtracted, and EAX passes
// through untouched as the result.
asm(R"(
    .text
    .globl zkt_test_CallWithArgumentsAt
    .hidden zkt_test_CallWithArgumentsAt
    .type zkt_test_CallWithArgumentsAt, @function
zkt_test_CallWithArgumentsAt:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    subl $16, %esp
    subl 8(%ebp), %esp
    movl 16(%ebp), %eax
    movl %eax, 0(%esp)
    movl 20(%ebp), %eax
    movl %eax, 4(%esp)
    movl 24(%ebp), %eax
    movl %eax, 8(%esp)
    call *12(%ebp)
    movl %ebp, %esp
    popl %ebp
    ret
    .size zkt_test_CallWithArgumentsAt, .-zkt_test_CallWithArgumentsAt
)");

namespace {

// The size of LC_DYLD_INFO and LC_DYLD_INFO_ONLY, which the reader refuses.
constexpr uint32_t kDyldInfoCommandSize = 48;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using macho::ReadWord;
using macho::WriteWord;

// Reads the file anew and returns it by value, so a test may change its bytes without touching
// another's.
std::vector<uint8_t> RealBundle() { return macho::ReadFile(ZKT_BUNDLE_PATH); }

// A file of its own for each process: a death test's child writes one of its
// own, and the tests of two builds may run at once.
std::string WriteCopy(const std::vector<uint8_t>& bytes) {
  // The name of a parameterized test has a slash, as in IsRefusedWithItsReason/FlatNamespace,
  // which in a path would name a directory that does not exist.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string path =
      ::testing::TempDir() + "bundle_copy_" + std::to_string(getpid()) + "_" + name;
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file is closed before a caller opens the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What Host::Load says when it refuses `bytes` as a file; empty when it loads them.
std::string HostRefusalOf(const std::vector<uint8_t>& bytes) {
  const std::string path = WriteCopy(bytes);
  std::string refusal;
  // Only a std::runtime_error counts as a refusal. Another kind of exception leaves this function
  // and fails the test, and the copy then stays on disk.
  try {
    standin::Host host;
    host.Load(path);
  } catch (const std::runtime_error& error) {
    refusal = error.what();
  }
  std::remove(path.c_str());
  return refusal;
}

// What the loader says when it refuses `bytes` held in memory; empty when it loads them.
std::string LoaderRefusalOf(const std::vector<uint8_t>& bytes) {
  try {
    // The bundle is loaded and destroyed at once, as only the outcome matters here. A misuse
    // reported on the way fails the test rather than passing for a refusal.
    standin::MachOBundle bundle(bytes, "copy", [](std::string misuse) { ADD_FAILURE() << misuse; });
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Gives the file offset of the first load command whose number matches exactly, the
// required-by-dyld bit included. If there is none the test is marked failed and 0, the offset of
// the header, is returned so that the caller can go on.
size_t CommandOffset(const macho::Image& image, uint32_t command) {
  for (const macho::LoadCommand& each : image.Commands()) {
    if (each.command == command) return each.offset;
  }
  ADD_FAILURE() << "the bundle has no load command " << command;
  return 0;
}

// These helpers turn a field's offset within its structure into its offset in the file, ready for
// ReadWord and WriteWord. The segment or section has to exist, since the result of the search is
// dereferenced unchecked.
size_t SegmentField(const macho::Image& image, const char* segment, size_t field) {
  return image.FindSegment(segment)->commandOffset + field;
}
size_t SectionField(const macho::Image& image, const char* segment, const char* section,
                    size_t field) {
  return image.FindSection(segment, section)->headerOffset + field;
}
size_t SectionFlags(const macho::Image& image, const char* segment, const char* section) {
  return SectionField(image, segment, section, offsetof(macho::SectionHeader, flags));
}
// Replaces the type bits of the section's flags and keeps its attribute bits, so that the loader
// meets the section as it was but for its type.
void SetSectionType(std::vector<uint8_t>& bytes, const macho::Image& image, const char* segment,
                    const char* section, uint32_t type) {
  const size_t flags = SectionFlags(image, segment, section);
  WriteWord(bytes, flags, (ReadWord(bytes, flags) & ~macho::kSectionTypeMask) | type);
}
size_t SymbolTableField(const macho::Image& image, size_t field) {
  return image.Tables().symbolTableCommandOffset + field;
}
size_t DynamicSymbolTableField(const macho::Image& image, size_t field) {
  return image.Tables().dynamicSymbolTableCommandOffset + field;
}
// Offset of the first entry of the table. An entry is two words: the address at +0, and at +4 the
// section number in the low 24 bits with the pc-relative, length, external and type bits above it.
size_t FirstLocalRelocation(const macho::Image& image) {
  return image.Tables().localRelocations.offset;
}

// The symbol table entry of the symbol named `name`, among those from `index` on, `count` of them.
size_t SymbolEntry(const macho::Image& image, std::string_view name, uint32_t index,
                   uint32_t count) {
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  // The index of a symbol in the list is its index in the table, so the entry's place follows from
  // it: with 12-byte entries, symbol 5 starts 60 bytes into the table. The range has to lie inside
  // the table.
  for (uint32_t i = index; i < index + count; ++i) {
    if (symbols[i].name == name)
      return image.Tables().symbols.offset + i * sizeof(macho::SymbolEntry);
  }
  ADD_FAILURE() << "the bundle has no symbol " << name << " where it was looked for";
  // The failure is already recorded; the start of the table is returned so that a caller's write
  // still lands inside the file.
  return image.Tables().symbols.offset;
}
// Looks among the undefined symbols alone, the range LC_DYSYMTAB gives for imports, as ExportEntry
// looks among the defined ones. A local symbol of the same name is therefore not mistaken for
// either.
size_t ImportEntry(const macho::Image& image, std::string_view name) {
  return SymbolEntry(image, name, image.Tables().undefinedIndex, image.Tables().undefinedCount);
}
size_t ExportEntry(const macho::Image& image, std::string_view name) {
  return SymbolEntry(image, name, image.Tables().definedIndex, image.Tables().definedCount);
}
// The indirect symbol table entry of the section's last pointer. Pointers and entries are both 4
// bytes, so the section's size is also the size of its run of entries: for a section of 28 bytes
// the last entry starts 24 bytes after the first.
size_t NonLazyIndirectEntry(const macho::Image& image) {
  const auto* pointers = image.FindSection("__DATA", "__nl_symbol_ptr");
  return image.Tables().indirectSymbols.offset + pointers->indirectIndex * 4 + pointers->size - 4;
}

// Where `text` first occurs inside `range` of the file.
size_t Find(const std::vector<uint8_t>& bytes, macho::FileRange range, std::string_view text) {
  // This compares raw bytes, not whole names, so text inside a longer name matches too. If nothing
  // matches, the test is marked failed and the offset of the range's end is returned.
  const auto start = bytes.begin() + range.offset;
  const auto found = std::search(start, start + range.size, text.begin(), text.end());
  EXPECT_NE(found, start + range.size) << text << " is not where it was looked for";
  return static_cast<size_t>(found - bytes.begin());
}

// Gives the import `victim` the name `name`, written over the name of the
// first local symbol long enough to hold it (locals are for debuggers alone).
void RenameImport(std::vector<uint8_t>& bytes, const macho::Image& image, std::string_view victim,
                  std::string_view name) {
  const macho::SymbolTables& tables = image.Tables();
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  // The new name may be longer than the old one, as dyld_stub_binder with 16 characters is longer
  // than _memmove with 8, and written in place it would run into the name that follows. A local
  // name of at least that length gives the room without moving anything in the string table.
  const auto local = std::find_if(
      symbols.begin() + tables.localIndex, symbols.begin() + tables.localIndex + tables.localCount,
      [&](const macho::Symbol& symbol) { return symbol.name.size() >= name.size(); });
  ASSERT_NE(local, symbols.begin() + tables.localIndex + tables.localCount)
      << "no local name is long enough";
  const uint32_t nameOffset = local->entry.nameOffset;
  std::copy(name.begin(), name.end(), bytes.begin() + tables.strings.offset + nameOffset);
  // The terminator falls inside the old name or on its own terminator, because the name chosen is
  // at least as long as the new one. Without it the tail of a longer old name would be read as
  // part of the new one.
  bytes[tables.strings.offset + nameOffset + name.size()] = 0;
  // The import keeps its place in the symbol table, so the indirect symbols that refer to it by
  // index still do; only its name is read from elsewhere.
  WriteWord(bytes, ImportEntry(image, victim) + offsetof(macho::SymbolEntry, nameOffset),
            nameOffset);
}

// Adds a load command of `command` to the header, its body zero, in the room
// the file leaves before its first section's bytes.
void AddLoadCommand(std::vector<uint8_t>& bytes, uint32_t command, uint32_t size) {
  const uint32_t commandsSize = ReadWord(bytes, offsetof(macho::MachHeader, commandsSize));
  // Load commands start right after the header, so this is the first byte behind the last of them.
  const size_t end = sizeof(macho::MachHeader) + commandsSize;
  // The room has to be zero already: this shows that no section's bytes are overwritten, and it is
  // what leaves the new command's body zero.
  ASSERT_TRUE(std::all_of(bytes.begin() + end, bytes.begin() + end + size,
                          [](uint8_t byte) { return byte == 0; }));
  WriteWord(bytes, end, command);
  WriteWord(bytes, end + 4, size);
  // The header gives both the number of commands and their total size. The two are raised
  // together, so that the added command is part of a consistent list and is refused for what it
  // is.
  WriteWord(bytes, offsetof(macho::MachHeader, commandCount),
            ReadWord(bytes, offsetof(macho::MachHeader, commandCount)) + 1);
  WriteWord(bytes, offsetof(macho::MachHeader, commandsSize), commandsSize + size);
}

// One way to spoil the bundle. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits and underscores.
struct Corruption {
  const char* name;
  // Writes to the bytes, taking its offsets from the image, which is a view of the unspoiled
  // bundle. Offsets and names therefore stay valid while the copy changes.
  std::function<void(std::vector<uint8_t>&, const macho::Image&)> apply;
  // A part of the message the loader must give. It ties the refusal to the check that was meant,
  // since a refusal for another reason would fail the test.
  const char* reason;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Corruption& corruption, std::ostream* out) { *out << corruption.name; }

// Each case leaves the rest of the bundle intact, so that the loader gets as far as the check in
// question and the reason it gives is the expected one.
const Corruption kCorruptions[] = {
    // The header and load commands.
    {"SixtyFourBitMagic", [](auto& bytes, auto&) { WriteWord(bytes, 0, 0xFEEDFACF); },
     "not a 32-bit Mach-O file"},
    {"ForAnotherProcessor",
     [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, cpuType), 18); },
     "not for 32-bit x86"},
    {"ALibraryNotABundle",
     [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, fileType), 6); },
     "not a bundle"},
    {"FlatNamespace",
     [](auto& bytes, auto&) {
       const size_t flags = offsetof(macho::MachHeader, flags);
       WriteWord(bytes, flags, ReadWord(bytes, flags) & ~macho::kFlagTwoLevel);
     },
     "two-level namespace"},
    {"LoadCommandsPastTheEnd",
     [](auto& bytes, auto&) {
       // The size does not wrap, but with the 28-byte header added it comes to 0x8000000C, which
       // is negative in signed 32-bit arithmetic and would then look smaller than the file.
       WriteWord(bytes, offsetof(macho::MachHeader, commandsSize), 0x7FFFFFF0);
     },
     "truncated"},
    {"UnhandledLoadCommand",  // the UUID becomes a run-path command
     [](auto& bytes, auto& image) {
       // The high bit marks a command the loader has to understand to run the file, so it may not
       // be skipped. The command's size and body stay as they were, and the walk over the commands
       // goes on undisturbed.
       WriteWord(bytes, CommandOffset(image, macho::kCommandUuid), 0x8000001C);
     },
     "needs load command 0x8000001c"},
    {"CompressedForm",
     [](auto& bytes, auto&) {
       // This number carries the required-by-dyld bit, while the one in BothForms lacks it; the
       // loader has to refuse both, including the one it would be allowed to skip.
       AddLoadCommand(bytes, macho::kCommandDyldInfoOnly, kDyldInfoCommandSize);
     },
     "has LC_DYLD_INFO_ONLY, the compressed form, which is not handled"},
    {"BothForms",  // LC_DYLD_INFO, which the loaders before 10.6 skip
     [](auto& bytes, auto&) {
       AddLoadCommand(bytes, macho::kCommandDyldInfo, kDyldInfoCommandSize);
     },
     "has LC_DYLD_INFO, the compressed form, which is not handled"},
    // Segments and sections.
    {"SegmentsOverlap",
     [](auto& bytes, auto& image) {
       const size_t memorySize =
           SegmentField(image, "__TEXT", offsetof(macho::SegmentCommand, memorySize));
       // One page more in memory is enough to reach into the segment that follows. The size in the
       // file is unchanged, so the segment's bytes still lie inside the file.
       WriteWord(bytes, memorySize, ReadWord(bytes, memorySize) + macho::kPageSize);
     },
     "segments __TEXT and __DATA overlap"},
    {"SegmentPastTheEndOfTheFile",
     [](auto& bytes, auto& image) {
       const size_t fileSize =
           SegmentField(image, "__LINKEDIT", offsetof(macho::SegmentCommand, fileSize));
       // The segment ends where the file does, so a single byte more is the smallest change that
       // has to be refused.
       WriteWord(bytes, fileSize, ReadWord(bytes, fileSize) + 1);
     },
     "truncated: segment __LINKEDIT runs past the end of the file"},
    {"SectionOutsideItsSegment",
     [](auto& bytes, auto& image) {
       WriteWord(bytes,
                 SectionField(image, "__TEXT", "__text", offsetof(macho::SectionHeader, size)),
                 0x7FFFFFFF);
     },
     "section __text lies outside segment __TEXT"},
    {"InitializerSection",
     [](auto& bytes, auto& image) {
       // Words of constant data are declared to be pointers to functions that run at load. The
       // type shows up in the message as the number 9.
       SetSectionType(bytes, image, "__DATA", "__const", macho::kSectionModInitFunctionPointers);
     },
     "section __DATA,__const is of type 9"},
    {"LazySymbolPointers",
     [](auto& bytes, auto& image) {
       SetSectionType(bytes, image, "__DATA", "__nl_symbol_ptr", macho::kSectionLazySymbolPointers);
     },
     "section __DATA,__nl_symbol_ptr holds lazy symbol pointers, which are not handled"},
    {"JumpTable",
     [](auto& bytes, auto& image) {
       const size_t flags = SectionFlags(image, "__TEXT", "__symbol_stub");
       // The attribute is added to the flags, so the section keeps its type and its other
       // attributes and is refused for this bit alone.
       WriteWord(bytes, flags, ReadWord(bytes, flags) | macho::kSectionAttributeSelfModifyingCode);
     },
     "__TEXT,__symbol_stub is a jump table, which is not handled"},
    // The tables of __LINKEDIT, each against the file.
    {"SymbolTablePastTheEnd",
     [](auto& bytes, auto& image) {
       // At 12 bytes a symbol this asks for 0xC0000000 bytes, a size that still fits in 32 bits
       // but is far larger than the file.
       WriteWord(bytes, SymbolTableField(image, offsetof(macho::SymbolTableCommand, symbolCount)),
                 0x10000000);
     },
     "truncated: the symbol table runs past the end of the file"},
    {"StringTablePastTheEnd",
     [](auto& bytes, auto& image) {
       // The table is moved to end one byte past the file. For a file of 1000 bytes and a table of
       // 100, the offset is 901 and the end 1001.
       WriteWord(bytes, SymbolTableField(image, offsetof(macho::SymbolTableCommand, stringOffset)),
                 static_cast<uint32_t>(bytes.size() - image.Tables().strings.size + 1));
     },
     "truncated: the string table runs past the end of the file"},
    {"IndirectSymbolsPastTheEnd",
     [](auto& bytes, auto& image) {
       // The end of the table overflows 32 bits: 28 bytes from this offset end at 0x10000000C,
       // which cut to 32 bits is 0xC and would seem to lie inside the file.
       WriteWord(bytes,
                 DynamicSymbolTableField(
                     image, offsetof(macho::DynamicSymbolTableCommand, indirectSymbolsOffset)),
                 0xFFFFFFF0);
     },
     "truncated: the indirect symbol table runs past the end of the file"},
    {"LocalRelocationsPastTheEnd",
     [](auto& bytes, auto& image) {
       // At 8 bytes an entry the size is 0x100000000, which is 0 when cut to 32 bits; a check made
       // in 32 bits would take the table for an empty one.
       WriteWord(bytes,
                 DynamicSymbolTableField(
                     image, offsetof(macho::DynamicSymbolTableCommand, localRelocationCount)),
                 0x20000000);
     },
     "truncated: the local relocations"},
    {"UndefinedSymbolsOutsideTheTable",
     [](auto& bytes, auto& image) {
       // The end of the range wraps in 32 bits: from this index, seven symbols would end at 6,
       // which looks like a place inside the table.
       WriteWord(bytes,
                 DynamicSymbolTableField(
                     image, offsetof(macho::DynamicSymbolTableCommand, undefinedSymbolIndex)),
                 0xFFFFFFFF);
     },
     "LC_DYSYMTAB's undefined symbols lie outside the symbol table"},
    {"NameOutsideTheStringTable",
     [](auto& bytes, auto& image) {
       // Offsets run from 0 to the size less one, so the size itself is the first that is out of
       // range.
       WriteWord(bytes, ImportEntry(image, "_memcpy") + offsetof(macho::SymbolEntry, nameOffset),
                 image.Tables().strings.size);
     },
     "name lies outside the string table"},
    // Local relocations.
    {"ExternalRelocations",
     [](auto& bytes, auto& image) {
       // The offset is that of the local relocations, a place known to be inside the file, so that
       // the table is refused for being there and not for running past the end.
       WriteWord(bytes,
                 DynamicSymbolTableField(
                     image, offsetof(macho::DynamicSymbolTableCommand, externalRelocationsOffset)),
                 image.Tables().localRelocations.offset);
       WriteWord(bytes,
                 DynamicSymbolTableField(
                     image, offsetof(macho::DynamicSymbolTableCommand, externalRelocationCount)),
                 1);
     },
     "has external relocations, which are not handled"},
    {"ScatteredLocalRelocation",
     [](auto& bytes, auto& image) {
       const size_t at = FirstLocalRelocation(image);
       // The top bit of the entry's first word marks the scattered layout, in which the remaining
       // bits have other meanings, so the entry cannot be read as a plain address and section
       // number.
       WriteWord(bytes, at, ReadWord(bytes, at) | macho::kRelocationScattered);
     },
     "has a scattered local relocation"},
    {"PcRelativeLocalRelocation",
     [](auto& bytes, auto& image) {
       const size_t at = FirstLocalRelocation(image) + 4;
       // Bit 24 of the second word is the pc-relative flag. The shift binds tighter than the
       // bitwise or, so the other fields of the word are kept.
       WriteWord(bytes, at, ReadWord(bytes, at) | 1u << 24);
     },
     "is not a 4-byte GENERIC_RELOC_VANILLA"},
    {"LocalRelocationOfNoSection",
     [](auto& bytes, auto& image) {
       const size_t at = FirstLocalRelocation(image) + 4;
       // The low 24 bits hold the section number of a local relocation. They are cleared before
       // 200 is put in, and the length and type above them stay valid.
       WriteWord(bytes, at, (ReadWord(bytes, at) & ~0xFFFFFFu) | 200);
     },
     "names section 200, which the bundle does not have"},
    {"LocalRelocationOutsideTheBundle",
     [](auto& bytes, auto& image) { WriteWord(bytes, FirstLocalRelocation(image), 0x7FFFFFF0); },
     "the local relocation at 0x7ffffff0 lies outside the bundle"},
    {"StubRelocationsUnmarked",
     [](auto& bytes, auto& image) {
       const size_t flags = SectionFlags(image, "__TEXT", "__symbol_stub");
       // The relocations of the stubs stay in the table and only the section's mark for them goes,
       // so that the two contradict each other.
       WriteWord(bytes, flags, ReadWord(bytes, flags) & ~macho::kSectionAttributeLocalRelocations);
     },
     "S_ATTR_LOC_RELOC"},
    {"RelocatesASegmentNeverWritten",
     [](auto& bytes, auto& image) {
       // The maximum protection is the limit on what a segment may later be given. Without the
       // write bit there, the segment cannot be made writable to have its addresses slid.
       const size_t protection =
           SegmentField(image, "__TEXT", offsetof(macho::SegmentCommand, maxProtection));
       WriteWord(bytes, protection, ReadWord(bytes, protection) & ~macho::kProtectionWrite);
     },
     "rebases segment __TEXT, which may never be written"},
    // Symbol pointers and the indirect symbol table.
    {"IndirectSymbolNamesADefinition",  // symbol 0 is a local one
     [](auto& bytes, auto& image) { WriteWord(bytes, NonLazyIndirectEntry(image), 0); },
     "section __DATA,__nl_symbol_ptr names symbol 0, which is not an import"},
    {"IndirectSymbolBeyondTheTable",
     [](auto& bytes, auto& image) { WriteWord(bytes, NonLazyIndirectEntry(image), 0x3FFFFFFF); },
     "section __DATA,__nl_symbol_ptr names symbol 1073741823, which is not an import"},
    {"IndirectSymbolsCutShort",
     [](auto& bytes, auto& image) {
       // The table is declared one entry shorter than it is, so the section whose pointers use the
       // last entry reaches past its end by one.
       WriteWord(bytes,
                 DynamicSymbolTableField(
                     image, offsetof(macho::DynamicSymbolTableCommand, indirectSymbolCount)),
                 static_cast<uint32_t>(image.Tables().indirectSymbols.size / 4 - 1));
     },
     "has more pointers than the indirect symbol table has entries for"},
    // Imports.
    {"ImportFromNoLibrary",
     [](auto& bytes, auto& image) {
       const size_t description =
           ImportEntry(image, "_memcpy") + offsetof(macho::SymbolEntry, description);
       // The ordinal is the high byte of the 16-bit description, and the file is little-endian, so
       // it is the second byte. The low byte, with the reference flags, is kept.
       bytes[description + 1] = 3;  // the library ordinal: there are two
     },
     "binds _memcpy through library ordinal 3"},
    {"UnknownLibcFunction",
     [](auto& bytes, auto& image) {
       // Index 6 is the last letter, so _memcmp becomes _memcmx. The length is unchanged, and with
       // it the offsets of the names that follow.
       bytes[Find(bytes, image.Tables().strings, "_memcmp") + 6] = 'x';
     },
     "imports _memcmx from /usr/lib/libSystem.B.dylib, which the stand-in cannot bind"},
    {"UnknownCoreServicesFunction",
     [](auto& bytes, auto& image) {
       bytes[Find(bytes, image.Tables().strings, "_NewPtr") + 6] = 's';
     },
     "imports _NewPts from /System/Library/Frameworks/CoreServices.framework"},
    {"ImportsTheStubBinder",  // which libSystem has only from 10.6 on
     [](auto& bytes, auto& image) { RenameImport(bytes, image, "_memmove", "dyld_stub_binder"); },
     "imports dyld_stub_binder from /usr/lib/libSystem.B.dylib, which the stand-in cannot bind"},
    // Exports.
    {"ExportOutsideItsSection",
     [](auto& bytes, auto& image) {
       const macho::Section* text = image.FindSection("__TEXT", "__text");
       // The first address behind the section: the smallest value beyond it, which a comparison
       // that allowed the end itself would let through.
       WriteWord(bytes, ExportEntry(image, "_REALPluginMain") + offsetof(macho::SymbolEntry, value),
                 text->address + text->size);
     },
     "export _REALPluginMain lies outside the section it names"},
    {"ExportInNoSection",
     [](auto& bytes, auto& image) {
       bytes[ExportEntry(image, "_REALPluginMain") + offsetof(macho::SymbolEntry, section)] = 99;
     },
     "export _REALPluginMain lies outside the section it names"},
};

// A copy of `real` with `corruption` applied.
std::vector<uint8_t> Corrupted(const std::vector<uint8_t>& real, const Corruption& corruption) {
  // The image is read from the unspoiled bytes and the change is made to the copy, so a case that
  // writes several fields finds each of them where the intact bundle has it.
  const macho::Image image(real);
  std::vector<uint8_t> corrupted = real;
  corruption.apply(corrupted, image);
  return corrupted;
}

class CorruptedBundle : public ::testing::TestWithParam<Corruption> {};

// From memory and as a file loaded by the Host alike.
TEST_P(CorruptedBundle, IsRefusedWithItsReason) {
  const std::vector<uint8_t> corrupted = Corrupted(RealBundle(), GetParam());
  // Both ways must give the reason, so a check in the loader cannot get lost or have its message
  // replaced on the way through the Host.
  for (const std::string& refusal : {LoaderRefusalOf(corrupted), HostRefusalOf(corrupted)}) {
    EXPECT_THAT(refusal, HasSubstr(GetParam().reason));
    EXPECT_THAT(refusal, Not(HasSubstr("\n")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptedBundle, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MachOLoader, ReadsTheBundleThroughItsClassicForm) {
  const std::vector<uint8_t> real = RealBundle();
  const macho::Image image(real);
  for (const macho::LoadCommand& command : image.Commands()) {
    // With the required-by-dyld bit masked off, one comparison rules out both LC_DYLD_INFO and
    // LC_DYLD_INFO_ONLY, whose numbers differ in that bit alone.
    EXPECT_NE(command.command & ~macho::kCommandRequiredByDyld, macho::kCommandDyldInfo);
  }
  EXPECT_GT(image.Tables().localRelocations.size, 0u);

  const standin::MachOBundle bundle(real, "the bundle",
                                    [](std::string misuse) { ADD_FAILURE() << misuse; });
  // The symbol's value in the file is the address the function was linked at. The address it has
  // in memory is that plus the slide.
  const uint32_t entry =
      ReadWord(real, ExportEntry(image, "_REALPluginMain") + offsetof(macho::SymbolEntry, value));
  EXPECT_EQ(bundle.Export("_REALPluginMain"), reinterpret_cast<void*>(entry + bundle.Slide()));
  // At a slide of zero, unapplied relocations would go unnoticed, as the addresses in the file
  // would already be right.
  EXPECT_NE(bundle.Slide(), 0u) << "mapped at the address it was linked for";
  // An import has a name in the symbol table too, but it must not be found as an export.
  EXPECT_EQ(bundle.Export("_memcpy"), nullptr);
}

// A bundle that exports no REALPluginMain loads, but is no plugin.
TEST(MachOLoader, RefusesABundleThatExportsNoEntryPoint) {
  std::vector<uint8_t> bytes = RealBundle();
  const macho::Image image(bytes);
  // Index 1 is the letter after the underscore, so the name becomes _XEALPluginMain. The file
  // stays well formed, which is why the loader accepts it and only the Host, which needs the entry
  // point, refuses it.
  bytes[Find(bytes, image.Tables().strings, "_REALPluginMain") + 1] = 'X';
  EXPECT_EQ(LoaderRefusalOf(bytes), "");
  EXPECT_THAT(HostRefusalOf(bytes), HasSubstr("exports no REALPluginMain"));
}

// Every cut of the file, from inside the header to its last byte, lands in
// some structure the loader checks against the file's size.
TEST(MachOLoader, RefusesTheBundleWhereverItIsCut) {
  const std::vector<uint8_t> real = RealBundle();
  const size_t commandsEnd =
      sizeof(macho::MachHeader) + ReadWord(real, offsetof(macho::MachHeader, commandsSize));
  std::vector<size_t> lengths;
  // The cuts are dense where the structures are small: each length up to 63, which covers the
  // header, then steps of 13 through the load commands and of 211 through the rest. As 13 is no
  // multiple of 4, the cuts fall at differing places within the words.
  for (size_t length = 0; length < 64; ++length) lengths.push_back(length);
  for (size_t length = 64; length < commandsEnd; length += 13) lengths.push_back(length);
  for (size_t length = commandsEnd; length < real.size(); length += 211) lengths.push_back(length);
  // The steps of 211 need not hit the last length, and a file short by one byte is the closest to
  // a whole one.
  lengths.push_back(real.size() - 1);
  for (size_t length : lengths) {
    EXPECT_THAT(LoaderRefusalOf(std::vector<uint8_t>(real.begin(), real.begin() + length)),
                HasSubstr("truncated"))
        << "cut after " << length << " bytes";
  }
  EXPECT_THAT(HostRefusalOf(std::vector<uint8_t>(real.begin(), real.end() - 1)),
              HasSubstr("truncated"));
}

TEST(MachOLoader, RefusesAFileThatIsNoPluginAtAll) {
  const std::string text = "not a plugin\n";
  // These 13 bytes are fewer than a Mach-O header has. The wording of the refusal is left open; it
  // has to say something, and on one line.
  const std::string refusal = HostRefusalOf(std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_THAT(refusal, Not(IsEmpty()));
  EXPECT_THAT(refusal, Not(HasSubstr("\n")));
}

TEST(MachOLoader, SaysWhichKindOfFileItLoaded) {
  standin::Host bundleHost;
  bundleHost.Load(ZKT_BUNDLE_PATH);
  EXPECT_EQ(bundleHost.PluginFormat(), "Mach-O i386 bundle");
  EXPECT_NE(bundleHost.LoadedBundle(), nullptr);
  standin::Host libraryHost;
  libraryHost.Load(ZKT_PLUGIN_PATH);
  EXPECT_EQ(libraryHost.PluginFormat(), "ELF shared object");
  // There is a MachOBundle only behind a Host that loaded one. The tests below dereference it
  // without a check, which they may do since they load the bundle itself.
  EXPECT_EQ(libraryHost.LoadedBundle(), nullptr);
}

// The classic bundle without the local relocations of its stubs.
std::vector<uint8_t> WithoutStubRelocations() {
  std::vector<uint8_t> bytes = RealBundle();
  const macho::Image image(bytes);
  const macho::SymbolTables& tables = image.Tables();
  const macho::Section* stubs = image.FindSection("__TEXT", "__symbol_stub");
  std::vector<macho::RelocationEntry> kept;
  for (const macho::RelocationEntry& relocation :
       macho::ReadRelocations(image, tables.localRelocations)) {
    // A relocation gives its address relative to the first segment, so that segment's address is
    // added before comparing with a section's.
    const uint32_t address =
        image.Segments().front().address + static_cast<uint32_t>(relocation.address);
    // One unsigned comparison tests both ends. With stubs at 0x2000 of size 0x100, address 0x2040
    // gives 0x40 and is dropped, while 0x1FF0 wraps to 0xFFFFFFF0 and is kept.
    if (address - stubs->address >= stubs->size) kept.push_back(relocation);
  }
  // Makes sure something was dropped; otherwise the copy would be the bundle itself and the death
  // test would prove nothing.
  EXPECT_LT(kept.size() * sizeof(macho::RelocationEntry), tables.localRelocations.size);
  // The old entries are cleared first so that none is left behind the shorter table. The count in
  // LC_DYSYMTAB then has to be lowered too, or the zeroed entries would be read as relocations.
  std::fill_n(bytes.begin() + tables.localRelocations.offset, tables.localRelocations.size, 0);
  memcpy(bytes.data() + tables.localRelocations.offset, kept.data(),
         kept.size() * sizeof(macho::RelocationEntry));
  WriteWord(bytes,
            DynamicSymbolTableField(
                image, offsetof(macho::DynamicSymbolTableCommand, localRelocationCount)),
            static_cast<uint32_t>(kept.size()));
  return bytes;
}

// Without the relocations of its stubs the bundle runs only at the address
// it was linked for: loaded anywhere else, its first call through a stub
// (memcpy, as LeftZKT copies its bytes) jumps through an address that was
// never slid.
TEST(MachOLoaderDeathTest, ABundleWithoutItsStubRelocationsCrashes) {
  // In this style the child starts the test program anew and runs the test from its beginning,
  // instead of going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = WriteCopy(WithoutStubRelocations());
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports the fault and exits.
  const auto crashed = ::testing::ExitedWithCode(1);
  // The report is a pattern looked for in what the child writes to stderr.
  const char* const report = "SEGV";
#else
  const auto crashed = ::testing::KilledBySignal(SIGSEGV);
  const char* const report = "";
#endif
  // The child that dies runs the test afresh, with a copy of its own, which
  // it removes once the bundle is read, as it never reaches the end.
  EXPECT_EXIT(
      {
        standin::Host host;
        host.Load(path);
        std::remove(path.c_str());
        host.Call(host.NewBlock({1, 2, 3}), "LeftZKT", {2});
      },
      crashed, report);
  std::remove(path.c_str());
}

// --- The entries that hold the bundle's calls to Darwin's i386 stack rule

// Every symbol pointer that names an import holds the entry made for it.
TEST(MachOLoader, BindsEveryImportThroughAnEntryThatChecksItsCalls) {
  standin::Host host;
  host.Load(ZKT_BUNDLE_PATH);
  const standin::MachOBundle& bundle = *host.LoadedBundle();
  const std::vector<uint8_t> real = RealBundle();
  const macho::Image image(real);
  const std::vector<macho::Symbol> symbols = macho::ReadSymbols(image);
  const std::vector<uint32_t> indirect = macho::ReadIndirectSymbols(image);
  const macho::Section* pointers = image.FindSection("__DATA", "__nl_symbol_ptr");
  std::vector<std::string> imports;
  for (uint32_t i = 0; i < pointers->size / 4; ++i) {
    // The section's own index says where its run of entries starts in the indirect symbol table,
    // and pointer i belongs to entry i of that run.
    const uint32_t index = indirect[pointers->indirectIndex + i];
    // An entry with either flag holds no symbol index, so using it as one would read outside the
    // list of symbols.
    if ((index & (macho::kIndirectSymbolLocal | macho::kIndirectSymbolAbsolute)) != 0) continue;
    const std::string& name = symbols[index].name;
    void* bound;
    // Reads the pointer from the mapped bundle, not from the file: its linked address plus the
    // slide is where the loader has stored the entry.
    memcpy(&bound,
           reinterpret_cast<const void*>(uintptr_t{pointers->address + i * 4 + bundle.Slide()}),
           sizeof bound);
    // Checked apart from the comparison below, which would also hold if the pointer and the entry
    // looked up were both null.
    EXPECT_NE(bound, nullptr) << name;
    EXPECT_EQ(bound, bundle.FindCheckedEntry(name)) << name;
    imports.push_back(name);
  }
  // The order counts here, as well as the names: these are the pointers in the order the section
  // has them, with none missing and none besides.
  EXPECT_THAT(imports, ElementsAre("_NewPtr", "_calloc", "_free", "_memcmp", "_memcpy", "_memmove",
                                   "_memset"));
}

// One way the bundle reaches out, and a call of it that shows it arrived.
struct Crossing {
  // It is also the key for FindCheckedEntry, so an import keeps its leading underscore and a
  // service has none.
  const char* callee;     // as the report names it
  // Decides how the fixture gets the entry: looked up directly, or asked of the resolver as the
  // bundle would ask.
  bool isAService;        // handed out by the resolver, rather than bound at load
  bool isTheStandInsOwn;  // rather than the C library's
  // Calls `entry` with the arguments `misalignment` bytes off a 16-byte
  // boundary, and checks that the call reached its callee.
  std::function<void(standin::Host&, const void* entry, uint32_t misalignment)> callAndCheck;
};
void PrintTo(const Crossing& crossing, std::ostream* out) { *out << crossing.callee; }

// Narrows a pointer to the word the assembly passes as an argument. Nothing is lost, as that code
// is i386 and its pointers are 32 bits wide.
uint32_t Word(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

const Crossing kCrossings[] = {
    {"_memcpy", false, false,
     [](standin::Host&, const void* entry, uint32_t misalignment) {
       // The result in EAX and the bytes copied are both checked, which shows that the entry hands
       // on the three arguments and the callee's answer unchanged.
       const uint8_t source[4] = {1, 2, 3, 4};
       uint8_t destination[4] = {};
       EXPECT_EQ(
           zkt_test_CallWithArgumentsAt(misalignment, entry, Word(destination), Word(source), 4),
           Word(destination));
       EXPECT_THAT(destination, ElementsAre(1, 2, 3, 4));
     }},
    {"_memset", false, false,
     [](standin::Host&, const void* entry, uint32_t misalignment) {
       // Three of the four bytes are set, so the last one shows that the length arrived as well as
       // the value.
       uint8_t bytes[4] = {};
       EXPECT_EQ(zkt_test_CallWithArgumentsAt(misalignment, entry, Word(bytes), 0xA5, 3),
                 Word(bytes));
       EXPECT_THAT(bytes, ElementsAre(0xA5, 0xA5, 0xA5, 0));
     }},
    {"_NewPtr", false, true,
     [](standin::Host& host, const void* entry, uint32_t misalignment) {
       const size_t calls = host.CallsOf("NewPtr");
       EXPECT_NE(zkt_test_CallWithArgumentsAt(misalignment, entry, 16, 0, 0), 0u);
       EXPECT_EQ(host.CallsOf("NewPtr"), calls + 1);
     }},
    {"memoryBlockGetSize", true, true,
     [](standin::Host& host, const void* entry, uint32_t misalignment) {
       // The size that comes back, 5, can only be right if the block's reference passed through
       // the entry intact.
       const standin::ObjectRef block = host.NewBlock({1, 2, 3, 4, 5});
       EXPECT_EQ(zkt_test_CallWithArgumentsAt(misalignment, entry, Word(block), 0, 0), 5u);
       host.Release(block);
     }},
    {"the service resolver", false, true,  // which hands out entries of its own
     [](standin::Host& host, const void* entry, uint32_t misalignment) {
       const uint32_t service =
           zkt_test_CallWithArgumentsAt(misalignment, entry, Word("memoryBlockGetPtr"), 0, 0);
       EXPECT_EQ(service, Word(host.LoadedBundle()->FindCheckedEntry("memoryBlockGetPtr")));
       // The comparison above would also hold if the resolver and the lookup both answered null.
       EXPECT_NE(service, 0u);
     }},
};

// Each test gets a fixture, and so a Host, of its own: the list of misuses starts empty and
// reports of one case do not reach another.
class CheckedEntry : public ::testing::TestWithParam<Crossing> {
 protected:
  CheckedEntry() { host.Load(ZKT_BUNDLE_PATH); }

  // The entry of the callee, as the bundle was given it.
  const void* Entry() {
    const standin::MachOBundle& bundle = *host.LoadedBundle();
    if (!GetParam().isAService) return bundle.FindCheckedEntry(GetParam().callee);
    const void* resolver = bundle.FindCheckedEntry("the service resolver");
    // The resolver is called with aligned arguments, so that asking for the service adds no report
    // of its own to the list the tests compare.
    return reinterpret_cast<const void*>(
        uintptr_t{zkt_test_CallWithArgumentsAt(0, resolver, Word(GetParam().callee), 0, 0)});
  }

  standin::Host host;
};

TEST_P(CheckedEntry, GoesOnToItsCalleeAndReportsNothingForAnAlignedCall) {
  const void* entry = Entry();
  // Stops the test here if there is no entry, as calling through a null pointer would end the
  // whole test program.
  ASSERT_NE(entry, nullptr);
  GetParam().callAndCheck(host, entry, 0);
  EXPECT_THAT(host.Misuse(), IsEmpty());
}

TEST_P(CheckedEntry, ReportsAMisalignedCallNamingItsCalleeAndGoesOnToIt) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer lays out the frames of the stand-in's own functions by
  // the alignment the rule gives them, and faults on a call that breaks it;
  // the C library's functions do not mind.
  if (GetParam().isTheStandInsOwn)
    GTEST_SKIP() << "the stand-in's own code is called misaligned only without AddressSanitizer";
#endif
  const void* entry = Entry();
  ASSERT_NE(entry, nullptr);
  const std::string report = std::string("the bundle called ") + GetParam().callee +
                             " with its arguments at an address not aligned to 16 bytes";
  // The host's list is not cleared between calls, so the expected one grows with it: one report
  // after 4, two after 8 and three after 12.
  std::vector<std::string> reports;
  // The offsets besides 0 that a stack kept aligned to 4-byte words can have within 16 bytes.
  for (uint32_t misalignment : {4u, 8u, 12u}) {
    GetParam().callAndCheck(host, entry, misalignment);
    reports.push_back(report);
    EXPECT_EQ(host.Misuse(), reports) << "arguments " << misalignment << " bytes off";
    // The aligned call in between must leave the list as it was, which shows that an entry judges
    // each call by itself and keeps nothing of the one before.
    GetParam().callAndCheck(host, entry, 0);
    EXPECT_EQ(host.Misuse(), reports)
        << "an aligned call after one " << misalignment << " bytes off";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Crossings, CheckedEntry, ::testing::ValuesIn(kCrossings), [](const auto& info) {
      std::string name = info.param.callee;
      // A test name may not have spaces, so "the service resolver" becomes theserviceresolver and
      // _memcpy becomes memcpy. The cast is needed because isalnum is undefined for a negative
      // char.
      name.erase(std::remove_if(name.begin(), name.end(),
                                [](char c) { return !isalnum(static_cast<unsigned char>(c)); }),
                 name.end());
      return name;
    });

}  // namespace
