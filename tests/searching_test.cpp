// Finding byte patterns from a String or from a range of a block: positions
// counted from the block's start, -1 for no match, -2 for refused arguments.
#include <limits.h>
#include <string.h>
#include <sys/mman.h>

#include <string_view>

#include "support/plugin_test.h"

namespace {

constexpr int32_t kNotFound = -1;
constexpr int32_t kRefused = -2;

// Each block case runs with the guard page after the last byte and before the
// first, so that a read one byte outside the block crashes.
const auto kBothGuards =
    ::testing::Values(standin::Guard::AfterLastByte, standin::Guard::BeforeFirstByte);

Bytes LettersOf(std::string_view letters) { return Bytes(letters.begin(), letters.end()); }

class Searching : public PluginTest {
 protected:
  // A sized block holding the letters' bytes, with a guard page at one end.
  ObjectRef Letters(std::string_view letters,
                    standin::Guard guard = standin::Guard::AfterLastByte) {
    return host.NewBlock(LettersOf(letters), guard);
  }

  int32_t FindString(ObjectRef block, int32_t srcOfs, int32_t maxBytes, std::string_view pattern) {
    ObjectRef string = host.NewString(pattern);
    const int32_t position = Call(block, "FindStringZKT", {srcOfs, maxBytes, string}).AsInteger();
    host.Release(string);
    return position;
  }

  int32_t FindBytes(ObjectRef block, int32_t srcOfs, int32_t maxBytes, ObjectRef target,
                    int32_t targOfs, int32_t targLen) {
    return Call(block, "FindBytesZKT", {srcOfs, maxBytes, target, targOfs, targLen}).AsInteger();
  }
};

struct StringCase {
  int32_t srcOfs;
  int32_t maxBytes;
  std::string_view pattern;
  int32_t expected;
};

std::ostream& operator<<(std::ostream& out, const StringCase& test) {
  return out << "FindStringZKT(" << test.srcOfs << ", " << test.maxBytes << ", \"" << test.pattern
             << "\") on ABCABC";
}

const StringCase kStringsInABCABC[] = {
    // The position counts from byte 0, whatever srcOfs is.
    {0, 0, "BC", 1},
    {2, 0, "BC", 4},
    {1, 0, "ABC", 3},
    {0, 0, "ABCABC", 0},
    {0, 0, "X", kNotFound},
    {0, 0, "ABCABCA", kNotFound},
    // A match lies wholly inside the range.
    {0, 4, "CAB", kNotFound},
    {0, 5, "CAB", 2},
    {0, 2, "ABC", kNotFound},
    {1, 3, "BCA", 1},
    {1, 2, "BCA", kNotFound},
    // The range is cut at the block's end, however far maxBytes reaches.
    {0, 100, "C", 2},
    {3, 100, "C", 5},
    {5, INT_MAX, "C", 5},
    {5, 0, "C", 5},
    {3, 100, "CA", kNotFound},
    {5, 0, "CA", kNotFound},
    // Refused.
    {0, 0, "", kRefused},
    {6, 0, "A", kRefused},
    {INT_MAX, 0, "A", kRefused},
    {-1, 0, "A", kRefused},
    {INT_MIN, 10, "A", kRefused},
    {0, -1, "A", kRefused},
    {0, INT_MIN, "A", kRefused},
};

class StringInABCABC
    : public Searching,
      public ::testing::WithParamInterface<std::tuple<StringCase, standin::Guard>> {};

TEST_P(StringInABCABC, FindsTheFirstMatchInsideTheRange) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = Letters("ABCABC", guard);
  EXPECT_EQ(FindString(block, test.srcOfs, test.maxBytes, test.pattern), test.expected) << test;
  EXPECT_EQ(host.BytesOf(block), LettersOf("ABCABC")) << "the block is only read";
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringInABCABC,
                         ::testing::Combine(::testing::ValuesIn(kStringsInABCABC), kBothGuards));

TEST_F(Searching, AMatchAtTheLastCandidateEndsAtTheBlocksLastByte) {
  ObjectRef block = Letters("ABCABD");
  EXPECT_EQ(FindString(block, 0, 0, "D"), 5);
  EXPECT_EQ(FindString(block, 0, 0, "ABD"), 3);
  EXPECT_EQ(FindString(block, 0, 0, "ABE"), kNotFound);
  host.Release(block);
}

