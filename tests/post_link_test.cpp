// The bundle's post-link steps: add-stub-rebases where the linker's rebase
// stream leaves no room for the stubs' entries (__LINKEDIT grows, and every
// table after the stream keeps its bytes at its new offset), and
// to-classic-form, whose LC_UUID is made from the image's bytes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "macho/image.h"
#include "standin/host.h"

namespace {

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before a caller starts a tool that reads it. An existing file of that name is
// replaced.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The linked bundle with its data rebases re-encoded as tightly as they go
// and the stream's size cut to them, so that no stub entry fits.
std::vector<uint8_t> LinkedWithATightRebaseStream() {
  std::vector<uint8_t> bytes = macho::ReadFile(ZKT_BUNDLE_LINKED_PATH);
  const macho::Image image(bytes);
  const macho::DyldInfo info = image.Info();
  // Decoding and encoding again keeps the same set of rebases and changes only how they are
  // spelled, so the shortened stream still describes the bundle.
  const std::vector<uint8_t> stream =
      macho::EncodeRebases(macho::DecodeRebases(image.Bytes(info.rebase), image.Segments()));
  // The size is rounded up to a multiple of four: a stream of 13 bytes gives (13 + 3) / 4 * 4 =
  // 16.
  const auto size = static_cast<uint32_t>((stream.size() + 3) / 4 * 4);
  // If the new stream were no shorter than the linked one, the input would not have the tight
  // stream that the growth test depends on.
  EXPECT_LT(size, info.rebase.size);
  // The whole old range is cleared before the copy, so the rounding bytes and the tail left behind
  // hold zeros, not remains of the old opcodes.
  std::fill_n(bytes.begin() + info.rebase.offset, info.rebase.size, 0);
  std::copy(stream.begin(), stream.end(), bytes.begin() + info.rebase.offset);
  // Only the size in the load command changes. The stream's offset, the tables after it and the
  // file's length stay as linked.
  memcpy(bytes.data() + info.commandOffset + offsetof(macho::DyldInfoCommand, rebaseSize), &size, sizeof size);
  return bytes;
}

// Each table of __LINKEDIT that follows the rebase stream, as load commands point to it.
std::vector<macho::FileRange> TablesAfterTheRebases(const macho::Image& image) {
  const macho::DyldInfo& info = image.Info();
  std::vector<macho::FileRange> tables = {info.bind, info.lazyBind, info.exports};
  // Tables are added in the order of the load commands, so two lists can be compared index by
  // index only while both images keep that order.
  for (const macho::LoadCommand& command : image.Commands()) {
    if (command.command == macho::kCommandSymbolTable) {
      const auto symbols = macho::ReadStructure<macho::SymbolTableCommand>(image.File(), command.offset, "LC_SYMTAB");
      // A symbol entry of a 32-bit image takes 12 bytes, and the command stores a count, not a
      // size: 100 symbols make a range of 1200 bytes.
      tables.push_back({symbols.symbolOffset, symbols.symbolCount * 12});
      tables.push_back({symbols.stringOffset, symbols.stringSize});
    } else if (command.command == macho::kCommandFunctionStarts) {
      const auto starts = macho::ReadStructure<macho::LinkEditDataCommand>(image.File(), command.offset, "LC_FUNCTION_STARTS");
      tables.push_back({starts.dataOffset, starts.dataSize});
    }
  }
  return tables;
}

TEST(PostLinkStep, GrowsLinkEditWhenTheRebaseStreamHasNoRoom) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's files.
  const std::string prefix = ::testing::TempDir() + "post_link_" + std::to_string(getpid());
  const std::string tight = prefix + "_tight";
  const std::string completed = prefix + "_completed";
  const std::vector<uint8_t> input = LinkedWithATightRebaseStream();
  WriteFile(tight, input);
  // A failed tool ends the test here, because everything below reads the file it should have
  // written.
  ASSERT_EQ(system((std::string(ZKT_ADD_STUB_REBASES) + " " + tight + " " + completed).c_str()), 0);
  const std::vector<uint8_t> output = macho::ReadFile(completed);

