// New blocks from parts of others, the size property, and wrapping raw memory.
#include <limits.h>

#include "support/plugin_test.h"

namespace {

using std::nullopt;
using ::testing::ElementsAre;

// One call on the block 01 02 03 04 and what it must give. The member is looked up by name and the
// arguments are a list, so the one-argument and two-argument forms of MidZKT share a table.
struct SliceCase {
  const char* member;
  std::vector<int32_t> arguments;
  std::optional<Bytes> expected;  // nullopt: nil
};

// Builds one Value from each integer, in order, which is the argument list that Call takes.
std::vector<Value> Arguments(const std::vector<int32_t>& integers) {
  return std::vector<Value>(integers.begin(), integers.end());
}

// Labels a failing case with the call as written: the member MidZKT with arguments 1 and 2 reads
// "MidZKT(1, 2)".
std::string Describe(const SliceCase& test) {
  std::string text = test.member;
  text += "(";
  for (size_t i = 0; i < test.arguments.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(test.arguments[i]);
  }
  return text + ")";
}

// On the block 01 02 03 04.
const SliceCase kSlicesOfFourBytes[] = {
    {"LeftZKT", {2}, Bytes{1, 2}},
    {"LeftZKT", {4}, Bytes{1, 2, 3, 4}},
    {"LeftZKT", {10}, Bytes{1, 2, 3, 4}},
    {"LeftZKT", {INT_MAX}, Bytes{1, 2, 3, 4}},
    {"LeftZKT", {0}, nullopt},
    {"LeftZKT", {-1}, nullopt},
    {"LeftZKT", {INT_MIN}, nullopt},
    {"RightZKT", {3}, Bytes{2, 3, 4}},
    {"RightZKT", {1}, Bytes{4}},
    {"RightZKT", {10}, Bytes{1, 2, 3, 4}},
    {"RightZKT", {0}, nullopt},
    {"RightZKT", {-3}, nullopt},
    {"MidZKT", {0}, Bytes{1, 2, 3, 4}},
    {"MidZKT", {3}, Bytes{4}},
    {"MidZKT", {4}, nullopt},
    {"MidZKT", {-1}, nullopt},
    {"MidZKT", {INT_MAX}, nullopt},
    {"MidZKT", {1, 2}, Bytes{2, 3}},
    {"MidZKT", {3, 1}, Bytes{4}},
    {"MidZKT", {2, 100}, Bytes{3, 4}},
    {"MidZKT", {2, INT_MAX}, Bytes{3, 4}},
    {"MidZKT", {3, INT_MAX}, Bytes{4}},
    {"MidZKT", {0, 0}, nullopt},
    {"MidZKT", {1, -1}, nullopt},
    {"MidZKT", {-1, 2}, nullopt},
    {"MidZKT", {4, 1}, nullopt},
    {"MidZKT", {INT_MAX, INT_MAX}, nullopt},
};

// The table fixes the clamping rules. A count past the end is cut, so MidZKT(2, 100) gives 03 04,
// while a start at or past the end, such as MidZKT(4), gives nil rather than an empty block.
// MidZKT(2, INT_MAX) also needs the end worked out without a 32-bit sum, because 2 + INT_MAX
// overflows.
class SliceOfFourBytes
    : public PluginTest,
      public ::testing::WithParamInterface<std::tuple<SliceCase, standin::Guard>> {};

// Each case runs with the guard page after the last byte and before the first,
// so that a read one byte outside the block crashes.
TEST_P(SliceOfFourBytes, CopiesTheNamedBytesOrGivesNil) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock({1, 2, 3, 4}, guard);
  // TakeBlock turns the result into optional bytes, with nil as nullopt, so a single comparison
  // covers both kinds of case.
  EXPECT_EQ(TakeBlock(Call(block, test.member, Arguments(test.arguments))), test.expected)
      << Describe(test);
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 2, 3, 4)) << "the source is unchanged";
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Slices, SliceOfFourBytes,
                         ::testing::Combine(::testing::ValuesIn(kSlicesOfFourBytes),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));

class Slicing : public PluginTest {};

TEST_F(Slicing, TheResultIsACopyThatLaterChangesToTheSourceDoNotReach) {
  // LeftZKT(4) asks for the whole block, the one slice that could be answered by handing back the
  // source's own memory.
  ObjectRef block = host.NewBlock({1, 2, 3, 4});
  Value left = Call(block, "LeftZKT", {4});
  ASSERT_NE(host.DataOf(left.AsObject()), host.DataOf(block));
  // The source changes before the slice is read; if they shared memory, the first byte below would
  // be EE instead of 01.
  host.DataOf(block)[0] = 0xEE;
  EXPECT_THAT(TakeBlock(left), ::testing::Optional(ElementsAre(1, 2, 3, 4)));
  host.Release(block);
}

