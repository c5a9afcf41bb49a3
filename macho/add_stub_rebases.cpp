// add-stub-rebases INPUT OUTPUT: completes a 32-bit x86 bundle linked by
// ld64.lld.darwinold, which writes its import stubs and stub helper with
// absolute addresses in their instructions but no rebase entry for them, so
// that the bundle runs only at the address it was linked for.
//
//   stub               jmp *lazy_pointer            ff 25 <address>
//   stub helper head   push $image_cache_word       68 <address>
//                      jmp *binder_pointer          ff 25 <address>   90
//   stub helper entry  push $lazy_bind_offset       68 <offset>
//                      jmp stub_helper_head         e9 <relative>
//
// Each <address> gets a REBASE_TYPE_TEXT_ABSOLUTE32 entry, as the platform's
// own linker writes for i386 stubs, and the two sections are marked as
// holding rebased words (S_ATTR_LOC_RELOC) so that the dynamic linker makes
// __TEXT writable while it rebases (the linker already leaves __TEXT's
// maximum protection writable). The rebase stream grows in place: __LINKEDIT,
// the file's last segment, is rewritten with everything after the stream
// moved along and every load command offset into it adjusted.
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "macho/image.h"

namespace {

using macho::FormatError;

constexpr uint32_t kStubSize = 6;
constexpr uint8_t kStubJump[] = {0xFF, 0x25};
constexpr uint32_t kHelperHeadSize = 12;
constexpr uint32_t kHelperEntrySize = 10;

bool BytesAre(std::span<const uint8_t> bytes, size_t at, std::initializer_list<uint8_t> expected) {
  size_t i = at;
  for (uint8_t byte : expected) {
    if (i >= bytes.size() || bytes[i++] != byte) return false;
  }
  return true;
}

// The offsets in __TEXT of the absolute operands of every stub and of the stub helper.
std::vector<uint32_t> StubOperandOffsets(const macho::Image& image, const macho::Segment& text) {
  std::vector<uint32_t> offsets;
  const macho::Section* stubs = image.FindSection("__TEXT", "__stubs");
  if (stubs == nullptr) return offsets;  // no imports
  if (stubs->Type() != macho::kSectionSymbolStubs || stubs->stubSize != kStubSize || stubs->size % kStubSize != 0) {
    throw FormatError("__stubs does not hold 6-byte i386 stubs");
  }
  const auto stubBytes = image.Bytes(text, *stubs);
  for (uint32_t at = 0; at < stubs->size; at += kStubSize) {
    if (!BytesAre(stubBytes, at, {kStubJump[0], kStubJump[1]})) throw FormatError("a stub is not jmp *address");
    offsets.push_back(stubs->address - text.address + at + 2);
  }

  const macho::Section* helper = image.FindSection("__TEXT", "__stub_helper");
  if (helper == nullptr || helper->size < kHelperHeadSize ||
      (helper->size - kHelperHeadSize) % kHelperEntrySize != 0) {
    throw FormatError("__stub_helper is not the i386 head and entries");
  }
  const auto helperBytes = image.Bytes(text, *helper);
  if (!BytesAre(helperBytes, 0, {0x68}) || !BytesAre(helperBytes, 5, {kStubJump[0], kStubJump[1]})) {
    throw FormatError("the stub helper's head is not push $address; jmp *address");
  }
  for (uint32_t at = kHelperHeadSize; at < helper->size; at += kHelperEntrySize) {
    if (!BytesAre(helperBytes, at, {0x68}) || !BytesAre(helperBytes, at + 5, {0xE9})) {
      throw FormatError("a stub helper entry is not push $offset; jmp head");
    }
  }
  const uint32_t helperStart = helper->address - text.address;
  offsets.push_back(helperStart + 1);
  offsets.push_back(helperStart + 7);
  return offsets;
}

void WriteWord(std::vector<uint8_t>& file, size_t at, uint32_t value) { memcpy(file.data() + at, &value, sizeof value); }
uint32_t ReadWord(const std::vector<uint8_t>& file, size_t at) {
  uint32_t value;
  memcpy(&value, file.data() + at, sizeof value);
  return value;
}

// Moves every load command offset into __LINKEDIT that lies at or past
// `from` by `delta`; offsets before it (and absent ones, 0) stay.
void ShiftLinkEditOffsets(std::vector<uint8_t>& file, const macho::Image& image, uint32_t from, uint32_t delta) {
  const auto shift = [&](size_t at) {
    const uint32_t offset = ReadWord(file, at);
    if (offset >= from) WriteWord(file, at, offset + delta);
  };
  for (const macho::LoadCommand& command : image.Commands()) {
    const size_t at = command.offset;
    switch (command.command) {
      case macho::kCommandDyldInfo:
      case macho::kCommandDyldInfoOnly:
        for (size_t field : {offsetof(macho::DyldInfoCommand, bindOffset), offsetof(macho::DyldInfoCommand, weakBindOffset),
                             offsetof(macho::DyldInfoCommand, lazyBindOffset), offsetof(macho::DyldInfoCommand, exportOffset)}) {
          shift(at + field);
        }
        break;
      case macho::kCommandSymbolTable:
        shift(at + offsetof(macho::SymbolTableCommand, symbolOffset));
        shift(at + offsetof(macho::SymbolTableCommand, stringOffset));
        break;
      case macho::kCommandDynamicSymbolTable:
        for (size_t field : {offsetof(macho::DynamicSymbolTableCommand, tableOfContentsOffset),
                             offsetof(macho::DynamicSymbolTableCommand, moduleTableOffset),
                             offsetof(macho::DynamicSymbolTableCommand, externalReferencesOffset),
                             offsetof(macho::DynamicSymbolTableCommand, indirectSymbolsOffset),
                             offsetof(macho::DynamicSymbolTableCommand, externalRelocationsOffset),
                             offsetof(macho::DynamicSymbolTableCommand, localRelocationsOffset)}) {
          shift(at + field);
        }
        break;
      case macho::kCommandFunctionStarts:
      case macho::kCommandDataInCode:
        shift(at + offsetof(macho::LinkEditDataCommand, dataOffset));
        break;
      default:
        break;  // points into no file bytes
    }
  }
}

uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

std::vector<uint8_t> AddStubRebases(std::vector<uint8_t> file) {
  const macho::Image image(file);
  const auto& segments = image.Segments();
  const macho::Segment* text = image.FindSegment("__TEXT");
  if (text == nullptr) throw FormatError("has no __TEXT segment");
  const auto textIndex = static_cast<uint32_t>(text - segments.data());

  const macho::DyldInfo& info = image.Info();
  std::vector<macho::Rebase> rebases = macho::DecodeRebases(image.Bytes(info.rebase), segments);
  for (uint32_t offset : StubOperandOffsets(image, *text)) {
    rebases.push_back({textIndex, offset, macho::rebase::kTypeTextAbsolute32});
  }
  std::vector<uint8_t> stream = macho::EncodeRebases(rebases);

  // __LINKEDIT ends the file, so growing the stream moves only what follows
  // it there. Growing by whole 8-byte steps keeps every later table aligned.
  const macho::Segment& linkEdit = *std::max_element(
      segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  if (linkEdit.name != "__LINKEDIT" || uint64_t{linkEdit.fileOffset} + linkEdit.fileSize != file.size()) {
    throw FormatError("__LINKEDIT is not the last segment, in the file and in memory");
  }
  const uint32_t streamEnd = info.rebase.offset + info.rebase.size;
  uint32_t growth = 0;
  if (stream.size() > info.rebase.size) {
    growth = RoundUp(static_cast<uint32_t>(stream.size()) - info.rebase.size, 8);
    file.insert(file.begin() + streamEnd, growth, 0);
    ShiftLinkEditOffsets(file, image, streamEnd, growth);
    const size_t command = linkEdit.commandOffset;
    const uint32_t fileSize = linkEdit.fileSize + growth;
    WriteWord(file, command + offsetof(macho::SegmentCommand, fileSize), fileSize);
    WriteWord(file, command + offsetof(macho::SegmentCommand, memorySize), RoundUp(fileSize, macho::kPageSize));
  }
  // The stream's tail is zeros: REBASE_OPCODE_DONE.
  std::fill(file.begin() + info.rebase.offset, file.begin() + streamEnd + growth, 0);
  std::copy(stream.begin(), stream.end(), file.begin() + info.rebase.offset);
  WriteWord(file, info.commandOffset + offsetof(macho::DyldInfoCommand, rebaseSize), info.rebase.size + growth);

  for (const char* name : {"__stubs", "__stub_helper"}) {
    if (const macho::Section* section = image.FindSection("__TEXT", name)) {
      const size_t flags = section->headerOffset + offsetof(macho::SectionHeader, flags);
      WriteWord(file, flags, ReadWord(file, flags) | macho::kSectionAttributeLocalRelocations);
    }
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: add-stub-rebases INPUT OUTPUT\n");
    return 2;
  }
  try {
    const std::vector<uint8_t> completed = AddStubRebases(macho::ReadFile(argv[1]));
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(completed.data()), static_cast<std::streamsize>(completed.size()));
    if (!output) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    fprintf(stderr, "add-stub-rebases: %s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