  const macho::Image before(input);
  const macho::Image after(output);
  const uint32_t growth = static_cast<uint32_t>(output.size() - input.size());
  EXPECT_GT(growth, 0u);
  EXPECT_EQ(growth % 8, 0u) << "every table after the stream keeps its alignment";
  // The growth must go entirely to the stream and to __LINKEDIT: if the file gains 16 bytes, both
  // sizes gain exactly 16.
  EXPECT_EQ(after.Info().rebase.size, before.Info().rebase.size + growth);
  EXPECT_EQ(after.FindSegment("__LINKEDIT")->fileSize, before.FindSegment("__LINKEDIT")->fileSize + growth);
  const auto oldTables = TablesAfterTheRebases(before);
  const auto newTables = TablesAfterTheRebases(after);
  ASSERT_EQ(newTables.size(), oldTables.size());
  for (size_t i = 0; i < oldTables.size(); ++i) {
    // Each table moves by the same distance, so with a growth of 16 a table at 4096 must now be
    // found at 4112. The byte comparison then shows that the load command points to the moved
    // data.
    EXPECT_EQ(newTables[i].offset, oldTables[i].offset + growth) << "table " << i;
    const auto oldBytes = before.Bytes(oldTables[i]);
    const auto newBytes = after.Bytes(newTables[i]);
    EXPECT_TRUE(std::equal(oldBytes.begin(), oldBytes.end(), newBytes.begin(), newBytes.end())) << "table " << i;
  }

  standin::HostOptions options;
  options.machOFixups = standin::MachOFixups::AsRecorded;
  standin::Host host(options);
  host.Load(completed);
  // Calling a method in the loaded result checks that the completed file runs, which comparing
  // tables cannot show.
  const standin::Value left = host.Call(host.NewBlock({1, 2, 3}), "LeftZKT", {2});
  EXPECT_EQ(host.BytesOf(left.AsObject()), (std::vector<uint8_t>{1, 2}));
  std::remove(tight.c_str());
  std::remove(completed.c_str());
}

// The bytes of the LC_UUID command's UUID.
std::vector<uint8_t> UuidOf(const std::vector<uint8_t>& file) {
  const macho::Image image(file);
  for (const macho::LoadCommand& command : image.Commands()) {
    if (command.command != macho::kCommandUuid) continue;
    const auto uuid = macho::ReadStructure<macho::UuidCommand>(image.File(), command.offset, "LC_UUID");
    return std::vector<uint8_t>(std::begin(uuid.uuid), std::end(uuid.uuid));
  }
  // ASSERT macros need a function returning void, so a missing command is recorded as a failure
  // and the caller goes on with an empty vector.
  ADD_FAILURE() << "no LC_UUID";
  return {};
}

// Both temporary files are removed before returning, so a test can call this repeatedly with one
// prefix. A tool failure is recorded but does not stop the caller.
std::vector<uint8_t> ToClassicForm(const std::vector<uint8_t>& input, const std::string& prefix) {
  WriteFile(prefix + "_in", input);
  EXPECT_EQ(system((std::string(ZKT_TO_CLASSIC_FORM) + " " + prefix + "_in " + prefix + "_out").c_str()), 0);
  std::vector<uint8_t> output = macho::ReadFile(prefix + "_out");
  std::remove((prefix + "_in").c_str());
  std::remove((prefix + "_out").c_str());
  return output;
}

// The same image gives the same file, so builds are reproducible; one byte
// changed in the image gives another UUID and changes nothing else.
TEST(PostLinkStep, TheClassicFormsUuidComesFromTheImagesBytes) {
  const std::string prefix = ::testing::TempDir() + "classic_form_" + std::to_string(getpid());
  const std::vector<uint8_t> compressed = macho::ReadFile(ZKT_BUNDLE_COMPRESSED_PATH);
  const std::vector<uint8_t> again = ToClassicForm(compressed, prefix);
  // Running the tool again on the compressed bundle must reproduce the built bundle byte for byte.
  EXPECT_EQ(again, macho::ReadFile(ZKT_BUNDLE_PATH));
  EXPECT_NE(UuidOf(again), std::vector<uint8_t>(16, 0));

  std::vector<uint8_t> changed = compressed;
  const macho::Image image(compressed);
  const macho::Section* strings = image.FindSection("__TEXT", "__cstring");
  const macho::Segment* text = image.FindSegment("__TEXT");
  // An address becomes a file offset by subtracting the segment's address and adding its file
  // offset: 0x1F00 in a segment at 0x1000 with file offset 0 gives 0xF00. Flipping the lowest bit
  // is sure to change the byte and leaves all sizes alone.
  changed[text->fileOffset + (strings->address - text->address)] ^= 1;
  const std::vector<uint8_t> other = ToClassicForm(changed, prefix);
  EXPECT_NE(UuidOf(other), UuidOf(again));
  // The loop below indexes both files by one length, so unequal sizes must stop the test first.
  ASSERT_EQ(other.size(), again.size());
  size_t differing = 0;
  for (size_t i = 0; i < other.size(); ++i) differing += other[i] != again[i] ? 1 : 0;
  // One changed byte plus 16 UUID bytes is an upper limit, since some bytes of two different UUIDs
  // may happen to agree.
  EXPECT_LE(differing, 1u + 16u);
}

}  // namespace