TEST_F(Slicing, BlocksThatHoldNoBytesGiveNil) {
  // Readable memory, so the block of size 0 over it must give nil because of its size and not for
  // want of an address.
  uint8_t outside[4] = {1, 2, 3, 4};
  const std::vector<ObjectRef> blocks = {
      host.NewOpenEndedBlock({1, 2, 3, 4}, 0), host.NewOpenEndedBlock({1, 2, 3, 4}, -4),
      host.NewBlockOver(outside, 0), host.NewBlockOver(nullptr, 4),  // a size, but no data address
  };
  const std::vector<std::pair<const char*, std::vector<Value>>> calls = {
      {"LeftZKT", {2}}, {"RightZKT", {2}}, {"MidZKT", {0}}, {"MidZKT", {0, 2}}};
  for (ObjectRef block : blocks) {
    for (const auto& [member, arguments] : calls) {
      EXPECT_EQ(Call(block, member, arguments).AsObject(), nullptr)
          << member << " on a block of size " << host.SizeOf(block);
    }
    host.Release(block);
  }
}

TEST_F(Slicing, ANilInstanceGivesNil) {
  EXPECT_EQ(Call(nullptr, "LeftZKT", {2}).AsObject(), nullptr);
  EXPECT_EQ(Call(nullptr, "RightZKT", {2}).AsObject(), nullptr);
  EXPECT_EQ(Call(nullptr, "MidZKT", {0}).AsObject(), nullptr);
  EXPECT_EQ(Call(nullptr, "MidZKT", {0, 1}).AsObject(), nullptr);
  // Instance and argument are both nil here; AppendingNilGivesNil covers a nil argument on a real
  // block.
  EXPECT_EQ(Call(nullptr, "AppendZKT", {nullptr}).AsObject(), nullptr);
}

// The bytes and the reported size are separate so that a block can have memory behind it and still
// count as empty. The 9s in the table are such bytes: one turning up in a result means an
// open-ended block was read.
struct AppendCase {
  const char* name;
  Bytes first;
  int32_t firstReportedSize;  // 0 or less: open-ended over `first`
  Bytes second;
  int32_t secondReportedSize;
  std::optional<Bytes> expected;
};

class Append : public PluginTest, public ::testing::WithParamInterface<AppendCase> {
 protected:
  ObjectRef Block(const Bytes& bytes, int32_t reportedSize) {
    // Only a size of 0 or less is passed on. A positive one just selects a sized block, whose size
    // comes from the bytes, so keep it equal to their count in the table.
    return reportedSize > 0 ? host.NewBlock(bytes) : host.NewOpenEndedBlock(bytes, reportedSize);
  }
};

TEST_P(Append, JoinsTheBytesOfBothBlocksIntoANewOne) {
  const AppendCase& test = GetParam();
  ObjectRef first = Block(test.first, test.firstReportedSize);
  ObjectRef second = Block(test.second, test.secondReportedSize);
  Value joined = Call(first, "AppendZKT", {second});
  // With an empty second block the joined bytes equal the first block's, so only this identity
  // check tells a new block from the source handed back.
  EXPECT_NE(joined.AsObject(), first);
  EXPECT_NE(joined.AsObject(), second);
  EXPECT_EQ(TakeBlock(joined), test.expected);
  host.Release(first);
  host.Release(second);
}

