// Integer fields exchanged as Doubles, and the fixed-width rule that every
// 32-bit and 64-bit field member applies, the decimal-text members included.
#include <limits.h>

#include <limits>

#include "support/field_members.h"

namespace {

using std::nullopt;

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

const Bytes kAllOnes(8, 0xFF);
const Bytes kInt64MinLittle = Little(uint64_t{1} << 63);

// ---- What a setter stores

struct StoreCase {
  FieldMember member;
  double assigned;
  Bytes stored;
};

void PrintTo(const StoreCase& test, std::ostream* out) {
  *out << test.member.Describe(0) << " = " << test.assigned;
}

// Each case writes a block exactly as wide as the field, so the field ends at
// the block's end, with the guard page on either side.
class StoreInField : public PluginTest,
                     public ::testing::WithParamInterface<std::tuple<StoreCase, standin::Guard>> {};

TEST_P(StoreInField, StoresTheConvertedValueInTheFieldsOrder) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(Bytes(static_cast<size_t>(test.member.width), 0xA5), guard);
  Assign(block, test.member.name, test.member.Arguments(0), test.assigned);
  EXPECT_EQ(host.BytesOf(block), test.stored) << test.member.Describe(0) << " = " << test.assigned;
  host.Release(block);
}

const StoreCase kStores[] = {
    // The low 32 bits of the value cut toward zero; outside the signed 64-bit range, 0.
    {kULong, 0.0, {0, 0, 0, 0}},
    {kULong, 3.99, {3, 0, 0, 0}},
    {kULong, 16909060.0, {4, 3, 2, 1}},
    {kULong, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
    {kULong, -1.0, {0xFF, 0xFF, 0xFF, 0xFF}},
    {kULong, -2.9, {0xFE, 0xFF, 0xFF, 0xFF}},
    {kULong, -0.5, {0, 0, 0, 0}},
    {kULong, 4294967296.0, {0, 0, 0, 0}},
    {kULong, 4294967296.0 + 1.7, {1, 0, 0, 0}},
    {kULong, 1e30, {0, 0, 0, 0}},
    {kULong, -1e30, {0, 0, 0, 0}},
    {kULong, kNaN, {0, 0, 0, 0}},
    {kULong, kInfinity, {0, 0, 0, 0}},
    {kULong, -kInfinity, {0, 0, 0, 0}},
    {kULong, 2147483648.5, {0, 0, 0, 0x80}},
    {kULong, -2147483648.5, {0, 0, 0, 0x80}},
    {kULong, 4294967295.5, {0xFF, 0xFF, 0xFF, 0xFF}},
    {kULong, -0.0, {0, 0, 0, 0}},
    // From 2^63 on the value is outside the signed range, whatever its low bits.
    {kULong, kTwoTo63 + 2048.0, {0, 0, 0, 0}},
    {kULong, kTwoTo64 - 2048.0, {0, 0, 0, 0}},
    {kULongBig, 16909060.0, {1, 2, 3, 4}},
    {kULongLittle, 16909060.0, {4, 3, 2, 1}},
    {kULongBig, -2.0, {0xFF, 0xFF, 0xFF, 0xFE}},

    // Signed 64-bit: cut toward zero; NaN, infinities and [2^63, ...) give -2^63.
    {kInt64, 1.0, Little(1)},
    {kInt64, -1.9, kAllOnes},
    {kInt64, -0.5, Little(0)},
    {kInt64, 9007199254740993.0, Little(9007199254740992)},       // the Double is 2^53
    {kInt64, 9223372036854774784.0, Little(0x7FFFFFFFFFFFFC00)},  // the largest below 2^63
    {kInt64, -kTwoTo63, kInt64MinLittle},
    {kInt64, 4503599627370495.5, Little(4503599627370495)},  // just under 2^52
    {kInt64, 2251799813685248.5, Little(2251799813685248)},
    {kInt64, -2251799813685248.5, Little(static_cast<uint64_t>(-2251799813685248))},
    {kInt64, 4.9406564584124654e-324, Little(0)},  // the smallest subnormal
    {kInt64, -0.0, Little(0)},
    {kInt64, -9223372036854774784.0, Little(0x8000000000000400)},  // just over -2^63
    {kInt64, kTwoTo63, kInt64MinLittle},
    {kInt64, 1e19, kInt64MinLittle},
    {kInt64, -1e19, kInt64MinLittle},
    {kInt64, kNaN, kInt64MinLittle},
    {kInt64, kInfinity, kInt64MinLittle},
    {kInt64, -kInfinity, kInt64MinLittle},
    {kInt64Big, 1.0, {0, 0, 0, 0, 0, 0, 0, 1}},
    {kInt64Little, 1.0, {1, 0, 0, 0, 0, 0, 0, 0}},
    {kInt64Big, kNaN, {0x80, 0, 0, 0, 0, 0, 0, 0}},
    {kInt64Big, 72623859790382848.0, {1, 2, 3, 4, 5, 6, 7, 0}},  // 0x0102030405060700

    // Unsigned 64-bit: [2^63, 2^64) keeps its value, 2^64 and above wrap to 0,
    // and below 2^63 it is the signed conversion's pattern.
    {kUInt64, -1.0, kAllOnes},
    {kUInt64, -1.5, kAllOnes},
    {kUInt64, kTwoTo63 - 1024.0, Little(0x7FFFFFFFFFFFFC00)},
    {kUInt64, kTwoTo63, Little(0x8000000000000000)},
    {kUInt64, kTwoTo63 + 2048.0, Little(0x8000000000000800)},
    {kUInt64, kTwoTo64 - 2048.0, Little(0xFFFFFFFFFFFFF800)},
    {kUInt64, kTwoTo64, Little(0)},
    {kUInt64, 1e30, Little(0)},
    {kUInt64, kInfinity, Little(0)},
    {kUInt64, kNaN, kInt64MinLittle},
    {kUInt64, -kInfinity, kInt64MinLittle},
    {kUInt64, -kTwoTo63, kInt64MinLittle},
    {kUInt64, -1e30, kInt64MinLittle},
    {kUInt64Big, kTwoTo63, {0x80, 0, 0, 0, 0, 0, 0, 0}},
    {kUInt64Big, kTwoTo64 - 2048.0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0}},
    {kUInt64Little, 1.0, {1, 0, 0, 0, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Conversions, StoreInField,
                         ::testing::Combine(::testing::ValuesIn(kStores),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));

// ---- What a getter reads

struct ReadCase {
  FieldMember member;
  Bytes field;
  double read;
};

void PrintTo(const ReadCase& test, std::ostream* out) {
  *out << test.member.Describe(0) << " over " << standin::Hex(test.field);
}

class ReadFromField : public PluginTest,
                      public ::testing::WithParamInterface<std::tuple<ReadCase, standin::Guard>> {};

TEST_P(ReadFromField, GivesTheNearestDouble) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(test.field, guard);
  EXPECT_EQ(Call(block, test.member.name, test.member.Arguments(0)).AsDouble(), test.read)
      << test.member.Describe(0) << " over " << standin::Hex(test.field);
  EXPECT_EQ(host.BytesOf(block), test.field) << "a read changes nothing";
  host.Release(block);
}

const ReadCase kReads[] = {
    {kULong, {4, 3, 2, 1}, 16909060.0},
    {kULong, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
    {kULongBig, {1, 2, 3, 4}, 16909060.0},
    {kULongLittle, {1, 2, 3, 4}, 67305985.0},

    {kInt64, Little(0), 0.0},
    {kInt64, kAllOnes, -1.0},
    {kInt64, kInt64MinLittle, -kTwoTo63},
    {kInt64, Little(0x7FFFFFFFFFFFFFFF), kTwoTo63},
    // Between two Doubles the even one wins: 2^53 + 1 reads as 2^53, 2^53 + 3 as 2^53 + 4.
    {kInt64, Little(9007199254740993), 9007199254740992.0},
    {kInt64, Little(9007199254740995), 9007199254740996.0},
    {kInt64, Little(static_cast<uint64_t>(-9007199254740995)), -9007199254740996.0},
    {kInt64, Little(0x00000001FFFFFFFF), 8589934591.0},  // a carry between the 32-bit halves
    {kInt64Big, {0, 0, 0, 0, 0, 0, 0, 1}, 1.0},
    {kInt64Big, {0x80, 0, 0, 0, 0, 0, 0, 0}, -kTwoTo63},
    // 0x0102030405060708 lies halfway between two Doubles; 0x0807060504030201 just above one.
    {kInt64Big, {1, 2, 3, 4, 5, 6, 7, 8}, 72623859790382848.0},
    {kInt64Little, {1, 2, 3, 4, 5, 6, 7, 8}, 578437695752307200.0},
    // Ties from 2^54 to just below 2^63, each to the even neighbour.
    {kInt64, Little(0x0040000000000002), 18014398509481984.0},
    {kInt64, Little(0x0040000000000006), 18014398509481992.0},
    {kInt64, Little(0x4000000000000200), 4611686018427387904.0},
    {kInt64, Little(0x4000000000000600), 4611686018427389952.0},
    {kInt64, Little(0x7FFFFFFFFFFFF600), kTwoTo63 - 2048.0},
    {kInt64, Little(0x7FFFFFFFFFFFFDFF), kTwoTo63 - 1024.0},
    {kInt64, Little(0x7FFFFFFFFFFFFE00), kTwoTo63},  // up past the signed range
    {kInt64, Little(0x8000000000000200), -kTwoTo63},
    {kInt64, Little(0x8000000000000600), -kTwoTo63 + 2048.0},

    {kUInt64, kAllOnes, kTwoTo64},
    {kUInt64, Little(0x8000000000000000), kTwoTo63},
    {kUInt64, Little(0x8000000000000400), kTwoTo63},           // halfway: to the even one
    {kUInt64, Little(0x8000000000000C00), kTwoTo63 + 4096.0},  // halfway: to the even one
    {kUInt64, Little(0x8000000000000801), kTwoTo63 + 2048.0},
    // Just past halfway, up: the lowest bit decides, so no step may drop it.
    {kUInt64, Little(0x8000000000000401), kTwoTo63 + 2048.0},
    {kUInt64, Little(0xFFFFFFFFFFFFFC01), kTwoTo64},
    {kUInt64, Little(0xFFFFFFFFFFFFFC00), kTwoTo64},  // halfway: up to the even 2^64
    {kUInt64, Little(0xFFFFFFFFFFFFF800), kTwoTo64 - 2048.0},
    {kUInt64, Little(0x00000000FFFFFFFF), 4294967295.0},
    {kUInt64, Little(0x0040000000000002), 18014398509481984.0},
    {kUInt64, Little(0x7FFFFFFFFFFFFE00), kTwoTo63},
    {kUInt64, Little(0xC000000000000400), 13835058055282163712.0},  // halfway: to the even one
    {kUInt64, Little(0xC000000000000C00), 13835058055282167808.0},  // halfway: to the even one
    {kUInt64, Little(0xFFFFFFFFFFFFFBFF), kTwoTo64 - 2048.0},
    {kUInt64Big, {0x80, 0, 0, 0, 0, 0, 0, 0}, kTwoTo63},
    {kUInt64Little, {0x80, 0, 0, 0, 0, 0, 0, 0}, 128.0},
};

INSTANTIATE_TEST_SUITE_P(Conversions, ReadFromField,
                         ::testing::Combine(::testing::ValuesIn(kReads),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));

class NumericFields : public PluginTest {};

TEST_F(NumericFields, DoublesThatReadPastTheSignedRangeDoNotStoreBack) {
  ObjectRef block = host.NewBlock(Little(0x7FFFFFFFFFFFFFFF));
  const double read = Call(block, "Int64DoubleZKT", {0}).AsDouble();
  EXPECT_EQ(read, kTwoTo63);
  Assign(block, "Int64DoubleZKT", {0}, read);
  EXPECT_EQ(host.BytesOf(block), kInt64MinLittle);

  Assign(block, "UInt64DoubleZKT", {0}, -1.0);
  const double unsignedRead = Call(block, "UInt64DoubleZKT", {0}).AsDouble();
  EXPECT_EQ(unsignedRead, kTwoTo64);
  Assign(block, "UInt64DoubleZKT", {0}, unsignedRead);
  EXPECT_EQ(host.BytesOf(block), Little(0));
  host.Release(block);
}

TEST_F(NumericFields, ABooleanIsTrueOnlyWhenItsLowEightBitsAreNonzero) {
  ObjectRef block = host.NewBlock({1, 0, 0, 0, 0, 0, 0, 0});
  for (uint32_t word : {0x100u, 0xFF00u, 0x80000000u}) {
    const Value bigEndian = Value::Boolean(word);
    EXPECT_EQ(Call(block, "ULongEndianZKT", {0, bigEndian}).AsDouble(), 16777216.0) << word;
    EXPECT_EQ(Call(block, "Int64DoubleEndianZKT", {0, bigEndian}).AsDouble(), 72057594037927936.0);
    EXPECT_EQ(Call(block, "UInt64DoubleEndianZKT", {0, bigEndian}).AsDouble(), 72057594037927936.0);
  }
  for (uint32_t word : {1u, 0x80u, 0x1FFu, 0xFFFFFF01u}) {
    const Value littleEndian = Value::Boolean(word);
    EXPECT_EQ(Call(block, "ULongEndianZKT", {0, littleEndian}).AsDouble(), 1.0) << word;
    EXPECT_EQ(Call(block, "Int64DoubleEndianZKT", {0, littleEndian}).AsDouble(), 1.0);
    EXPECT_EQ(Call(block, "UInt64DoubleEndianZKT", {0, littleEndian}).AsDouble(), 1.0);
  }
  host.Release(block);
}

// ---- The fixed-width rule, for every field member

// Assigns 1 and reads it back, as a Double or as decimal text.
class FixedWidthMember
    : public PluginTest,
      public ::testing::WithParamInterface<std::tuple<FieldMember, standin::Guard>> {
 protected:
  const FieldMember& Member() const { return std::get<0>(GetParam()); }

  void AssignOne(ObjectRef block, int32_t offset) {
    if (!Member().decimalText) return Assign(block, Member().name, Member().Arguments(offset), 1.0);
    ObjectRef one = host.NewString("1");
    Assign(block, Member().name, Member().Arguments(offset), StringValue(one));
    host.Release(one);
  }

  // True when the getter gives 0.0 or nil, as it does for a failing field.
  bool ReadsNothing(ObjectRef block, int32_t offset) {
    const Value read = Call(block, Member().name, Member().Arguments(offset));
    return Member().decimalText ? TakeString(read) == nullopt : read.AsDouble() == 0.0;
  }

  bool ReadsOne(ObjectRef block, int32_t offset) {
    const Value read = Call(block, Member().name, Member().Arguments(offset));
    return Member().decimalText ? TakeString(read) == "1" : read.AsDouble() == 1.0;
  }

  // `block` with 1 stored in the field at `offset`.
  Bytes WithOne(Bytes block, int32_t offset) const {
    const int32_t last = Member().IsBigEndian() ? Member().width - 1 : 0;
    for (int32_t i = 0; i < Member().width; ++i) {
      block[static_cast<size_t>(offset + i)] = i == last ? 1 : 0;
    }
    return block;
  }
};

// Three bytes more than the field, so that the field fits at offsets 0 to 3.
Bytes Numbered(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0xB0 + i);
  return bytes;
}

TEST_P(FixedWidthMember, AFieldAtEitherEndOfTheBlockIsReadAndWritten) {
  const standin::Guard guard = std::get<1>(GetParam());
  const Bytes original = Numbered(static_cast<size_t>(Member().width + 3));
  const auto lastOffset = static_cast<int32_t>(original.size()) - Member().width;
  for (int32_t offset : {0, lastOffset}) {
    ObjectRef block = host.NewBlock(original, guard);
    AssignOne(block, offset);
    EXPECT_EQ(host.BytesOf(block), WithOne(original, offset)) << Member().Describe(offset);
    EXPECT_TRUE(ReadsOne(block, offset)) << Member().Describe(offset);
    host.Release(block);
  }
}

TEST_P(FixedWidthMember, AFieldOutsideASizedBlockReadsNothingAndIsNotWritten) {
  const standin::Guard guard = std::get<1>(GetParam());
  const Bytes original = Numbered(static_cast<size_t>(Member().width + 3));
  const auto size = static_cast<int32_t>(original.size());
  ObjectRef block = host.NewBlock(original, guard);
  for (int32_t offset : {-1, -Member().width, INT_MIN, size - Member().width + 1, size, size + 1,
                         INT_MAX - Member().width + 1, INT_MAX}) {
    EXPECT_TRUE(ReadsNothing(block, offset)) << Member().Describe(offset);
    AssignOne(block, offset);
    EXPECT_EQ(host.BytesOf(block), original) << Member().Describe(offset);
  }
  host.Release(block);
}

TEST_P(FixedWidthMember, AnOpenEndedBlockTrustsEveryOffsetFromZeroUp) {
  const Bytes original = Numbered(16);
  for (int32_t reportedSize : {0, -4}) {
    ObjectRef block = host.NewOpenEndedBlock(original, reportedSize);
    EXPECT_TRUE(ReadsNothing(block, -1));
    AssignOne(block, -1);
    EXPECT_EQ(host.BytesOf(block, 16), original) << "offset -1 fails";

    const int32_t offset = 16 - Member().width;  // past any size the block could claim
    AssignOne(block, offset);
    EXPECT_EQ(host.BytesOf(block, 16), WithOne(original, offset)) << Member().Describe(offset);
    EXPECT_TRUE(ReadsOne(block, offset));
    host.Release(block);
  }
}

TEST_P(FixedWidthMember, ABlockWithoutDataReadsNothing) {
  for (int32_t reportedSize : {16, 0, -1}) {
    ObjectRef block = host.NewBlockOver(nullptr, reportedSize);
    EXPECT_TRUE(ReadsNothing(block, 0)) << "reported size " << reportedSize;
    AssignOne(block, 0);
    host.Release(block);
  }
}

// The size is asked for even when the offset already fails, and the data
// address is then never asked for. Without the size service every call
// resolves it anew, which makes each request visible.
TEST_P(FixedWidthMember, TheSizeIsAskedForFirstAndTheDataOnlyForAFieldThatFits) {
  ObjectRef block = host.NewBlock(Numbered(16));
  host.RemoveService("memoryBlockGetSize");
  const size_t sizeQueries = host.QueriesFor("memoryBlockGetSize");
  EXPECT_TRUE(ReadsNothing(block, -1));
  AssignOne(block, -1);
  EXPECT_EQ(host.QueriesFor("memoryBlockGetSize"), sizeQueries + 2);
  EXPECT_EQ(host.QueriesFor("memoryBlockGetPtr"), 0u);
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Doubles, FixedWidthMember,
                         ::testing::Combine(::testing::Values(kULong, kULongLittle, kULongBig,
                                                              kInt64, kInt64Little, kInt64Big,
                                                              kUInt64, kUInt64Little, kUInt64Big),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));
INSTANTIATE_TEST_SUITE_P(DecimalText, FixedWidthMember,
                         ::testing::Combine(::testing::Values(kInt64Str, kInt64StrLittle,
                                                              kInt64StrBig, kUInt64Str,
                                                              kUInt64StrLittle, kUInt64StrBig),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));

}  // namespace