TEST_F(Searching, SearchingFromPastAMatchFindsTheNextEvenWhenTheyOverlap) {
  ObjectRef block = Letters("AAAAB");
  EXPECT_EQ(FindString(block, 0, 0, "AA"), 0);
  EXPECT_EQ(FindString(block, 1, 0, "AA"), 1);
  EXPECT_EQ(FindString(block, 2, 0, "AA"), 2);
  EXPECT_EQ(FindString(block, 3, 0, "AA"), kNotFound);
  host.Release(block);
}

TEST_F(Searching, EveryByteValueIsComparedAsItIs) {
  ObjectRef block = host.NewBlock({0x00, 0x80, 0xFF, 0x00, 0xFE, 0x80, 0xFF, 0x7F});
  using namespace std::string_view_literals;
  EXPECT_EQ(FindString(block, 0, 0, "\x80\xFF"sv), 1);
  EXPECT_EQ(FindString(block, 2, 0, "\x80\xFF"sv), 5);
  EXPECT_EQ(FindString(block, 1, 0, "\x00"sv), 3);
  EXPECT_EQ(FindString(block, 0, 0, "\xFF\x00\xFE"sv), 2);
  EXPECT_EQ(FindString(block, 0, 0, "\x00\xFE\x80\xFF\x7F"sv), 3);
  EXPECT_EQ(FindString(block, 0, 0, "\xFF\x7F"sv), 6);
  EXPECT_EQ(FindString(block, 0, 0, "\x7F\x80"sv), kNotFound);
  EXPECT_EQ(FindString(block, 0, 0, "\x00\x00"sv), kNotFound);

  ObjectRef target = host.NewBlock({0xFF, 0x00, 0xFE, 0x80});
  EXPECT_EQ(FindBytes(block, 0, 0, target, 0, 3), 2);
  EXPECT_EQ(FindBytes(block, 0, 0, target, 1, 0), 3);
  EXPECT_EQ(FindBytes(block, 4, 0, target, 3, 1), 5);
  host.Release(target);
  host.Release(block);
}

TEST_F(Searching, ANilOrTextlessStringIsAnEmptyPatternAndRefused) {
  ObjectRef block = Letters("ABCABC");
  EXPECT_EQ(Call(block, "FindStringZKT", {0, 0, nullptr}).AsInteger(), kRefused);

  ObjectRef negativeLength = host.NewString("AB");
  host.RecordOf(negativeLength).length = -1;
  EXPECT_EQ(Call(block, "FindStringZKT", {0, 0, negativeLength}).AsInteger(), kRefused);

  ObjectRef noBuffer = host.NewString("AB");
  uint8_t* buffer = host.RecordOf(noBuffer).buffer;
  host.RecordOf(noBuffer).buffer = nullptr;
  EXPECT_EQ(Call(block, "FindStringZKT", {0, 0, noBuffer}).AsInteger(), kRefused);
  host.RecordOf(noBuffer).buffer = buffer;  // the host frees its own buffer

  host.Release(noBuffer);
  host.Release(negativeLength);
  host.Release(block);
}

TEST_F(Searching, TheStringsBytesAreTheLengthWordsCountFromItsBuffer) {
  using namespace std::string_view_literals;
  ObjectRef block = Letters("AB\0CD\0E"sv);
  EXPECT_EQ(FindString(block, 0, 0, "D\0E"sv), 4) << "a NUL is a byte like any other";
  EXPECT_EQ(FindString(block, 0, 0, "\0C"sv), 2);

  ObjectRef longer = host.NewString("CDX");
  host.RecordOf(longer).length = 2;  // the host holds "CD" in a longer buffer
  EXPECT_EQ(Call(block, "FindStringZKT", {0, 0, longer}).AsInteger(), 3);
  host.Release(longer);
  host.Release(block);
}

TEST_F(Searching, AnOpenEndedBlockIsSearchedOverTheRangeItIsGiven) {
  // Open-ended: the host reports size 0; a guard page follows the six bytes.
  ObjectRef block = host.NewOpenEndedBlock(LettersOf("ABCABC"), 0);
  EXPECT_EQ(FindString(block, 0, 6, "CA"), 2);
  EXPECT_EQ(FindString(block, 2, 4, "BC"), 4);
  EXPECT_EQ(FindString(block, 0, 6, "CX"), kNotFound);
  EXPECT_EQ(FindString(block, 3, 3, "CA"), kNotFound) << "C at byte 5 cannot start a match";
  EXPECT_EQ(FindString(block, 0, 2, "ABC"), kNotFound);
  EXPECT_EQ(FindString(block, 0, 0, "A"), kRefused) << "there is no size to stand in for maxBytes";
  EXPECT_EQ(FindString(block, 1, INT_MAX, "A"), kRefused)
      << "the range ends past the largest Integer";
  EXPECT_EQ(FindString(block, INT_MAX, INT_MAX, "A"), kRefused);
  EXPECT_EQ(FindString(block, -1, 6, "A"), kRefused);
  EXPECT_EQ(FindString(block, 0, -1, "A"), kRefused);

  ObjectRef target = host.NewBlock(LettersOf("xBC"));
  EXPECT_EQ(FindBytes(block, 0, 6, target, 1, 2), 1);
  EXPECT_EQ(FindBytes(block, 0, 0, target, 1, 2), kRefused);
  EXPECT_EQ(FindBytes(block, 1, INT_MAX, target, 1, 2), kRefused);
  host.Release(target);
  host.Release(block);
}

