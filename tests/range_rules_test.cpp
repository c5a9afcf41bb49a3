// The range rules at the top of memory, called directly with made-up
// addresses. No process here can map the last page below 2^32, so no test
// that reads memory can hold a range ending at 2^32; but the rules only
// compute, so each is given blocks whose bytes would lie there, and the
// ranges it gives are checked, never the bytes. For every rule, and every
// shape of strided groups, a range ending exactly at 2^32 is accepted whole,
// one ending a byte (or a bit) short of it too, and one running a byte (or a
// bit) past it is refused, or cut there for a search.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "memoryblock/ranges.h"

namespace {

constexpr uint64_t kTop = uint64_t{1} << 32;
// Where most of the blocks start: 100 bytes below the top.
constexpr uint64_t kBase = kTop - 100;
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

uint8_t* At(uint64_t address) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

uint64_t AddressOf(const uint8_t* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

BlockView OpenEnded(uint64_t data = kBase) { return BlockView{At(data), 0}; }

BlockView Sized(int64_t size, uint64_t data = kBase) {
  return BlockView{At(data), static_cast<int32_t>(size)};
}

// --- The host a fixed-width field asks for its block's size and data

// What a made-up host object stands for.
struct FakeBlock {
  uint8_t* data;
  int32_t size;
};

void* FakeData(HostObject block) { return reinterpret_cast<FakeBlock*>(block)->data; }
int32_t FakeSize(HostObject block) { return reinterpret_cast<FakeBlock*>(block)->size; }

void* FakeService(const char* name) {
  if (strcmp(name, "memoryBlockGetPtr") == 0) return reinterpret_cast<void*>(FakeData);
  if (strcmp(name, "memoryBlockGetSize") == 0) return reinterpret_cast<void*>(FakeSize);
  return nullptr;
}

Ruling<ByteRange> FieldOf(FakeBlock block, int32_t offset, int32_t width) {
  HostApi::SetResolver(FakeService);
  return FixedWidthField(DeferredBlockView(reinterpret_cast<HostObject>(&block)), offset, width);
}

// Both ranges of a copy within one block, through the same made-up host.
Ruling<RangePair> RangesOf(FakeBlock block, int32_t firstOffset, int32_t secondOffset,
                           int32_t count) {
  HostApi::SetResolver(FakeService);
  return WholeRanges(DeferredBlockView(reinterpret_cast<HostObject>(&block)), firstOffset,
                     secondOffset, count);
}
// One range of the pair, or the pair's refusal.
Ruling<ByteRange> FirstOf(const Ruling<RangePair>& pair) {
  if (pair.IsRefused()) return kRefused;
  return pair->first;
}
Ruling<ByteRange> SecondOf(const Ruling<RangePair>& pair) {
  if (pair.IsRefused()) return kRefused;
  return pair->second;
}

// --- Byte ranges

// What moving the range a byte or a bit further changes: its end, or where
// it lies, its length kept.
enum class Moves { End, Whole };
// What a rule does with a range that runs past the top.
enum class Beyond { Refused, Cut };

// A rule given a range that ends `past` bytes past 2^32 (-1, 0 or 1), and
// the range it gives for one that ends exactly there.
struct ByteRow {
  const char* rule;
  Ruling<ByteRange> (*ruling)(int64_t past);
  uint64_t start;
  uint64_t count;
  Moves moves;
  Beyond beyond = Beyond::Refused;
};

int32_t Plus(int64_t base, int64_t past) { return static_cast<int32_t>(base + past); }

const ByteRow kByteRows[] = {
    {"FixedWidthField of an open-ended block",
     [](int64_t past) {
       return FieldOf({At(kBase), 0}, Plus(92, past), 8);
     },
     kTop - 8, 8, Moves::Whole},
    {"FixedWidthField of a sized block that claims the bytes",
     [](int64_t past) {
       return FieldOf({At(kBase), Plus(100, past)}, Plus(92, past), 8);
     },
     kTop - 8, 8, Moves::Whole},
    {"TransformRange of an open-ended block",
     [](int64_t past) { return TransformRange(OpenEnded(), 0, Plus(100, past)); }, kBase, 100,
     Moves::End},
    {"TransformRange cut at a sized block's end",
     [](int64_t past) { return TransformRange(Sized(Plus(100, past)), 0, kIntMax); }, kBase, 100,
     Moves::End},
    {"FillRange of the whole of a sized block",
     [](int64_t past) { return FillRange(Sized(Plus(100, past)), 0, 0); }, kBase, 100, Moves::End},
    {"FillRange of an open-ended block",
     [](int64_t past) { return FillRange(OpenEnded(), 10, Plus(90, past)); }, kBase + 10, 90,
     Moves::End},
    {"TextRange read from an open-ended block",
     [](int64_t past) { return TextRange(OpenEnded(), 0, Plus(100, past), TextAccess::Read); },
     kBase, 100, Moves::End},
    {"TextRange written, cut at a sized block's end",
     [](int64_t past) { return TextRange(Sized(Plus(100, past)), 10, kIntMax, TextAccess::Write); },
     kBase + 10, 90, Moves::End},
    {"WholeRange of an open-ended block",
     [](int64_t past) { return WholeRange(OpenEnded(), 0, Plus(100, past)); }, kBase, 100,
     Moves::End},
    {"WholeRange of all of a sized block",
     [](int64_t past) { return WholeRange(Sized(Plus(100, past)), 0, Plus(100, past)); }, kBase,
     100, Moves::End},
    {"WholeRanges, the later one in an open-ended block",
     [](int64_t past) {
       return SecondOf(RangesOf({At(kBase), 0}, 0, Plus(20, past), 80));
     },
     kBase + 20, 80, Moves::Whole},
    {"WholeRanges, the later one first, in a sized block that claims the bytes",
     [](int64_t past) {
       return FirstOf(RangesOf({At(kBase), Plus(100, past)}, Plus(40, past), 0, 60));
     },
     kBase + 40, 60, Moves::Whole},
    {"TrustedRange", [](int64_t past) { return TrustedRange(At(kBase), 100 + past); }, kBase, 100,
     Moves::End},
    {"TrustedRange of the upper half of memory",
     [](int64_t past) { return TrustedRange(At(kTop / 2), (int64_t{1} << 31) + past); }, kTop / 2,
     kTop / 2, Moves::End},
    {"PackedRange of ten groups of ten bytes",
     [](int64_t past) { return PackedRange(OpenEnded(kBase - 1), Plus(1, past), 10, 10); }, kBase,
     100, Moves::Whole},
    {"SearchRange of an open-ended block",
     [](int64_t past) { return SearchRange(OpenEnded(), 0, Plus(100, past)); }, kBase, 100,
     Moves::End, Beyond::Cut},
    {"SearchRange of the rest of a sized block",
     [](int64_t past) { return SearchRange(Sized(Plus(100, past)), 20, 0); }, kBase + 20, 80,
     Moves::End, Beyond::Cut},
    {"PatternRange in an open-ended target",
     [](int64_t past) { return PatternRange(OpenEnded(), 0, Plus(100, past)); }, kBase, 100,
     Moves::End},
    {"PatternRange of the rest of a sized target",
     [](int64_t past) { return PatternRange(Sized(Plus(100, past)), 30, 0); }, kBase + 30, 70,
     Moves::End},
    {"SliceRange",
     [](int64_t past) { return SliceRange(Sized(Plus(100, past)), 0, Plus(100, past)); }, kBase,
     100, Moves::End},
    {"SliceToEnd", [](int64_t past) { return SliceToEnd(Sized(Plus(100, past)), 40); }, kBase + 40,
     60, Moves::End},
    {"SliceTail", [](int64_t past) { return SliceTail(Sized(Plus(100, past)), 50); }, kTop - 50, 50,
     Moves::Whole},
};

std::string Describe(const Ruling<ByteRange>& ruling) {
  if (ruling.IsRefused()) return "refused";
  return std::to_string(ruling->count) + " bytes from " + std::to_string(AddressOf(ruling->start));
}

std::string Bytes(uint64_t start, uint64_t count) {
  return std::to_string(count) + " bytes from " + std::to_string(start);
}

// Where a range that ends `past` bytes past 2^32 (-1, 0 or 1) ends, in words.
std::string BytePast(int64_t past) {
  if (past == 0) return "at 2^32";
  return past < 0 ? "a byte short" : "a byte past";
}

TEST(RangeRulesAtTheTop, AcceptRangesEndingAtTheTopAndRefuseOrCutTheByteBeyond) {
  for (const ByteRow& row : kByteRows) {
    for (const int64_t past : {-1, 0, 1}) {
      const std::string given = BytePast(past);
      const std::string actual = Describe(row.ruling(past));
      if (past > 0 && row.beyond == Beyond::Refused) {
        EXPECT_EQ(actual, "refused") << row.rule << ", ending " << given;
        continue;
      }
      const int64_t moved = past > 0 ? 0 : past;  // a search is cut at the top
      const uint64_t start = row.start + (row.moves == Moves::Whole ? moved : 0);
      const uint64_t count = row.count + (row.moves == Moves::End ? moved : 0);
      EXPECT_EQ(actual, Bytes(start, count)) << row.rule << ", ending " << given;
    }
  }
}

// Ranges of no bytes, and searches that start, at or next to the top.
struct PlaceRow {
  const char* rule;
  Ruling<ByteRange> ruling;
  std::string expected;
};

TEST(RangeRulesAtTheTop, PlaceNoBytesBelowTheTopOnly) {
  const PlaceRow rows[] = {
      {"AddressRange of a sized block's last byte", AddressRange(Sized(100), 99),
       Bytes(kTop - 1, 0)},
      {"AddressRange just past a sized block ending at 2^32", AddressRange(Sized(100), 100),
       "refused"},
      {"AddressRange just past a sized block ending a byte short",
       AddressRange(Sized(100, kBase - 1), 100), Bytes(kTop - 1, 0)},
      {"AddressRange in an open-ended block, below the top", AddressRange(OpenEnded(), 99),
       Bytes(kTop - 1, 0)},
      {"AddressRange in an open-ended block, at the top", AddressRange(OpenEnded(), 100),
       "refused"},
      {"WholeRange of no bytes at a sized block's end, at 2^32", WholeRange(Sized(100), 100, 0),
       "refused"},
      {"WholeRange of no bytes at a sized block's end, a byte short",
       WholeRange(Sized(100, kBase - 1), 100, 0), Bytes(kTop - 1, 0)},
      // Past a sized block's end no bytes are placed at its first byte,
      // while they would start below the top.
      {"WholeRange of no bytes past a sized block, below the top",
       WholeRange(Sized(50, kTop - 200), 199, 0), Bytes(kTop - 200, 0)},
      {"WholeRange of no bytes past a sized block, at the top",
       WholeRange(Sized(50, kTop - 200), 200, 0), "refused"},
      {"SearchRange from the last byte", SearchRange(OpenEnded(), 99, 5), Bytes(kTop - 1, 1)},
      {"SearchRange from the top", SearchRange(OpenEnded(), 100, 5), "refused"},
      {"SearchRange of the largest Integer's bytes", SearchRange(OpenEnded(kTop / 2), 0, kIntMax),
       Bytes(kTop / 2, kTop / 2 - 1)},
      {"SearchRange of the largest Integer's bytes, cut at the top",
       SearchRange(OpenEnded(kTop / 2 + 2), 0, kIntMax), Bytes(kTop / 2 + 2, kTop / 2 - 2)},
      {"TrustedRange of the last byte", TrustedRange(At(kTop - 1), 1), Bytes(kTop - 1, 1)},
      {"TrustedRange of the last byte and one past it", TrustedRange(At(kTop - 1), 2), "refused"},
  };
  for (const PlaceRow& row : rows) EXPECT_EQ(Describe(row.ruling), row.expected) << row.rule;
}

// --- Bit ranges, in bits counted from address 0: bit b is bit b % 8 (0
// being the 0x80 bit) of byte b / 8.

constexpr uint64_t kBaseBit = 8 * kBase;

// As ByteRow, with `past` in bits: -8, -1, 0, 1 or 8.
struct BitRow {
  const char* rule;
  Ruling<BitRange> (*ruling)(int64_t past);
  uint64_t firstBit;
  uint64_t count;
  Moves moves;
};

const BitRow kBitRows[] = {
    {"TransformBitRange of an open-ended block",
     [](int64_t past) { return TransformBitRange(OpenEnded(), 0, Plus(800, past)); }, kBaseBit, 800,
     Moves::End},
    {"TransformBitRange from inside a byte",
     [](int64_t past) { return TransformBitRange(OpenEnded(kBase - 1), Plus(11, past), 797); },
     kBaseBit + 3, 797, Moves::Whole},
    {"WholeBitRange of an open-ended block",
     [](int64_t past) { return WholeBitRange(OpenEnded(), 5, 795 + past); }, kBaseBit + 5, 795,
     Moves::End},
    {"WholeBitRange of a sized block that claims a byte past the top",
     [](int64_t past) { return WholeBitRange(Sized(101), 0, 800 + past); }, kBaseBit, 800,
     Moves::End},
    {"PackedBitRange of ten groups of 80 bits",
     [](int64_t past) { return PackedBitRange(OpenEnded(kBase - 1), Plus(8, past), 80, 10); },
     kBaseBit, 800, Moves::Whole},
};

std::string Describe(const Ruling<BitRange>& ruling) {
  if (ruling.IsRefused()) return "refused";
  return std::to_string(ruling->count) + " bits from bit " +
         std::to_string(8 * AddressOf(ruling->firstByte) + ruling->firstBit);
}

std::string Bits(uint64_t firstBit, uint64_t count) {
  return std::to_string(count) + " bits from bit " + std::to_string(firstBit);
}

std::string BitsPast(int64_t past) {
  if (past == 0) return "at 2^32";
  return std::to_string(past < 0 ? -past : past) + " bits " + (past < 0 ? "short" : "past");
}

constexpr int64_t kBitsPast[] = {-8, -1, 0, 1, 8};

TEST(RangeRulesAtTheTop, AcceptBitRangesEndingAtTheTopAndRefuseTheBitBeyond) {
  for (const BitRow& row : kBitRows) {
    for (const int64_t past : kBitsPast) {
      const std::string actual = Describe(row.ruling(past));
      if (past > 0) {
        EXPECT_EQ(actual, "refused") << row.rule << ", ending " << BitsPast(past);
        continue;
      }
      const uint64_t firstBit = row.firstBit + (row.moves == Moves::Whole ? past : 0);
      const uint64_t count = row.count + (row.moves == Moves::End ? past : 0);
      EXPECT_EQ(actual, Bits(firstBit, count)) << row.rule << ", ending " << BitsPast(past);
    }
  }
}

// --- Strided groups: where the first group lies, the lowest, and the end of
// the bytes they cover, an address in 64 bits that is 2^32 for groups ending
// at the last byte.

struct StridedRow {
  const char* geometry;
  Ruling<kernels::ByteGroups> (*ruling)(int64_t past);
  uint64_t first;
  uint64_t lowest;
  Moves moves;  // the end lies at 2^32 + past
};

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

const StridedRow kStridedRows[] = {
    {"a step forward",
     [](int64_t past) { return StridedGroups(OpenEnded(kTop - 1000), 0, 10, 100, Plus(10, past)); },
     kTop - 1000, kTop - 1000, Moves::End},
    {"a step back, from the group at the top",
     [](int64_t past) {
       return StridedGroups(OpenEnded(kTop - 1001), Plus(991, past), -10, 100, 10);
     },
     kTop - 10, kTop - 1000, Moves::Whole},
    {"no step: one group over and over",
     [](int64_t past) { return StridedGroups(OpenEnded(), Plus(90, past), 0, 7, 10); }, kTop - 10,
     kTop - 10, Moves::Whole},
    {"groups that overlap",
     [](int64_t past) { return StridedGroups(OpenEnded(kBase - 1), Plus(1, past), 3, 31, 10); },
     kBase, kBase, Moves::Whole},
    {"one group", [](int64_t past) { return StridedGroups(OpenEnded(), 0, 5, 1, Plus(100, past)); },
     kBase, kBase, Moves::End},
    {"all of a sized block",
     [](int64_t past) {
       return StridedGroups(Sized(Plus(1000, past), kTop - 1000), 0, 10, 100, Plus(10, past));
     },
     kTop - 1000, kTop - 1000, Moves::End},
    {"the largest step",
     [](int64_t past) {
       return StridedGroups(OpenEnded(kTop / 2 - 9), 0, kIntMax, 2, Plus(10, past));
     },
     kTop / 2 - 9, kTop / 2 - 9, Moves::End},
    // The first group as far into the block as an offset reaches, the other
    // a step back at its first byte; the block moves by `past`.
    {"the largest step back",
     [](int64_t past) {
       return StridedGroups(OpenEnded(kTop / 2 - 9 + past), kIntMax, kIntMin + 1, 2, 10);
     },
     kTop - 10, kTop / 2 - 9, Moves::Whole},
};

TEST(RangeRulesAtTheTop, KeepTheEndOfStridedGroupsAt2To32) {
  for (const StridedRow& row : kStridedRows) {
    for (const int64_t past : {-1, 0, 1}) {
      const std::string given = BytePast(past);
      const Ruling<kernels::ByteGroups> groups = row.ruling(past);
      if (past > 0) {
        EXPECT_TRUE(groups.IsRefused()) << row.geometry << ", ending " << given;
        continue;
      }
      ASSERT_FALSE(groups.IsRefused()) << row.geometry << ", ending " << given;
      const int64_t moved = row.moves == Moves::Whole ? past : 0;
      EXPECT_EQ(AddressOf(groups->first), row.first + moved) << row.geometry << ", " << given;
      EXPECT_EQ(AddressOf(groups->lowest), row.lowest + moved) << row.geometry << ", " << given;
      EXPECT_EQ(groups->endAddress, kTop + past) << row.geometry << ", " << given;
    }
  }
}

// The same for groups of bits, whose end is just past the byte that holds
// the last bit: 2^32 for a last bit anywhere in the last byte.
struct StridedBitsRow {
  const char* geometry;
  Ruling<kernels::BitGroups> (*ruling)(int64_t past);
  uint64_t firstBit;  // counted from address 0
  uint64_t bits;      // from the first to the last of the last group
};

const StridedBitsRow kStridedBitsRows[] = {
    {"groups that fill their bytes",
     [](int64_t past) { return StridedBits(OpenEnded(kBase - 1), Plus(11, past), 5, 3, 100); },
     kBaseBit + 3, 797},
    {"a bit of each byte",
     [](int64_t past) { return StridedBits(OpenEnded(kBase - 1), Plus(15, past), 1, 7, 100); },
     kBaseBit + 7, 793},
    {"groups of 64 bits, none skipped",
     [](int64_t past) { return StridedBits(OpenEnded(), Plus(32, past), 64, 0, 12); },
     kBaseBit + 32, 768},
    {"the largest skip",
     [](int64_t past) {
       return StridedBits(OpenEnded(kTop - (1u << 28) - 2), Plus(11, past), 3, kIntMax, 2);
     },
     8 * (kTop - (1u << 28) - 2) + 11, (uint64_t{1} << 31) + 5},
};

TEST(RangeRulesAtTheTop, KeepTheEndOfStridedBitsAt2To32) {
  for (const StridedBitsRow& row : kStridedBitsRows) {
    for (const int64_t past : kBitsPast) {
      const Ruling<kernels::BitGroups> groups = row.ruling(past);
      if (past > 0) {
        EXPECT_TRUE(groups.IsRefused()) << row.geometry << ", ending " << BitsPast(past);
        continue;
      }
      ASSERT_FALSE(groups.IsRefused()) << row.geometry << ", ending " << BitsPast(past);
      const uint64_t firstBit = row.firstBit + past;
      const uint64_t lastBit = firstBit + row.bits - 1;
      EXPECT_EQ(8 * AddressOf(groups->firstByte) + groups->firstBit, firstBit)
          << row.geometry << ", ending " << BitsPast(past);
      EXPECT_EQ(groups->endAddress, lastBit / 8 + 1)
          << row.geometry << ", ending " << BitsPast(past);
    }
  }
}

}  // namespace
