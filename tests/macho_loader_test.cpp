// The stand-in's Mach-O loader on the real bundle and on copies of it that
// are truncated or corrupted: each is refused with a one-line reason, before
// any of its code runs.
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

std::vector<uint8_t> RealBundle() { return macho::ReadFile(ZKT_BUNDLE_PATH); }

// A file of its own for each process, as ctest runs the suite twice at once.
std::string WriteCopy(const std::vector<uint8_t>& bytes) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string path = ::testing::TempDir() + "bundle_copy_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What Host::Load says when it refuses `bytes`; empty when it loads them.
std::string RefusalOf(const std::vector<uint8_t>& bytes) {
  const std::string path = WriteCopy(bytes);
  std::string refusal;
  try {
    standin::Host host;
    host.Load(path);
  } catch (const std::runtime_error& error) {
    refusal = error.what();
  }
  std::remove(path.c_str());
  return refusal;
}

void WriteWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { memcpy(bytes.data() + at, &value, 4); }
uint32_t ReadWord(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value;
  memcpy(&value, bytes.data() + at, 4);
  return value;
}

size_t CommandOffset(const macho::Image& image, uint32_t command) {
  for (const macho::LoadCommand& each : image.Commands()) {
    if (each.command == command) return each.offset;
  }
  ADD_FAILURE() << "the bundle has no load command " << command;
  return 0;
}

size_t SectionFlags(const macho::Image& image, const char* segment, const char* section) {
  return image.FindSection(segment, section)->headerOffset + offsetof(macho::SectionHeader, flags);
}

// Where `text` first occurs inside `range` of the file.
size_t Find(const std::vector<uint8_t>& bytes, macho::FileRange range, std::string_view text) {
  const auto start = bytes.begin() + range.offset;
  const auto found = std::search(start, start + range.size, text.begin(), text.end());
  EXPECT_NE(found, start + range.size) << text << " is not where it was looked for";
  return static_cast<size_t>(found - bytes.begin());
}

// The first opcode of a bind stream that sets the library by an immediate ordinal.
size_t FirstOrdinalOpcode(const std::vector<uint8_t>& bytes, macho::FileRange range) {
  for (size_t at = range.offset; at < range.offset + range.size; ++at) {
    if ((bytes[at] & macho::bind::kOpcodeMask) == macho::bind::kSetDylibOrdinalImmediate) return at;
  }
  ADD_FAILURE() << "no ordinal opcode in the bind stream";
  return range.offset;
}

struct Corruption {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const macho::Image&)> apply;
  const char* reason;
};

const Corruption kCorruptions[] = {
    {"SixtyFourBitMagic", [](auto& bytes, auto&) { WriteWord(bytes, 0, 0xFEEDFACF); }, "not a 32-bit Mach-O file"},
    {"ForAnotherProcessor", [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, cpuType), 18); },
     "not for 32-bit x86"},
    {"ALibraryNotABundle", [](auto& bytes, auto&) { WriteWord(bytes, offsetof(macho::MachHeader, fileType), 6); },
     "not a bundle"},
    {"FlatNamespace",
     [](auto& bytes, auto&) {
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
       const size_t flags = SectionFlags(image, "__DATA", "__const");
       WriteWord(bytes, flags, (ReadWord(bytes, flags) & ~macho::kSectionTypeMask) |
                                   macho::kSectionModInitFunctionPointers);
     },
     "section __DATA,__const is of type 9"},
    {"StubRebasesUnmarked",
     [](auto& bytes, auto& image) {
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

class CorruptedBundle : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptedBundle, IsRefusedWithItsReason) {
  const std::vector<uint8_t> real = RealBundle();
  const macho::Image image(real);
  std::vector<uint8_t> corrupted = real;
  GetParam().apply(corrupted, image);
  const std::string refusal = RefusalOf(corrupted);
  EXPECT_THAT(refusal, HasSubstr(GetParam().reason));
  EXPECT_THAT(refusal, Not(HasSubstr("\n")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptedBundle, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut of the file, from inside the header to its last byte, lands in
// some structure the loader checks against the file's size.
TEST(TruncatedBundle, IsRefusedWhereverItIsCut) {
  const std::vector<uint8_t> real = RealBundle();
  const size_t commandsEnd = sizeof(macho::MachHeader) + ReadWord(real, offsetof(macho::MachHeader, commandsSize));
  std::vector<size_t> lengths;
  for (size_t length = 4; length < 64; ++length) lengths.push_back(length);
  for (size_t length = 64; length < commandsEnd; length += 13) lengths.push_back(length);
  for (size_t length = commandsEnd; length < real.size(); length += 211) lengths.push_back(length);
  lengths.push_back(real.size() - 1);
  for (size_t length : lengths) {
    const std::string refusal = RefusalOf(std::vector<uint8_t>(real.begin(), real.begin() + length));
    EXPECT_THAT(refusal, HasSubstr("truncated")) << "cut after " << length << " bytes";
  }
}

TEST(MachOLoader, RefusesAFileThatIsNoPluginAtAll) {
  const std::string text = "not a plugin\n";
  EXPECT_THAT(RefusalOf(std::vector<uint8_t>(text.begin(), text.end())), Not(HasSubstr("\n")));
  EXPECT_THAT(RefusalOf(std::vector<uint8_t>(text.begin(), text.end())), Not(testing::IsEmpty()));
}

TEST(MachOLoader, SaysWhichKindOfFileItLoaded) {
  standin::Host bundleHost;
  bundleHost.Load(ZKT_BUNDLE_PATH);
  EXPECT_EQ(bundleHost.PluginFormat(), "Mach-O i386 bundle");
}

// Without the rebase entries that the post-link step adds, the bundle runs
// only at the address it was linked for: loaded anywhere else, its first call
// through a stub (memcpy, as LeftZKT copies its bytes) jumps through an
// address that was never slid.
TEST(MachOLoaderDeathTest, ABundleWithoutItsStubRebasesCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> bytes = RealBundle();
  const macho::Image image(bytes);
  std::vector<macho::Rebase> dataRebases;
  for (const macho::Rebase& rebase : macho::DecodeRebases(image.Bytes(image.Info().rebase), image.Segments())) {
    if (rebase.type == macho::rebase::kTypePointer) dataRebases.push_back(rebase);
  }
  const std::vector<uint8_t> stream = macho::EncodeRebases(dataRebases);
  ASSERT_LE(stream.size(), image.Info().rebase.size);
  std::fill_n(bytes.begin() + image.Info().rebase.offset, image.Info().rebase.size, 0);
  std::copy(stream.begin(), stream.end(), bytes.begin() + image.Info().rebase.offset);
  const std::string path = WriteCopy(bytes);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports the fault and exits.
  const auto crashed = ::testing::ExitedWithCode(1);
  const char* const report = "SEGV";
#else
  const auto crashed = ::testing::KilledBySignal(SIGSEGV);
  const char* const report = "";
#endif
  EXPECT_EXIT(
      {
        standin::Host host;
        host.Load(path);
        host.Call(host.NewBlock({1, 2, 3}), "LeftZKT", {2});
      },
      crashed, report);
  std::remove(path.c_str());
}

}  // namespace