// Trusted up to the largest Integer, where the range stays below the top of
// memory: the block lies on a page mapped low, where its end is no concern.
TEST_F(Searching, AnOpenEndedRangeMayEndAtTheLargestInteger) {
  constexpr size_t kPage = 4096;
  void* page = MAP_FAILED;
  for (uintptr_t address = 0x10000000; page == MAP_FAILED && address < 0x20000000;
       address += 0x100000) {
    page = mmap(reinterpret_cast<void*>(address), kPage, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  }
  if (page == MAP_FAILED) GTEST_SKIP() << "no page to be had below 2^31";
  memcpy(page, "ABCABC", 6);
  ObjectRef block = host.NewBlockOver(page, 0);
  EXPECT_EQ(FindString(block, 0, INT_MAX, "A"), 0);
  EXPECT_EQ(FindString(block, 1, INT_MAX, "A"), kRefused)
      << "the range ends past the largest Integer";
  host.Release(block);
  munmap(page, kPage);
}

TEST_F(Searching, APatternLongerThanTheRangeIsNotFoundWithoutReadingEither) {
  // Both blocks start at a guard page: any read of them crashes.
  ObjectRef unreadable = host.NewOpenEndedBlock(Bytes{}, 0);
  ObjectRef target = host.NewBlockOver(host.DataOf(unreadable), 0);
  EXPECT_EQ(FindBytes(unreadable, 0, 2, target, 0, 3), kNotFound);
  EXPECT_EQ(FindString(unreadable, 10, 1, "AB"), kNotFound);
  host.Release(target);
  host.Release(unreadable);
}

TEST_F(Searching, ABlockReportingANegativeSizeIsRefusedWhateverTheArguments) {
  ObjectRef negative = host.NewOpenEndedBlock(LettersOf("ABCABC"), -6);
  ObjectRef sized = Letters("ABCABC");
  ObjectRef pattern = Letters("BC");
  for (const auto& [srcOfs, maxBytes] : {std::pair{0, 0}, {0, 6}, {0, INT_MAX}, {2, 1}}) {
    EXPECT_EQ(FindString(negative, srcOfs, maxBytes, "BC"), kRefused) << srcOfs << ", " << maxBytes;
    EXPECT_EQ(FindBytes(negative, srcOfs, maxBytes, pattern, 0, 2), kRefused)
        << srcOfs << ", " << maxBytes;
  }
  // As the target, too.
  for (const auto& [targOfs, targLen] : {std::pair{0, 2}, {0, 0}, {-7, 0}, {0, -1}}) {
    EXPECT_EQ(FindBytes(sized, 0, 0, negative, targOfs, targLen), kRefused)
        << targOfs << ", " << targLen;
  }
  host.Release(pattern);
  host.Release(sized);
  host.Release(negative);
}

TEST_F(Searching, NilBlocksAndBlocksWithoutDataAreRefused) {
  ObjectRef block = Letters("ABCABC");
  ObjectRef pattern = Letters("BC");
  ObjectRef noData = host.NewBlockOver(nullptr, 6);
  ObjectRef noDataOpenEnded = host.NewBlockOver(nullptr, 0);
  EXPECT_EQ(FindString(nullptr, 0, 0, "BC"), kRefused);
  EXPECT_EQ(FindBytes(nullptr, 0, 0, pattern, 0, 2), kRefused);
  EXPECT_EQ(FindBytes(block, 0, 0, nullptr, 0, 2), kRefused);

  EXPECT_EQ(FindString(noData, 0, 0, "BC"), kRefused);
  EXPECT_EQ(FindString(noDataOpenEnded, 0, 6, "BC"), kRefused);
  EXPECT_EQ(FindBytes(noData, 0, 0, pattern, 0, 2), kRefused);
  EXPECT_EQ(FindBytes(block, 0, 0, noData, 0, 2), kRefused);
  EXPECT_EQ(FindBytes(block, 0, 0, noDataOpenEnded, 0, 2), kRefused);
  // Refused before the range could turn out too short for the pattern.
  EXPECT_EQ(FindString(noData, 0, 1, "BC"), kRefused);
  EXPECT_EQ(FindBytes(block, 0, 1, noData, 0, 2), kRefused);

  host.Release(noDataOpenEnded);
  host.Release(noData);
  host.Release(pattern);
  host.Release(block);
}

struct BytesCase {
  int32_t targOfs;
  int32_t targLen;
  int32_t expected;
};

std::ostream& operator<<(std::ostream& out, const BytesCase& test) {
  return out << "FindBytesZKT(0, 0, xxBCyy, " << test.targOfs << ", " << test.targLen
             << ") on ABCABC";
}

const BytesCase kTargetRangesOfxxBCyy[] = {
    {2, 2, 1},           // BC
    {3, 1, 2},           // C
    {2, 1, 1},           // B
    {4, 0, kNotFound},   // the rest: yy
    {4, 2, kNotFound},   // yy, up to the target's last byte
    {5, -3, kNotFound},  // the rest: y
    {2, 4, kNotFound},   // BCyy
    {0, 0, kNotFound},   // the whole target
    // Refused: nothing left, an offset outside the target, or a pattern past its end.
    {6, 0, kRefused},
    {6, 1, kRefused},
    {-1, 2, kRefused},
    {-1, 0, kRefused},
    {INT_MIN, 0, kRefused},
    {INT_MAX, 1, kRefused},
    {2, 5, kRefused},
    {5, 2, kRefused},
    {0, INT_MAX, kRefused},
};

class TargetRange : public Searching,
                    public ::testing::WithParamInterface<std::tuple<BytesCase, standin::Guard>> {};

TEST_P(TargetRange, IsThePatternAndMustLieInsideTheTarget) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = Letters("ABCABC", guard);
  ObjectRef target = Letters("xxBCyy", guard);
  EXPECT_EQ(FindBytes(block, 0, 0, target, test.targOfs, test.targLen), test.expected) << test;
  EXPECT_EQ(host.BytesOf(target), LettersOf("xxBCyy")) << "the target is only read";
  host.Release(target);
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetRange,
                         ::testing::Combine(::testing::ValuesIn(kTargetRangesOfxxBCyy),
                                            kBothGuards));