// NegativeSizeSecond expects the size -1 to count as 0; added as it stands, it would make the
// total 2 - 1 = 1 and lose a byte. When both blocks are empty the result is nil, not a block of no
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Append,
    ::testing::Values(AppendCase{"TwoSized", {1, 2}, 2, {3}, 1, Bytes{1, 2, 3}},
                      AppendCase{"EmptyFirst", {9, 9}, 0, {1, 2}, 2, Bytes{1, 2}},
                      AppendCase{"EmptySecond", {1, 2}, 2, {9}, 0, Bytes{1, 2}},
                      AppendCase{"NegativeSizeSecond", {1, 2}, 2, {9}, -1, Bytes{1, 2}},
                      AppendCase{"BothEmpty", {9}, 0, {9}, -5, nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One block serves as both sources, so its size counts twice, 3 + 3 = 6, and it is released once.
TEST_F(Slicing, ABlockAppendedToItselfGivesItsBytesTwice) {
  ObjectRef block = host.NewBlock({1, 2, 3});
  EXPECT_THAT(TakeBlock(Call(block, "AppendZKT", {block})),
              ::testing::Optional(ElementsAre(1, 2, 3, 1, 2, 3)));
  host.Release(block);
}

// A nil argument is not treated as an empty block, which would give a copy of 01 02.
TEST_F(Slicing, AppendingNilGivesNil) {
  ObjectRef block = host.NewBlock({1, 2});
  EXPECT_EQ(Call(block, "AppendZKT", {nullptr}).AsObject(), nullptr);
  host.Release(block);
}

TEST_F(Slicing, AppendWhoseTotalExceedsTheIntegerRangeGivesNilWithoutReading) {
  // The address stands for no memory set up here, so the total has to be refused before any
  // copying. INT_MAX + 1 is one more than a 32-bit Integer holds, and both orders are tried
  // because either operand can be the large one.
  ObjectRef huge = host.NewBlockOver(reinterpret_cast<void*>(uintptr_t{0x1000}), INT_MAX);
  ObjectRef one = host.NewBlock({1});
  EXPECT_EQ(Call(huge, "AppendZKT", {one}).AsObject(), nullptr);
  EXPECT_EQ(Call(one, "AppendZKT", {huge}).AsObject(), nullptr);
  host.Release(one);
  host.Release(huge);
}

TEST_F(Slicing, AppendReleasesTheNewBlockWhenASourceHasNoData) {
  // The sizes add up to a valid 5, so nothing but the null data address can make these calls fail.
  ObjectRef sized = host.NewBlock({1, 2});
  ObjectRef dataless = host.NewBlockOver(nullptr, 3);
  EXPECT_EQ(Call(sized, "AppendZKT", {dataless}).AsObject(), nullptr);
  EXPECT_EQ(Call(dataless, "AppendZKT", {sized}).AsObject(), nullptr);
  host.Release(sized);
  host.Release(dataless);
}

TEST_F(Slicing, ANewBlockWithoutDataIsReleasedAndGivesNil) {
  ObjectRef block = host.NewBlock({1, 2, 3});
  ObjectRef other = host.NewBlock({4});
  // The two faults are separate failures: first the host hands over a block with no data address,
  // then it hands over no block at all. The first is switched off before the second is set, so
  // that each is met alone.
  host.Faults().newMemoryBlockNullData.always = true;
  EXPECT_EQ(Call(block, "LeftZKT", {2}).AsObject(), nullptr);
  EXPECT_EQ(Call(block, "AppendZKT", {other}).AsObject(), nullptr);
  host.Faults().newMemoryBlockNullData.always = false;
  host.Faults().newMemoryBlock.always = true;
  EXPECT_EQ(Call(block, "RightZKT", {2}).AsObject(), nullptr);
  EXPECT_EQ(Call(block, "AppendZKT", {other}).AsObject(), nullptr);
  host.Release(other);
  host.Release(block);
}

class SlicingWithoutService : public PluginTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(SlicingWithoutService, EverySliceIsNil) {
  host.RemoveService(GetParam());
  ObjectRef block = host.NewBlock({1, 2, 3});
  ObjectRef other = host.NewBlock({4});
  EXPECT_EQ(Call(block, "LeftZKT", {2}).AsObject(), nullptr);
  EXPECT_EQ(Call(block, "RightZKT", {2}).AsObject(), nullptr);
  EXPECT_EQ(Call(block, "MidZKT", {1}).AsObject(), nullptr);
  EXPECT_EQ(Call(block, "MidZKT", {1, 1}).AsObject(), nullptr);
  EXPECT_EQ(Call(block, "AppendZKT", {other}).AsObject(), nullptr);
  host.Release(other);
  host.Release(block);
}

// Each run removes a single service, which shows that the slices depend on all three.
INSTANTIATE_TEST_SUITE_P(Services, SlicingWithoutService,
                         ::testing::Values("memoryBlockGetSize", "memoryBlockGetPtr",
                                           "newMemoryBlock"));

// The property passes the host's number through unclamped, so -7 stays -7, although slicing treats
// such a block as holding nothing. A nil instance reads as 0.
TEST_F(Slicing, BytesZKTReportsTheSizeTheHostReports) {
  ObjectRef four = host.NewBlock({1, 2, 3, 4});
  ObjectRef openEnded = host.NewOpenEndedBlock({1}, -7);
  EXPECT_EQ(host.Get(four, "BytesZKT").AsInteger(), 4);
  EXPECT_EQ(host.Get(openEnded, "BytesZKT").AsInteger(), -7);
  EXPECT_EQ(host.Get(nullptr, "BytesZKT").AsInteger(), 0);
  host.Release(openEnded);
  host.Release(four);
}

TEST_F(Slicing, NewMemoryBlockFromPtrWrapsTheMemoryWithoutCopying) {
  // Host-mapped memory lies above 2^31 here, so its address arrives as a negative Integer.
  ObjectRef backing = host.NewBlock({0x10, 0x20, 0x30});
  uint8_t* memory = host.DataOf(backing);
  // A precondition of the test: an address such as 0xF7000000 becomes -150994944 as a 32-bit
  // Integer, and only a negative value shows that the sign is not mistaken for a bad address.
  ASSERT_LT(AddressArgument(memory), 0);
  Value wrapped = CallGlobal("NewMemoryBlockFromPtrZKT", {AddressArgument(memory)});
  ObjectRef block = wrapped.AsObject();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(host.DataOf(block), memory);
  EXPECT_LE(host.SizeOf(block), 0) << "the host is given no size";

  host.DataOf(block)[1] = 0x99;
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(0x10, 0x99, 0x30));
  // The wrapper goes first, since it points into memory that belongs to the backing block.
  host.Release(block);
  host.Release(backing);
}

TEST_F(Slicing, NewMemoryBlockFromPtrOfZeroOrWhenTheHostFailsIsNil) {
  EXPECT_EQ(CallGlobal("NewMemoryBlockFromPtrZKT", {0}).AsObject(), nullptr);
  // The address passed next is not zero, so the nil can only come from the host's failure.
  host.Faults().ptrToMemoryBlock.always = true;
  EXPECT_EQ(CallGlobal("NewMemoryBlockFromPtrZKT", {0x1000}).AsObject(), nullptr);
}

}  // namespace
