// The parts of the Mach-O file format that a 32-bit x86 bundle uses, as the
// files lay them out: little-endian 32-bit words, read and written through
// memcpy. Only what this tree reads or writes is here.
#pragma once

#include <stdint.h>

namespace macho {

constexpr uint32_t kMagic32 = 0xFEEDFACE;  // a 32-bit file in this machine's byte order
// The first words of the other Mach-O files, as this machine reads them,
// which are read only to refuse such a file by its kind.
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr uint32_t kMagic32OtherOrder = 0xCEFAEDFE;
constexpr uint32_t kMagic64OtherOrder = 0xCFFAEDFE;
constexpr uint32_t kMagicUniversal = 0xBEBAFECA;  // 0xCAFEBABE, stored big-endian
constexpr uint32_t kCpuTypeI386 = 7;
constexpr uint32_t kFileTypeObject = 1;  // MH_OBJECT: the assembler's output, the linker's input
constexpr uint32_t kFileTypeBundle = 8;  // MH_BUNDLE

// Header flags.
constexpr uint32_t kFlagDyldLink = 0x4;   // MH_DYLDLINK: input to the dynamic linker
constexpr uint32_t kFlagTwoLevel = 0x80;  // MH_TWOLEVEL: each import names its library

struct MachHeader {
  uint32_t magic;
  uint32_t cpuType;
  uint32_t cpuSubtype;
  uint32_t fileType;
  uint32_t commandCount;
  uint32_t commandsSize;
  uint32_t flags;
};
static_assert(sizeof(MachHeader) == 28);

// Load commands. A loader refuses a command it does not know only when the
// command carries LC_REQ_DYLD; it skips any other.
constexpr uint32_t kCommandRequiredByDyld = 0x80000000;  // LC_REQ_DYLD
constexpr uint32_t kCommandSegment = 0x1;
constexpr uint32_t kCommandSymbolTable = 0x2;
constexpr uint32_t kCommandDynamicSymbolTable = 0xB;
constexpr uint32_t kCommandLoadDylib = 0xC;
constexpr uint32_t kCommandUuid = 0x1B;
constexpr uint32_t kCommandDyldInfo = 0x22;
constexpr uint32_t kCommandDyldInfoOnly = 0x80000022;
constexpr uint32_t kCommandVersionMinMacOSX = 0x24;
constexpr uint32_t kCommandFunctionStarts = 0x26;
constexpr uint32_t kCommandDataInCode = 0x29;
constexpr uint32_t kCommandSourceVersion = 0x2A;

struct LoadCommandHeader {
  uint32_t command;
  uint32_t size;
};

struct SegmentCommand {
  uint32_t command;
  uint32_t size;
  char name[16];
  uint32_t address;
  uint32_t memorySize;
  uint32_t fileOffset;
  uint32_t fileSize;
  uint32_t maxProtection;
  uint32_t initialProtection;
  uint32_t sectionCount;
  uint32_t flags;
};
static_assert(sizeof(SegmentCommand) == 56);

struct SectionHeader {
  char name[16];
  char segmentName[16];
  uint32_t address;
  uint32_t size;
  uint32_t offset;
  uint32_t alignment;
  uint32_t relocationOffset;
  uint32_t relocationCount;
  uint32_t flags;  // type in the low byte, attributes above
  uint32_t reserved1;
  uint32_t reserved2;  // for symbol stubs: the size of one stub
};
static_assert(sizeof(SectionHeader) == 68);

// Section types (flags & kSectionTypeMask) and attributes.
constexpr uint32_t kSectionTypeMask = 0xFF;
constexpr uint32_t kSectionRegular = 0x0;
constexpr uint32_t kSectionZeroFill = 0x1;
constexpr uint32_t kSectionCStringLiterals = 0x2;
constexpr uint32_t kSection4ByteLiterals = 0x3;
constexpr uint32_t kSection8ByteLiterals = 0x4;
constexpr uint32_t kSectionLiteralPointers = 0x5;
constexpr uint32_t kSectionNonLazySymbolPointers = 0x6;
constexpr uint32_t kSectionLazySymbolPointers = 0x7;
constexpr uint32_t kSectionSymbolStubs = 0x8;
constexpr uint32_t kSectionModInitFunctionPointers = 0x9;
constexpr uint32_t kSectionModTermFunctionPointers = 0xA;
constexpr uint32_t kSection16ByteLiterals = 0xE;
// S_ATTR_PURE_INSTRUCTIONS and S_ATTR_SOME_INSTRUCTIONS: the section holds code.
constexpr uint32_t kSectionAttributePureInstructions = 0x80000000;
constexpr uint32_t kSectionAttributeSomeInstructions = 0x400;
// S_ATTR_LOC_RELOC: the section has words the dynamic linker rebases, so the
// loader makes a read-only segment writable while it rebases.
constexpr uint32_t kSectionAttributeLocalRelocations = 0x100;
// S_ATTR_SELF_MODIFYING_CODE: with S_SYMBOL_STUBS, an i386 jump table the
// dynamic linker writes jumps into.
constexpr uint32_t kSectionAttributeSelfModifyingCode = 0x04000000;

// Protections of a segment.
constexpr uint32_t kProtectionRead = 0x1;
constexpr uint32_t kProtectionWrite = 0x2;
constexpr uint32_t kProtectionExecute = 0x4;

struct DylibCommand {
  uint32_t command;
  uint32_t size;
  uint32_t nameOffset;  // from the start of the command
  uint32_t timestamp;
  uint32_t currentVersion;
  uint32_t compatibilityVersion;
};
static_assert(sizeof(DylibCommand) == 24);

struct SymbolTableCommand {
  uint32_t command;
  uint32_t size;
  uint32_t symbolOffset, symbolCount;
  uint32_t stringOffset, stringSize;
};
static_assert(sizeof(SymbolTableCommand) == 24);

// LC_DYSYMTAB: the file offsets among its words are the ones named *Offset.
struct DynamicSymbolTableCommand {
  uint32_t command;
  uint32_t size;
  uint32_t localSymbolIndex, localSymbolCount;
  uint32_t externalSymbolIndex, externalSymbolCount;
  uint32_t undefinedSymbolIndex, undefinedSymbolCount;
  uint32_t tableOfContentsOffset, tableOfContentsCount;
  uint32_t moduleTableOffset, moduleTableCount;
  uint32_t externalReferencesOffset, externalReferencesCount;
  uint32_t indirectSymbolsOffset, indirectSymbolCount;
  uint32_t externalRelocationsOffset, externalRelocationCount;
  uint32_t localRelocationsOffset, localRelocationCount;
};
static_assert(sizeof(DynamicSymbolTableCommand) == 80);

struct UuidCommand {
  uint32_t command;
  uint32_t size;
  uint8_t uuid[16];
};
static_assert(sizeof(UuidCommand) == 24);

// LC_VERSION_MIN_MACOSX: versions as xxxx.yy.zz nibbles, 10.4 = 0x000A0400.
struct VersionMinCommand {
  uint32_t command;
  uint32_t size;
  uint32_t version;
  uint32_t sdk;
};
static_assert(sizeof(VersionMinCommand) == 16);

// One entry of the symbol table (struct nlist).
struct SymbolEntry {
  uint32_t nameOffset;  // into the string table
  uint8_t type;
  uint8_t section;  // 1-based, over all segments' sections; 0: none
  uint16_t description;
  uint32_t value;
};
static_assert(sizeof(SymbolEntry) == 12);

// SymbolEntry::type: a debugging entry, or a kind and the external bit.
constexpr uint8_t kSymbolDebugMask = 0xE0;
constexpr uint8_t kSymbolPrivateExternal = 0x10;
constexpr uint8_t kSymbolKindMask = 0x0E;
constexpr uint8_t kSymbolUndefined = 0x0;
constexpr uint8_t kSymbolInSection = 0xE;
constexpr uint8_t kSymbolExternal = 0x01;
// In the two-level namespace an undefined symbol's description names its
// library: 1 for the first LC_LOAD_DYLIB.
constexpr uint32_t LibraryOrdinal(uint16_t description) { return description >> 8; }

// Indirect symbol table entries that name no symbol.
constexpr uint32_t kIndirectSymbolLocal = 0x80000000;     // a pointer into this image: slid
constexpr uint32_t kIndirectSymbolAbsolute = 0x40000000;  // a pointer left as it is

// A relocation entry (struct relocation_info): an address, then the symbol
// or section number (24 bits), pc-relative (1), log2 of the length (2),
// external (1) and type (4). A local relocation of a linked image is one
// address to slide, relative to the first segment's address.
struct RelocationEntry {
  int32_t address;
  uint32_t packed;
};
static_assert(sizeof(RelocationEntry) == 8);
constexpr uint32_t kRelocationScattered = 0x80000000;  // in `address`: a scattered entry
constexpr uint32_t kRelocationAbsolute = 0;  // R_ABS: a symbol number that needs no relocation
constexpr uint32_t kRelocationGenericVanilla = 0;  // GENERIC_RELOC_VANILLA: a pointer-sized word
constexpr uint32_t kRelocationLength4 = 2;
constexpr uint32_t RelocationSymbolNumber(uint32_t packed) { return packed & 0xFFFFFF; }
constexpr bool RelocationPcRelative(uint32_t packed) { return ((packed >> 24) & 1) != 0; }
constexpr uint32_t RelocationLength(uint32_t packed) { return (packed >> 25) & 3; }
constexpr bool RelocationExternal(uint32_t packed) { return ((packed >> 27) & 1) != 0; }
constexpr uint32_t RelocationType(uint32_t packed) { return packed >> 28; }
// A local GENERIC_RELOC_VANILLA of a 4-byte word in section `section` (1-based).
constexpr uint32_t LocalVanillaRelocation(uint32_t section) {
  return section | kRelocationLength4 << 25;
}
// The other generic types, as an object file has them; the differences
// (SECTDIFF, LOCAL_SECTDIFF) are each followed by a PAIR naming the address
// subtracted.
constexpr uint32_t kRelocationGenericPair = 1;
constexpr uint32_t kRelocationGenericSectionDifference = 2;
constexpr uint32_t kRelocationGenericPreboundLazyPointer = 3;
constexpr uint32_t kRelocationGenericLocalSectionDifference = 4;
// A scattered entry packs address:24 type:4 length:2 pc-relative:1
// scattered:1 into its first word (from the low bit up), and holds an
// address in its second: the target's, or the subtrahend's for a PAIR.
constexpr uint32_t ScatteredAddress(int32_t address) {
  return static_cast<uint32_t>(address) & 0xFFFFFF;
}
constexpr uint32_t ScatteredType(int32_t address) {
  return (static_cast<uint32_t>(address) >> 24) & 0xF;
}
constexpr uint32_t ScatteredLength(int32_t address) {
  return (static_cast<uint32_t>(address) >> 28) & 3;
}
constexpr bool ScatteredPcRelative(int32_t address) {
  return ((static_cast<uint32_t>(address) >> 30) & 1) != 0;
}

// LC_FUNCTION_STARTS, LC_DATA_IN_CODE and their kind: a blob of __LINKEDIT.
struct LinkEditDataCommand {
  uint32_t command;
  uint32_t size;
  uint32_t dataOffset;
  uint32_t dataSize;
};
static_assert(sizeof(LinkEditDataCommand) == 16);

constexpr uint32_t kPointerSize = 4;
constexpr uint32_t kPageSize = 4096;

}  // namespace macho