TEST_F(Searching, FindBytesSearchesTheRangeAsFindStringDoes) {
  ObjectRef block = Letters("ABCABC");
  ObjectRef target = Letters("xBCAy");
  EXPECT_EQ(FindBytes(block, 0, 0, target, 1, 3), 1);
  EXPECT_EQ(FindBytes(block, 2, 0, target, 1, 2), 4);
  EXPECT_EQ(FindBytes(block, 0, 3, target, 1, 3), kNotFound);
  EXPECT_EQ(FindBytes(block, 0, 4, target, 1, 3), 1);
  EXPECT_EQ(FindBytes(block, 3, 100, target, 2, 1), 5);
  EXPECT_EQ(FindBytes(block, 6, 0, target, 1, 2), kRefused);
  EXPECT_EQ(FindBytes(block, -1, 0, target, 1, 2), kRefused);
  EXPECT_EQ(FindBytes(block, 0, -1, target, 1, 2), kRefused);
  host.Release(target);
  host.Release(block);
}

TEST_F(Searching, TheBlockCanBeItsOwnTarget) {
  ObjectRef block = Letters("ABCABC");
  EXPECT_EQ(FindBytes(block, 1, 0, block, 3, 3), 3);
  EXPECT_EQ(FindBytes(block, 0, 0, block, 4, 0), 1) << "the rest, BC, first lies at 1";
  EXPECT_EQ(FindBytes(block, 0, 0, block, 0, 0), 0) << "the whole block matches itself";
  EXPECT_EQ(FindBytes(block, 1, 0, block, 0, 0), kNotFound);
  host.Release(block);
}

TEST_F(Searching, AnOpenEndedTargetsPatternIsTrusted) {
  ObjectRef block = Letters("ABCABC");
  ObjectRef target = host.NewOpenEndedBlock(LettersOf("xxCA"), 0);
  EXPECT_EQ(FindBytes(block, 0, 0, target, 2, 2), 2);
  EXPECT_EQ(FindBytes(block, 0, 0, target, 3, 1), 0);
  EXPECT_EQ(FindBytes(block, 0, 0, target, 2, 0), kRefused) << "an open-ended target has no rest";
  EXPECT_EQ(FindBytes(block, 0, 0, target, -1, 2), kRefused);
  host.Release(target);
  host.Release(block);
}

// A search stops where a scan trying one position after another stops, at
// its first match, so memory past that match need not be there: each block
// below ends at a guard page, and its range runs on across it.

struct MatchBeforeAGuard {
  const char* name;
  std::string_view before;  // the text before the first match
  std::string_view pattern;
};

void PrintTo(const MatchBeforeAGuard& test, std::ostream* out) { *out << test.name; }

constexpr std::string_view kHundredAs =
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAA";
constexpr std::string_view kPangram = "The quick brown fox jumps over the lazy dog; pack my box.";

// A pattern of one byte, and longer ones than a vector; text over which the
// filter runs a vector at a time, text in which every position is a
// candidate, and text over which the search goes over to Two-Way.
const MatchBeforeAGuard kMatchesBeforeAGuard[] = {
    {"OneByte", kPangram, "!"},
    {"Word", kPangram, "zebra"},
    {"LongerThanAVector", kPangram, "Zebras and quaggas, quick and lazy, graze."},
    {"AfterAsEndingInB", kHundredAs, "AAAB"},
    {"AfterAsLongEndingInB", kHundredAs.substr(0, 40), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB"},
    {"AfterAsWithBInTheMiddle", kHundredAs.substr(0, 70),
     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
};

class MatchBeforeTheGuard : public Searching,
                            public ::testing::WithParamInterface<MatchBeforeAGuard> {
 protected:
  // The text, the pattern and `distance` bytes after it, against the guard.
  ObjectRef OpenEndedBlock(size_t distance) {
    const MatchBeforeAGuard& test = GetParam();
    std::string text = std::string(test.before) + std::string(test.pattern);
    text.append(distance, '#');
    return host.NewOpenEndedBlock(LettersOf(text), 0);
  }
};

TEST_P(MatchBeforeTheGuard, IsFoundWithoutReadingPastIt) {
  const MatchBeforeAGuard& test = GetParam();
  const int32_t expected = static_cast<int32_t>(test.before.size());
  ObjectRef target = Letters(test.pattern);
  for (int32_t distance = 0; distance <= 64; ++distance) {
    ObjectRef block = OpenEndedBlock(static_cast<size_t>(distance));
    // The same bytes as a block that claims three pages more than there are.
    const int32_t claimed =
        expected + static_cast<int32_t>(test.pattern.size()) + distance + 3 * 4096;
    ObjectRef lying = host.NewBlockOver(host.DataOf(block), claimed);
    for (ObjectRef searched : {block, lying}) {
      SCOPED_TRACE(searched == block ? "open-ended" : "sized");
      EXPECT_EQ(FindString(searched, 0, INT_MAX, test.pattern), expected) << distance;
      EXPECT_EQ(FindBytes(searched, 0, claimed, target, 0, 0), expected) << distance;
    }
    host.Release(lying);
    host.Release(block);
  }
  host.Release(target);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MatchBeforeTheGuard, ::testing::ValuesIn(kMatchesBeforeAGuard),
                         [](const auto& info) { return info.param.name; });

TEST_F(Searching, WithoutTheSizeServiceABlockIsSearchedUpToItsFirstMatch) {
  host.RemoveService("memoryBlockGetSize");
  // Each block reads as open-ended, with a guard page after its last byte.
  ObjectRef twoAs = Letters("AA");
  EXPECT_EQ(FindString(twoAs, 0, 3, "A"), 0);
  EXPECT_EQ(FindString(twoAs, 1, 3, "A"), 1);
  ObjectRef terminated = host.NewBlock(Bytes{'h', 'e', 'l', 'l', 'o', 0});
  EXPECT_EQ(FindString(terminated, 0, INT_MAX, std::string_view("\0", 1)), 5);
  host.Release(terminated);
  host.Release(twoAs);
}

class SearchingWithoutService : public Searching,
                                public ::testing::WithParamInterface<const char*> {};

// Without its size a block reads as open-ended, and without its address as dataless.
TEST_P(SearchingWithoutService, ASearchToTheBlocksEndIsRefused) {
  host.RemoveService(GetParam());
  ObjectRef block = Letters("ABCABC");
  ObjectRef target = Letters("BC");
  EXPECT_EQ(FindString(block, 0, 0, "BC"), kRefused);
  EXPECT_EQ(FindBytes(block, 0, 0, target, 0, 2), kRefused);
  host.Release(target);
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Services, SearchingWithoutService,
                         ::testing::Values("memoryBlockGetSize", "memoryBlockGetPtr"));

}  // namespace
