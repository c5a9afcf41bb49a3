// Byte moves within and between blocks and to and from raw memory, byte-range
// compares, and strided copies of byte groups and bit groups. Sized blocks sit
// against a guard page, so that a byte read or written outside one crashes.
#include <ctype.h>
#include <limits.h>

#include <array>
#include <functional>

#include "support/plugin_test.h"

namespace {

using standin::Guard;
using ::testing::ElementsAre;

const Bytes kOneToSix = {1, 2, 3, 4, 5, 6};

// Gives the guard side a spelling that can stand in a test name, so the two runs of one case can
// be told apart.
std::string GuardName(Guard guard) {
  return guard == Guard::AfterLastByte ? "GuardAfter" : "GuardBefore";
}

// Shared base of the fixtures here. The parameterized ones add a case table to it, while the
// single tests use it directly.
class Copying : public PluginTest {
 protected:
  // The Boolean word a strided copy answers, which must be 1 or 0.
  bool StridedCopy(ObjectRef instance, const char* member, const std::vector<Value>& arguments) {
    // Reads the raw word, because AsBoolean would take a stray value such as 2 for true and hide
    // it.
    const uint32_t word = Call(instance, member, arguments).BooleanWord();
    EXPECT_TRUE(word == 0 || word == 1) << member << " answered " << word;
    return word != 0;
  }
};

// --- Byte moves within one block

struct MoveWithinCase {
  int32_t srcOfs;
  int32_t numBytes;
  int32_t destOfs;
  Bytes expected;  // after the move on 01 02 03 04 05 06
};

// The first two rows overlap in opposite directions, so a loop with one fixed direction fails one
// of them. Copying {0, 4, 2} upward byte by byte would read back its own output and leave 1 2 1 2
// 1 2, not 1 2 1 2 3 4. {6, 0, 6} shows that an empty range may start right at the end. In {2, 2,
// INT_MAX} the source is good, and it is the destination's end that does not fit in 31 bits.
const MoveWithinCase kMovesWithinOneBlock[] = {
    {0, 4, 2, {1, 2, 1, 2, 3, 4}},
    {2, 4, 0, {3, 4, 5, 6, 5, 6}},
    {0, 6, 0, kOneToSix},
    {5, 1, 0, {6, 2, 3, 4, 5, 6}},
    {0, 1, 5, {1, 2, 3, 4, 5, 1}},
    {0, 0, 0, kOneToSix},
    {6, 0, 6, kOneToSix},
    // Refused: one byte outside the block, negative values, sums past 2^31.
    {0, 4, 3, kOneToSix},
    {3, 4, 0, kOneToSix},
    {0, 7, 0, kOneToSix},
    {-1, 2, 0, kOneToSix},
    {0, 2, -1, kOneToSix},
    {0, -1, 0, kOneToSix},
    {INT_MIN, 2, 0, kOneToSix},
    {INT_MAX, INT_MAX, 0, kOneToSix},
    {0, INT_MAX, INT_MAX, kOneToSix},
    {2, 2, INT_MAX, kOneToSix},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would show the case as raw bytes.
void PrintTo(const MoveWithinCase& test, std::ostream* out) {
  *out << "CopyBytesZKT(" << test.srcOfs << ", " << test.numBytes << ", " << test.destOfs << ")";
}

class MoveWithinOneBlock
    : public Copying,
      public ::testing::WithParamInterface<std::tuple<MoveWithinCase, Guard, bool>> {};

TEST_P(MoveWithinOneBlock, MovesTheBytesAsTheyWereOrRefusesTheWholeMove) {
  const auto& [test, guard, throughDestBlk] = GetParam();
  ObjectRef block = host.NewBlock(kOneToSix, guard);
  // The member takes three arguments to move within the instance, or four with a destination
  // block. Naming the instance as that block must give the same result, overlap included.
  if (throughDestBlk) {
    Call(block, "CopyBytesZKT", {test.srcOfs, test.numBytes, block, test.destOfs});
  } else {
    Call(block, "CopyBytesZKT", {test.srcOfs, test.numBytes, test.destOfs});
  }
  EXPECT_EQ(host.BytesOf(block), test.expected)
      << ::testing::PrintToString(test) << (throughDestBlk ? " with destBlk the instance" : "");
  host.Release(block);
}

// Seventeen rows, two guard sides and two call forms make 68 tests. The guard after the block
// catches an access past the end, the guard before it one below the start.
INSTANTIATE_TEST_SUITE_P(Cases, MoveWithinOneBlock,
                         ::testing::Combine(::testing::ValuesIn(kMovesWithinOneBlock),
                                            ::testing::Values(Guard::AfterLastByte,
                                                              Guard::BeforeFirstByte),
                                            ::testing::Bool()));

TEST_F(Copying, CopyBytesIntoAnotherBlockLeavesTheSourceAsItWas) {
  ObjectRef source = host.NewBlock(kOneToSix);
  ObjectRef destination = host.NewBlock({0xEE, 0xEE, 0xEE, 0xEE});
  // Source bytes 3 to 5 go to destination bytes 1 to 3, which fills the four-byte block exactly to
  // its end.
  Call(source, "CopyBytesZKT", {3, 3, destination, 1});
  EXPECT_THAT(host.BytesOf(destination), ElementsAre(0xEE, 4, 5, 6));
  EXPECT_EQ(host.BytesOf(source), kOneToSix);
  host.Release(destination);
  host.Release(source);
}

TEST_F(Copying, OpenEndedBlocksAreTrustedUpwardButNotBelowTheirFirstByte) {
  // The two leading zeros lie below the first byte of the blocks made over this memory. A move
  // that wrongly reached down there would touch mapped bytes and show in the comparison instead of
  // crashing.
  ObjectRef backing = host.NewBlock({0, 0, 1, 2, 3, 4, 5, 6}, Guard::AfterLastByte);
  uint8_t* bytes = host.DataOf(backing);
  ObjectRef openEnded = host.NewBlockOver(bytes + 2, 0);
  // A negative size is treated like zero: the block has a start but no known end.
  ObjectRef negativeSize = host.NewBlockOver(bytes + 2, -3);

  // Offsets count from the third backing byte, so this copies backing bytes 2 and 3 to 6 and 7.
  Call(openEnded, "CopyBytesZKT", {0, 2, 4});
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(0, 0, 1, 2, 3, 4, 1, 2));
  // Copies backing bytes 3 and 4, which hold 2 and 3, one place down.
  Call(negativeSize, "CopyBytesZKT", {1, 2, 0});
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(0, 0, 2, 3, 3, 4, 1, 2));

  // The three refusals cover a negative source, a negative destination, and a negative destination
  // given through destBlk. The unchanged bytes afterwards speak for them together.
  Call(openEnded, "CopyBytesZKT", {-2, 2, 0});
  Call(openEnded, "CopyBytesZKT", {0, 2, -1});
  Call(openEnded, "CopyBytesZKT", {0, 2, openEnded, -2});
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(0, 0, 2, 3, 3, 4, 1, 2));
  // The blocks laid over the memory go first, since their data belongs to the backing block.
  host.Release(negativeSize);
  host.Release(openEnded);
  host.Release(backing);
}

TEST_F(Copying, ARangeThatWouldWrapPastTheTopOfMemoryIsRefused) {
  ObjectRef backing = host.NewBlock({1, 2, 3, 4});
  // With no known end, the size check cannot refuse these calls, which leaves the address
  // arithmetic. Offset plus count is 2 * INT_MAX = 4294967294, and adding that to the block's
  // address passes 2^32.
  ObjectRef openEnded = host.NewBlockOver(host.DataOf(backing), 0);
  Call(openEnded, "CopyBytesZKT", {INT_MAX, INT_MAX, 0});
  Call(openEnded, "CopyBytesZKT", {0, INT_MAX, INT_MAX});
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(1, 2, 3, 4));
  host.Release(openEnded);
  host.Release(backing);
}

// --- Refusals of every byte move

// What a refused move may name: a 6-byte block, a second one, raw memory that
// the test owns, a handle to it, and a handle whose master pointer is null.
struct Scene {
  ObjectRef block;
  ObjectRef other;
  int32_t memory;
  int32_t handle;
  int32_t nullMasterHandle;
};

// One row of the refusal table: a label that also becomes the test's name, the member to call, and
// the arguments.
struct RefusedMove {
  const char* what;
  const char* member;
  // A function and not a list, because the blocks and addresses it names do not exist until the
  // test body has built its Scene.
  std::function<std::vector<Value>(const Scene&)> arguments;
};

const RefusedMove kRefusedMoves[] = {
    {"dest block one byte short", "CopyBytesZKT",
     [](const Scene& s) -> std::vector<Value> {
       // The block has six bytes, so offset 5 leaves room for one of the two.
       return {0, 2, s.other, 5};
     }},
    {"source one byte past", "CopyBytesZKT",
     [](const Scene& s) -> std::vector<Value> {
       // Would read bytes 5 and 6 of a block whose last byte is 5.
       return {5, 2, s.other, 0};
     }},
    {"negative dest offset", "CopyBytesZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {0, 2, s.other, -1};
     }},
    {"negative count", "CopyBytesZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {0, -1, s.other, 0};
     }},
    {"nil destBlk", "CopyBytesZKT",
     [](const Scene&) -> std::vector<Value> {
       return {0, 2, nullptr, 0};
     }},
    {"to pointer, source one byte past", "CopyBytesToMacPtrZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {5, 2, s.memory};
     }},
    {"to pointer, negative offset", "CopyBytesToMacPtrZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {-1, 2, s.memory};
     }},
    {"to pointer, negative count", "CopyBytesToMacPtrZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {0, -1, s.memory};
     }},
    {"to a null pointer", "CopyBytesToMacPtrZKT",
     [](const Scene&) -> std::vector<Value> {
       // The members that copy out take the address last, so the final 0 is the null pointer and
       // the first is a valid offset.
       return {0, 2, 0};
     }},
    {"from pointer, dest one byte past", "CopyBytesFromMacPtrZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.memory, 2, 5};
     }},
    {"from pointer, negative offset", "CopyBytesFromMacPtrZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.memory, 2, -1};
     }},
    {"from pointer, negative count", "CopyBytesFromMacPtrZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.memory, -1, 0};
     }},
    {"from a null pointer", "CopyBytesFromMacPtrZKT",
     [](const Scene&) -> std::vector<Value> {
       // The members that copy in take the address first, so here the leading 0 is the null
       // pointer and the last one a valid offset.
       return {0, 2, 0};
     }},
    {"to handle, source one byte past", "CopyBytesToMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {5, 2, s.handle};
     }},
    {"to handle, negative offset", "CopyBytesToMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {-1, 2, s.handle};
     }},
    {"to handle, negative count", "CopyBytesToMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {0, -1, s.handle};
     }},
    {"to a null handle", "CopyBytesToMacHandleZKT",
     [](const Scene&) -> std::vector<Value> {
       return {0, 2, 0};
     }},
    {"to a handle with a null master pointer", "CopyBytesToMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       // The handle itself is a good address, and the word stored there is zero. The refusal
       // therefore has to come after the handle has been read.
       return {0, 2, s.nullMasterHandle};
     }},
    {"from handle, dest one byte past", "CopyBytesFromMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.handle, 2, 5};
     }},
    {"from handle, negative offset", "CopyBytesFromMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.handle, 2, -1};
     }},
    {"from handle, negative count", "CopyBytesFromMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.handle, -1, 0};
     }},
    {"from a null handle", "CopyBytesFromMacHandleZKT",
     [](const Scene&) -> std::vector<Value> {
       return {0, 2, 0};
     }},
    {"from a handle with a null master pointer", "CopyBytesFromMacHandleZKT",
     [](const Scene& s) -> std::vector<Value> {
       return {s.nullMasterHandle, 2, 0};
     }},
};

void PrintTo(const RefusedMove& test, std::ostream* out) {
  *out << test.member << ": " << test.what;
}

class RefusedByteMove : public Copying,
                        public ::testing::WithParamInterface<std::tuple<RefusedMove, Guard>> {};

// Runs a refused call once on a good instance, then on a nil one and on one without data, and
// checks everything the call could have reached.
TEST_P(RefusedByteMove, ChangesNothing) {
  const auto& [test, guard] = GetParam();
  // These values occur in neither block, so a stray copy shows where its bytes came from.
  std::array<uint8_t, 8> memory = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  const std::array<uint8_t, 8> memoryBefore = memory;
  // A handle is the address of a 32-bit word that holds the address of the memory, so this
  // variable plays the master pointer and its own address is the handle.
  uint32_t masterPointer = static_cast<uint32_t>(AddressArgument(memory.data()));
  uint32_t nullMasterPointer = 0;
  // The scene is built under both guard sides, so a refused move that reads or writes before
  // refusing can also fail by crashing.
  const Scene scene = {host.NewBlock(kOneToSix, guard), host.NewBlock({7, 8, 9, 10, 11, 12}, guard),
                       AddressArgument(memory.data()), AddressArgument(&masterPointer),
                       AddressArgument(&nullMasterPointer)};

  Call(scene.block, test.member, test.arguments(scene));
  EXPECT_EQ(host.BytesOf(scene.block), kOneToSix) << test.what;
  EXPECT_THAT(host.BytesOf(scene.other), ElementsAre(7, 8, 9, 10, 11, 12)) << test.what;
  EXPECT_EQ(memory, memoryBefore) << test.what;
  // A write that took the handle for a plain pointer would land on this word, not in the memory.
  EXPECT_EQ(masterPointer, static_cast<uint32_t>(AddressArgument(memory.data())));
  EXPECT_EQ(nullMasterPointer, 0u);

  // The same call on a nil instance and on a block without data.
  Call(nullptr, test.member, test.arguments(scene));
  ObjectRef dataless = host.NewBlockOver(nullptr, 6);
  Call(dataless, test.member, test.arguments(scene));
  EXPECT_THAT(host.BytesOf(scene.other), ElementsAre(7, 8, 9, 10, 11, 12)) << test.what;
  EXPECT_EQ(memory, memoryBefore) << test.what;
  host.Release(dataless);
  host.Release(scene.other);
  host.Release(scene.block);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedByteMove,
                         ::testing::Combine(::testing::ValuesIn(kRefusedMoves),
                                            ::testing::Values(Guard::AfterLastByte,
                                                              Guard::BeforeFirstByte)),
                         [](const auto& info) {
                           // The member's name is not part of the test name, so the labels in the
                           // table must differ from one another. "to pointer, negative count"
                           // becomes "to_pointer__negative_count_GuardAfter".
                           std::string name = std::string(std::get<0>(info.param).what) + "_" +
                                              GuardName(std::get<1>(info.param));
                           // Test names may hold letters, digits and underscores, so the spaces
                           // and commas of the label are replaced. The cast is there because
                           // isalnum is undefined for a negative char.
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(Copying, EveryByteMoveRefusesAMissingOrDatalessDestinationBlock) {
  ObjectRef block = host.NewBlock(kOneToSix);
  // The block claims six bytes, so offsets 0 and 1 pass a check against its size. The null data
  // address has to be noticed separately.
  ObjectRef dataless = host.NewBlockOver(nullptr, 6);
  Call(block, "CopyBytesZKT", {0, 2, dataless, 0});
  Call(dataless, "CopyBytesZKT", {0, 2, block, 0});
  EXPECT_EQ(host.BytesOf(block), kOneToSix);
  host.Release(dataless);
  host.Release(block);
}

TEST_F(Copying, ACountOfZeroWithANullPointerOrHandleDoesNothing) {
  ObjectRef block = host.NewBlock(kOneToSix);
  // Three zeros suit both argument orders: offset, count, address for the copies out, and address,
  // count, offset for the copies in.
  for (const char* member : {"CopyBytesToMacPtrZKT", "CopyBytesToMacHandleZKT",
                             "CopyBytesFromMacPtrZKT", "CopyBytesFromMacHandleZKT"}) {
    Call(block, member, {0, 0, 0});
  }
  EXPECT_EQ(host.BytesOf(block), kOneToSix);
  host.Release(block);
}

// --- Mac OS pointers and handles

TEST_F(Copying, CopiesToAndFromRawMemoryAtAPointer) {
  ObjectRef block = host.NewBlock(kOneToSix);
  std::array<uint8_t, 4> memory = {0xA0, 0xA1, 0xA2, 0xA3};
  Call(block, "CopyBytesToMacPtrZKT", {1, 3, AddressArgument(memory.data())});
  EXPECT_THAT(memory, ElementsAre(2, 3, 4, 0xA3));
  memory = {0xA0, 0xA1, 0xA2, 0xA3};
  // Reads memory bytes 1 and 2 into block bytes 4 and 5, so both the address and the offset are
  // other than the start.
  Call(block, "CopyBytesFromMacPtrZKT", {AddressArgument(memory.data() + 1), 2, 4});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 2, 3, 4, 0xA1, 0xA2));
  host.Release(block);
}

TEST_F(Copying, APointerIntoTheBlockIsAnOverlapSafeMove) {
  // Host memory lies above 2^31 here: the pointer arrives as a negative Integer.
  ObjectRef block = host.NewBlock(kOneToSix);
  const int32_t third = AddressArgument(host.DataOf(block) + 2);
  // Stops the test if the address is not negative as an Integer, since the calls below would then
  // pass without having exercised the sign.
  ASSERT_LT(third, 0);
  Call(block, "CopyBytesToMacPtrZKT", {0, 4, third});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 2, 1, 2, 3, 4));
  host.Release(block);

  // A new block, because the first move has already changed the old one and the expected bytes
  // start from 1 to 6.
  block = host.NewBlock(kOneToSix);
  Call(block, "CopyBytesFromMacPtrZKT", {AddressArgument(host.DataOf(block) + 2), 4, 0});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(3, 4, 5, 6, 5, 6));
  host.Release(block);
}

TEST_F(Copying, AHandleIsReadThroughItsMasterPointerWhichStaysAsItWas) {
  ObjectRef block = host.NewBlock(kOneToSix);
  std::array<uint8_t, 4> memory = {0xA0, 0xA1, 0xA2, 0xA3};
  // Kept apart from the master pointer, so that the later checks compare with the value from
  // before the calls.
  const uint32_t memoryAddress = static_cast<uint32_t>(AddressArgument(memory.data()));
  uint32_t masterPointer = memoryAddress;
  const int32_t handle = AddressArgument(&masterPointer);

  Call(block, "CopyBytesToMacHandleZKT", {0, 4, handle});
  EXPECT_THAT(memory, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(masterPointer, memoryAddress) << "written over the master pointer";

  memory = {0xA0, 0xA1, 0xA2, 0xA3};
  // The earlier call read from the block and left it at 1 to 6, so bytes 0 to 2 still hold 1 2 3
  // here.
  Call(block, "CopyBytesFromMacHandleZKT", {handle, 3, 3});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 2, 3, 0xA0, 0xA1, 0xA2));
  EXPECT_EQ(masterPointer, memoryAddress);
  host.Release(block);
}

TEST_F(Copying, AHandleWhoseMemoryIsTheBlockIsAnOverlapSafeMove) {
  ObjectRef block = host.NewBlock(kOneToSix);
  uint32_t masterPointer = static_cast<uint32_t>(AddressArgument(host.DataOf(block) + 2));
  Call(block, "CopyBytesToMacHandleZKT", {0, 4, AddressArgument(&masterPointer)});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 2, 1, 2, 3, 4));

  // Continues from the bytes the first move left, 1 2 1 2 3 4. The five bytes from offset 1 are 2
  // 1 2 3 4. Moved to the start they leave the last byte, 4, as it was.
  masterPointer = static_cast<uint32_t>(AddressArgument(host.DataOf(block) + 1));
  Call(block, "CopyBytesFromMacHandleZKT", {AddressArgument(&masterPointer), 5, 0});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(2, 1, 2, 3, 4, 4));
  host.Release(block);
}

// --- BytesEqualZKT

struct CompareCase {
  const char* what;
  Bytes mine;
  int32_t srcOfs;
  int32_t numBytes;
  Bytes other;
  int32_t destOfs;
  int32_t expected;  // the word answered: 0 is False, equal ranges
};

// The answer is my byte minus the other at the first place where they differ, both taken as
// unsigned: 0x80 against 0x00 gives 128, not -128. In {1, 2, 3, 4, 5} against {1, 9, 0, 4, 5} the
// answer is 2 - 9 = -7. Comparing whole little-endian words would let the later pair, 3 against 0,
// decide and turn the sign. A refusal answers 1, which reads as ranges that differ. Offsets past
// the end are accepted when no bytes are asked for, negative ones are not.
const CompareCase kCompares[] = {
    {"same bytes", {1, 2, 3}, 0, 3, {1, 2, 3}, 0, 0},
    {"no bytes", {1}, 0, 0, {2}, 0, 0},
    {"no bytes at the end", {1}, 1, 0, {2}, 1, 0},
    {"no bytes past the end", {1}, 5, 0, {2}, 9, 0},
    {"equal at offsets", {9, 9, 4, 5}, 2, 2, {4, 5, 8}, 0, 0},
    {"last byte differs", {1, 2, 3}, 0, 3, {1, 2, 4}, 0, 3 - 4},
    {"high bit", {0x80}, 0, 1, {0x00}, 0, 0x80},
    {"widest below", {0x00}, 0, 1, {0xFF}, 0, -255},
    {"widest above", {0xFF, 0}, 0, 2, {0x00, 0}, 0, 255},
    {"first difference counts", {5, 1}, 0, 2, {4, 9}, 0, 1},
    // Long enough to be compared a word at a time.
    {"a later word differs",
     {1, 2, 3, 4, 5, 6, 7, 8, 9},
     0,
     9,
     {1, 2, 3, 4, 5, 6, 0x47, 8, 9},
     0,
     7 - 0x47},
    {"first difference in a word counts", {1, 2, 3, 4, 5}, 0, 5, {1, 9, 0, 4, 5}, 0, 2 - 9},
    // Refused, answering True.
    {"mine one byte past", {1, 2, 3}, 1, 3, {2, 3, 4}, 0, 1},
    {"other one byte past", {1, 2, 3}, 0, 3, {1, 2, 3}, 1, 1},
    {"negative srcOfs", {1, 2}, -1, 1, {1, 2}, 0, 1},
    {"negative destOfs", {1, 2}, 0, 1, {1, 2}, -1, 1},
    {"negative count", {1, 2}, 0, -1, {1, 2}, 0, 1},
    {"negative offset, no bytes", {1, 2}, -1, 0, {1, 2}, 0, 1},
    {"sum past 2^31", {1, 2}, INT_MAX, INT_MAX, {1, 2}, 0, 1},
};

void PrintTo(const CompareCase& test, std::ostream* out) { *out << test.what; }

class CompareRanges : public Copying,
                      public ::testing::WithParamInterface<std::tuple<CompareCase, Guard>> {};

TEST_P(CompareRanges, AnswersTheFirstDifferenceWhichTheHostReadsAsABoolean) {
  const auto& [test, guard] = GetParam();
  ObjectRef mine = host.NewBlock(test.mine, guard);
  ObjectRef other = host.NewBlock(test.other, guard);
  const Value answer =
      Call(mine, "BytesEqualZKT", {test.srcOfs, test.numBytes, other, test.destOfs});
  // The cast brings back the sign: an answer of -1 travels as the word 0xFFFFFFFF.
  EXPECT_EQ(static_cast<int32_t>(answer.BooleanWord()), test.expected) << test.what;
  // A difference of two bytes lies between -255 and 255, so a nonzero one is no multiple of 256
  // and its low byte is nonzero too. -255, for example, is 0xFFFFFF01.
  EXPECT_EQ(answer.AsBoolean(), test.expected != 0) << test.what;
  // Even a host that read only the low byte of the word would agree.
  EXPECT_EQ((answer.BooleanWord() & 0xFF) != 0, answer.AsBoolean()) << test.what;
  EXPECT_EQ(host.BytesOf(mine), test.mine);
  EXPECT_EQ(host.BytesOf(other), test.other);
  host.Release(other);
  host.Release(mine);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareRanges,
                         ::testing::Combine(::testing::ValuesIn(kCompares),
                                            ::testing::Values(Guard::AfterLastByte,
                                                              Guard::BeforeFirstByte)));

TEST_F(Copying, ARefusedCompareNeverReportsEqualRanges) {
  ObjectRef block = host.NewBlock({1, 2});
  ObjectRef dataless = host.NewBlockOver(nullptr, 2);
  EXPECT_TRUE(Call(block, "BytesEqualZKT", {0, 2, nullptr, 0}).AsBoolean());
  EXPECT_TRUE(Call(nullptr, "BytesEqualZKT", {0, 2, block, 0}).AsBoolean());
  EXPECT_TRUE(Call(block, "BytesEqualZKT", {0, 2, dataless, 0}).AsBoolean());
  EXPECT_TRUE(Call(dataless, "BytesEqualZKT", {0, 2, block, 0}).AsBoolean());
  // With two real blocks a count of zero compares equal, but a missing block is refused even then.
  EXPECT_TRUE(Call(block, "BytesEqualZKT", {0, 0, nullptr, 0}).AsBoolean());
  host.Release(dataless);
  host.Release(block);
}

TEST_F(Copying, ABlockComparedWithItselfAtOverlappingRanges) {
  ObjectRef block = host.NewBlock({7, 7, 7, 8});
  // Bytes 0 and 1 are compared with bytes 1 and 2, and all of them are 7. One byte more brings in
  // the pair 7 and 8, hence the -1 below.
  EXPECT_FALSE(Call(block, "BytesEqualZKT", {0, 2, block, 1}).AsBoolean());
  EXPECT_EQ(static_cast<int32_t>(Call(block, "BytesEqualZKT", {0, 3, block, 1}).BooleanWord()),
            7 - 8);
  host.Release(block);
}

// --- CopyNthBytesZKT

struct NthBytesCase {
  int32_t sourceOffset;
  int32_t destinationOffset;
  int32_t byteCount;
  // The distance from the start of one group to the start of the next. It may be zero, which
  // repeats a group, or negative, which walks backwards.
  int32_t stepCount;
  int32_t numberOfSteps;
  bool answer;
  Bytes expected;  // the instance, EE EE EE EE EE EE before the call
};

const Bytes kSixEE = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// In the first row the groups start at source bytes 0, 4 and 8 and are stored side by side, giving
// 1 2 5 6 9 10. With a step of -4 from byte 8 they start at 8, 4 and 0. A single group makes the
// step irrelevant, so 1000 is accepted there. Among the refusals, {0, 0, 1, 6, 3} puts its third
// group at byte 12, one past the end, and {2, 0, 1, -4, 2} puts its second at -2. {0, 0, 2, 2, 4}
// fits the source but needs eight bytes in a six-byte instance.
const NthBytesCase kNthBytes[] = {
    {0, 0, 2, 4, 3, true, {1, 2, 5, 6, 9, 10}},
    {0, 0, 2, 0, 3, true, {1, 2, 1, 2, 1, 2}},
    {8, 0, 2, -4, 3, true, {9, 10, 5, 6, 1, 2}},
    {0, 0, 2, 2, 3, true, {1, 2, 3, 4, 5, 6}},
    {10, 4, 2, 1000, 1, true, {0xEE, 0xEE, 0xEE, 0xEE, 11, 12}},
    {11, 5, 1, -5, 1, true, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 12}},
    {0, 0, 2, 4, 0, true, kSixEE},
    {0, 0, 0, 4, 3, true, kSixEE},
    {12, 6, 0, 0, 0, true, kSixEE},
    // Groups of no bytes name no memory, however far apart they would lie.
    {0, 0, 0, INT_MAX, INT_MAX, true, kSixEE},
    {0, 0, 0, INT_MIN, 3, true, kSixEE},
    // Refused, answering False.
    {0, 5, 2, 2, 1, false, kSixEE},
    {0, 0, 2, 2, 4, false, kSixEE},
    {11, 0, 2, 0, 1, false, kSixEE},
    {0, 0, 1, 6, 3, false, kSixEE},
    {2, 0, 1, -4, 2, false, kSixEE},
    {-1, 0, 1, 1, 1, false, kSixEE},
    {0, -1, 1, 1, 1, false, kSixEE},
    {0, 0, -1, 1, 1, false, kSixEE},
    {0, 0, 1, 1, -1, false, kSixEE},
    {-1, 0, 0, 0, 0, false, kSixEE},
    {0, 0, INT_MAX, INT_MAX, INT_MAX, false, kSixEE},
    {0, 0, 1, INT_MIN, 2, false, kSixEE},
    {0, 0, 1, INT_MAX, 2, false, kSixEE},
};

void PrintTo(const NthBytesCase& test, std::ostream* out) {
  *out << "CopyNthBytesZKT(source, " << test.sourceOffset << ", " << test.destinationOffset << ", "
       << test.byteCount << ", " << test.stepCount << ", " << test.numberOfSteps << ")";
}

class NthBytes : public Copying,
                 public ::testing::WithParamInterface<std::tuple<NthBytesCase, Guard>> {};

// A refused row expects the instance to be entirely 0xEE, even where the first groups would have
// fitted. The whole run must therefore be checked before the first byte is stored.
TEST_P(NthBytes, StoresTheGroupsPackedOrRefusesTheCall) {
  const auto& [test, guard] = GetParam();
  ObjectRef source = host.NewBlock({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, guard);
  ObjectRef instance = host.NewBlock(kSixEE, guard);
  EXPECT_EQ(StridedCopy(instance, "CopyNthBytesZKT",
                        {source, test.sourceOffset, test.destinationOffset, test.byteCount,
                         test.stepCount, test.numberOfSteps}),
            test.answer);
  EXPECT_EQ(host.BytesOf(instance), test.expected) << ::testing::PrintToString(test);
  EXPECT_THAT(host.BytesOf(source), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  host.Release(instance);
  host.Release(source);
}

INSTANTIATE_TEST_SUITE_P(Cases, NthBytes,
                         ::testing::Combine(::testing::ValuesIn(kNthBytes),
                                            ::testing::Values(Guard::AfterLastByte,
                                                              Guard::BeforeFirstByte)));

TEST_F(Copying, CopyNthBytesFromItselfReadsBytesItHasAlreadyWritten) {
  ObjectRef block = host.NewBlock({1, 2, 3, 4, 5});
  // One group of four bytes goes from offset 0 to offset 1 in ascending order, so the first byte
  // is read again after being stored and spreads through the block.
  EXPECT_TRUE(StridedCopy(block, "CopyNthBytesZKT", {block, 0, 1, 4, 4, 1}));
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 1, 1, 1, 1));
  host.Release(block);

  block = host.NewBlock({1, 2, 3, 4, 5});
  Call(block, "CopyBytesZKT", {0, 4, 1});
  EXPECT_THAT(host.BytesOf(block), ElementsAre(1, 1, 2, 3, 4)) << "where a byte move does not";
  host.Release(block);
}

TEST_F(Copying, CopyNthBytesRefusesMissingBlocksAndBytesBeforeAnOpenEndedSource) {
  ObjectRef instance = host.NewBlock({0xEE, 0xEE});
  ObjectRef source = host.NewBlock({1, 2, 3, 4});
  ObjectRef dataless = host.NewBlockOver(nullptr, 4);
  // Starts at the third byte of the source, so mapped memory lies below it and a wrong read there
  // would succeed quietly.
  ObjectRef openEnded = host.NewBlockOver(host.DataOf(source) + 2, 0);
  EXPECT_FALSE(StridedCopy(instance, "CopyNthBytesZKT", {nullptr, 0, 0, 1, 1, 1}));
  EXPECT_FALSE(StridedCopy(nullptr, "CopyNthBytesZKT", {source, 0, 0, 1, 1, 1}));
  EXPECT_FALSE(StridedCopy(instance, "CopyNthBytesZKT", {dataless, 0, 0, 1, 1, 1}));
  EXPECT_FALSE(StridedCopy(dataless, "CopyNthBytesZKT", {source, 0, 0, 1, 1, 1}));
  // The groups lie at offsets 0 and -1. A block with no known end is still bounded below, so the
  // second group refuses the call.
  EXPECT_FALSE(StridedCopy(instance, "CopyNthBytesZKT", {openEnded, 0, 0, 1, -1, 2}));
  EXPECT_THAT(host.BytesOf(instance), ElementsAre(0xEE, 0xEE));

  // The same step of -1 from offset 1 reaches offsets 1 and 0, which hold 4 and 3.
  EXPECT_TRUE(StridedCopy(instance, "CopyNthBytesZKT", {openEnded, 1, 0, 1, -1, 2}));
  EXPECT_THAT(host.BytesOf(instance), ElementsAre(4, 3));
  host.Release(openEnded);
  host.Release(dataless);
  host.Release(source);
  host.Release(instance);
}

TEST_F(Copying, CopyNthBytesRefusesARunThatWouldWrapPastTheTopOfMemory) {
  ObjectRef backing = host.NewBlock({1, 2, 3, 4});
  ObjectRef openEnded = host.NewBlockOver(host.DataOf(backing), 0);
  // A step of zero keeps the source range at INT_MAX bytes, but the packed groups would need about
  // 2^62 bytes in the destination.
  EXPECT_FALSE(StridedCopy(openEnded, "CopyNthBytesZKT", {openEnded, 0, 0, INT_MAX, 0, INT_MAX}));
  // The third group starts at 2 * INT_MAX = 4294967294, which passes 2^32 once the block's address
  // is added.
  EXPECT_FALSE(StridedCopy(openEnded, "CopyNthBytesZKT", {openEnded, 0, 0, 1, INT_MAX, 3}));
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(1, 2, 3, 4));
  host.Release(openEnded);
  host.Release(backing);
}

// --- CopyNthBitsZKT

struct NthBitsCase {
  const char* what;
  Bytes source;
  Bytes instance;
  // Bits are counted from the high bit of byte 0, so bit 4 is the top of that byte's low half.
  int32_t sourceOffsetBits;
  int32_t destinationOffsetBits;
  int32_t bitCount;
  // Here the step is the number of bits passed over between two groups, not the distance between
  // their starts as in CopyNthBytesZKT.
  int32_t stepCount;
  int32_t numberOfSteps;
  bool answer;
  Bytes expected;
};

const Bytes kAA55F00F = {0xAA, 0x55, 0xF0, 0x0F};
const Bytes kFour77 = {0x77, 0x77, 0x77, 0x77};

// In "high halves" groups of four bits with four skipped start at bits 0, 8 and 16 and take A, 5
// and F, which pack to A5 F and leave the following 7 alone. "inside one byte, placed" sets bits 3
// and 4, which is 0x18. The 100 bits skipped after a lone group are not part of the run, so they
// cannot refuse it. The row "destination one bit past" would end at bit 17 of 16.
const NthBitsCase kNthBits[] = {
    {"every other bit", kAA55F00F, kFour77, 0, 0, 1, 1, 8, true, {0xF0, 0x77, 0x77, 0x77}},
    {"high halves", kAA55F00F, kFour77, 0, 0, 4, 4, 3, true, {0xA5, 0xF7, 0x77, 0x77}},
    {"one byte across two", {0x12, 0x34}, {0xFF, 0xFF}, 4, 0, 8, 0, 1, true, {0x23, 0xFF}},
    {"across two into two", {0x12, 0x34}, {0xFF, 0xFF}, 4, 4, 8, 0, 1, true, {0xF2, 0x3F}},
    {"inside one byte, kept", {0xFF}, {0xFF, 0xFF}, 0, 3, 2, 0, 1, true, {0xFF, 0xFF}},
    {"inside one byte, placed", {0xFF}, {0x00, 0x00}, 0, 3, 2, 0, 1, true, {0x18, 0x00}},
    {"zeros inside ones", {0x00}, {0xFF, 0xFF}, 0, 6, 4, 0, 1, true, {0xFC, 0x3F}},
    {"whole bytes", {0x12, 0x34}, {0xFF, 0xFF, 0xFF}, 0, 8, 16, 0, 1, true, {0xFF, 0x12, 0x34}},
    {"ends at the last bit", {0xFF}, {0x00, 0x00}, 0, 12, 4, 0, 1, true, {0x00, 0x0F}},
    {"passed-over bits past the end", {0xF0}, {0x00}, 0, 0, 4, 100, 1, true, {0xF0}},
    {"no steps", {0xFF}, {0xFF, 0xFF}, 0, 3, 2, 0, 0, true, {0xFF, 0xFF}},
    {"no bits", {0xFF}, {0xFF, 0xFF}, 0, 3, 0, 0, 1, true, {0xFF, 0xFF}},
    {"no bits on a byte boundary", {0xFF}, {0xFF, 0xFF}, 0, 8, 0, 0, 1, true, {0xFF, 0xFF}},
    {"no bits past the end", {0xFF}, {0xFF, 0xFF}, 0, 1000, 0, 0, 1, true, {0xFF, 0xFF}},
    // Refused, answering False.
    {"source one bit past", {0x12, 0x34}, {0xFF, 0xFF}, 12, 0, 5, 0, 1, false, {0xFF, 0xFF}},
    {"last group past", {0xFF}, {0x00, 0x00}, 0, 0, 4, 4, 2, false, {0x00, 0x00}},
    {"destination one bit past", {0xFF}, {0x00, 0x00}, 0, 13, 4, 0, 1, false, {0x00, 0x00}},
    {"negative source offset", {0xFF}, {0x00}, -1, 0, 1, 0, 1, false, {0x00}},
    {"negative destination offset", {0xFF}, {0x00}, 0, -1, 1, 0, 1, false, {0x00}},
    {"negative bit count", {0xFF}, {0x00}, 0, 0, -1, 0, 1, false, {0x00}},
    {"negative step count", {0xFF}, {0x00}, 0, 0, 1, -1, 2, false, {0x00}},
    {"negative number of steps", {0xFF}, {0x00}, 0, 0, 1, 0, -1, false, {0x00}},
    {"negative offset, no bits", {0xFF}, {0x00}, 0, -8, 0, 0, 0, false, {0x00}},
    {"largest of all", {0xFF}, {0x00}, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, false, {0x00}},
    {"huge run", {0xFF}, {0x00}, 0, 0, INT_MAX, 0, INT_MAX, false, {0x00}},
};

void PrintTo(const NthBitsCase& test, std::ostream* out) { *out << test.what; }

class NthBits : public Copying,
                public ::testing::WithParamInterface<std::tuple<NthBitsCase, Guard>> {};

// Instances of both ones and zeros occur in the table, so a store that disturbs neighbouring bits
// shows whichever way it errs.
TEST_P(NthBits, StoresTheBitsPackedKeepingEveryOtherBit) {
  const auto& [test, guard] = GetParam();
  ObjectRef source = host.NewBlock(test.source, guard);
  ObjectRef instance = host.NewBlock(test.instance, guard);
  EXPECT_EQ(StridedCopy(instance, "CopyNthBitsZKT",
                        {source, test.sourceOffsetBits, test.destinationOffsetBits, test.bitCount,
                         test.stepCount, test.numberOfSteps}),
            test.answer)
      << test.what;
  EXPECT_EQ(host.BytesOf(instance), test.expected) << test.what;
  EXPECT_EQ(host.BytesOf(source), test.source) << test.what;
  host.Release(instance);
  host.Release(source);
}

INSTANTIATE_TEST_SUITE_P(Cases, NthBits,
                         ::testing::Combine(::testing::ValuesIn(kNthBits),
                                            ::testing::Values(Guard::AfterLastByte,
                                                              Guard::BeforeFirstByte)));

// There is no answer column because these calls are expected to succeed. What the cases settle is
// the order in which overlapping bytes are read and stored.
struct OwnSourceCase {
  const char* what;
  Bytes before;
  int32_t sourceOffsetBits;
  int32_t destinationOffsetBits;
  int32_t bitCount;
  int32_t stepCount;
  int32_t numberOfSteps;
  Bytes after;
};

// With the instance as its own source, each source byte is fetched once, when
// the read first reaches it: a later store does not change what was taken from
// it, and a byte stored before it is fetched is read as stored.
const OwnSourceCase kOwnSource[] = {
    {"half a byte on", {0xF0, 0x00}, 0, 4, 4, 0, 1, {0xFF, 0x00}},
    {"fetched before it is stored", {0xF0, 0x00}, 0, 4, 8, 0, 1, {0xFF, 0x00}},
    {"stored before it is fetched",
     {0x11, 0x22, 0x33, 0x44, 0x55},
     0,
     16,
     8,
     8,
     2,
     {0x11, 0x22, 0x11, 0x11, 0x55}},
    {"onto itself", {0xA5, 0x3C}, 0, 0, 16, 0, 1, {0xA5, 0x3C}},
};

void PrintTo(const OwnSourceCase& test, std::ostream* out) { *out << test.what; }

class NthBitsFromItself : public Copying, public ::testing::WithParamInterface<OwnSourceCase> {};

// In "fetched before it is stored", bits 0 to 7 of F0 00 go to bits 4 to 11. Reading byte 0 again
// after the first store would find FF and leave FF F0 instead of FF 00. In "stored before it is
// fetched", the first group puts 0x11 in byte 2, and the second group, which starts at bit 16,
// carries that 0x11 on to byte 3.
TEST_P(NthBitsFromItself, TakesEachSourceByteAsItIsWhenFirstReached) {
  const OwnSourceCase& test = GetParam();
  ObjectRef block = host.NewBlock(test.before);
  EXPECT_TRUE(StridedCopy(block, "CopyNthBitsZKT",
                          {block, test.sourceOffsetBits, test.destinationOffsetBits, test.bitCount,
                           test.stepCount, test.numberOfSteps}));
  EXPECT_EQ(host.BytesOf(block), test.after) << test.what;
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, NthBitsFromItself, ::testing::ValuesIn(kOwnSource));

TEST_F(Copying, SuccessiveCopyNthBitsCallsPackOneBlock) {
  // Six 3-bit values, each the low bits of a byte of its own, packed one after
  // the other: 101 011 110 001 111 010. The bits after the run stay as they were.
  ObjectRef packed = host.NewBlock({0x00, 0x00, 0x3F, 0xFF});
  const uint8_t values[] = {5, 3, 6, 1, 7, 2};
  for (int32_t i = 0; i < 6; ++i) {
    ObjectRef value = host.NewBlock({values[i]});
    // Bit 5 is where the low three bits of a byte begin, and the destination moves on by three
    // bits per value. After six values 18 bits are filled, so the top two bits of the third byte
    // change from 00 to 10, and 0x3F becomes 0xBF.
    EXPECT_TRUE(StridedCopy(packed, "CopyNthBitsZKT", {value, 5, 3 * i, 3, 0, 1}));
    host.Release(value);
  }
  EXPECT_THAT(host.BytesOf(packed), ElementsAre(0xAF, 0x1E, 0xBF, 0xFF));

  // And the low halves of four bytes gathered in one call, after them.
  ObjectRef nibbles = host.NewBlock({0x01, 0x02, 0x03, 0x04});
  // Groups start at source bits 4, 12 and 20 and give 0001 0010 0011, stored from bit 18 where the
  // values above ended. Three groups are asked for, so the byte 0x04 is not used. The last two
  // bits of the block stay set.
  EXPECT_TRUE(StridedCopy(packed, "CopyNthBitsZKT", {nibbles, 4, 18, 4, 4, 3}));
  EXPECT_THAT(host.BytesOf(packed), ElementsAre(0xAF, 0x1E, 0x84, 0x8F));
  host.Release(nibbles);
  host.Release(packed);
}

TEST_F(Copying, CopyNthBitsRefusesMissingBlocks) {
  ObjectRef instance = host.NewBlock({0x00});
  ObjectRef source = host.NewBlock({0xFF});
  // The claimed size of one byte would hold the eight bits asked for, which leaves the null data
  // address as the reason to refuse.
  ObjectRef dataless = host.NewBlockOver(nullptr, 1);
  EXPECT_FALSE(StridedCopy(instance, "CopyNthBitsZKT", {nullptr, 0, 0, 8, 0, 1}));
  EXPECT_FALSE(StridedCopy(nullptr, "CopyNthBitsZKT", {source, 0, 0, 8, 0, 1}));
  EXPECT_FALSE(StridedCopy(instance, "CopyNthBitsZKT", {dataless, 0, 0, 8, 0, 1}));
  EXPECT_FALSE(StridedCopy(dataless, "CopyNthBitsZKT", {source, 0, 0, 8, 0, 1}));
  EXPECT_THAT(host.BytesOf(instance), ElementsAre(0x00));
  host.Release(dataless);
  host.Release(source);
  host.Release(instance);
}

TEST_F(Copying, CopyNthBitsTrustsAnOpenEndedBlockUpward) {
  ObjectRef backing = host.NewBlock({0x00, 0x00, 0x00});
  ObjectRef openEnded = host.NewBlockOver(host.DataOf(backing), 0);
  ObjectRef source = host.NewBlock({0xC3});
  // The eight bits of 0xC3 land on bits 12 to 19: 1100 in the low half of the second byte and 0011
  // in the high half of the third.
  EXPECT_TRUE(StridedCopy(openEnded, "CopyNthBitsZKT", {source, 0, 12, 8, 0, 1}));
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(0x00, 0x0C, 0x30));
  EXPECT_FALSE(StridedCopy(openEnded, "CopyNthBitsZKT", {source, 0, INT_MAX, INT_MAX, 0, INT_MAX}));
  EXPECT_THAT(host.BytesOf(backing), ElementsAre(0x00, 0x0C, 0x30));
  host.Release(source);
  host.Release(openEnded);
  host.Release(backing);
}

// --- What a refused strided copy asks the host

// A strided copy asks about a block only when its range is to be settled:
// arguments that no block could make good refuse before either block is
// asked about, and a source that refuses leaves the instance unasked for.
TEST_F(Copying, ARefusedStridedCopyAsksAboutNoBlockItDidNotNeed) {
  ObjectRef source = host.NewBlock({1, 2, 3, 4});
  ObjectRef instance = host.NewBlock({0xEE, 0xEE});
  struct Case {
    const char* what;
    const char* member;
    std::vector<Value> arguments;
    size_t blocksAsked;  // each for its size and its data address
  };
  // The expected number follows the stage at which a call fails: 0 for arguments that are bad by
  // themselves, 1 when the source is too short, 2 when the source passed and the instance did not.
  // Bits 30 to 33 overrun a 32-bit source. Bits 14 to 17 overrun a 16-bit instance, after a source
  // range that fits.
  const Case cases[] = {
      {"a negative byte count", "CopyNthBytesZKT", {source, 0, 0, -1, 1, 1}, 0},
      {"a negative number of byte groups", "CopyNthBytesZKT", {source, 0, 0, 1, 1, -1}, 0},
      {"a byte group past the source's end", "CopyNthBytesZKT", {source, 3, 0, 2, 1, 1}, 1},
      {"bytes past the instance's end", "CopyNthBytesZKT", {source, 0, 1, 2, 1, 1}, 2},
      {"a negative source bit", "CopyNthBitsZKT", {source, -1, 0, 1, 0, 1}, 0},
      {"a negative destination bit", "CopyNthBitsZKT", {source, 0, -1, 1, 0, 1}, 0},
      {"a negative bit count", "CopyNthBitsZKT", {source, 0, 0, -1, 0, 1}, 0},
      {"a negative skip", "CopyNthBitsZKT", {source, 0, 0, 1, -1, 1}, 0},
      {"a negative number of bit groups", "CopyNthBitsZKT", {source, 0, 0, 1, 0, -1}, 0},
      {"a bit group past the source's end", "CopyNthBitsZKT", {source, 30, 0, 4, 0, 1}, 1},
      {"bits past the instance's end", "CopyNthBitsZKT", {source, 0, 14, 4, 0, 1}, 2},
  };
  for (const Case& test : cases) {
    // The counters run on from the setup and the earlier rows, so the test compares differences
    // taken around the one call.
    const size_t sizesBefore = host.CallsOf("memoryBlockGetSize");
    const size_t dataBefore = host.CallsOf("memoryBlockGetPtr");
    EXPECT_FALSE(StridedCopy(instance, test.member, test.arguments)) << test.what;
    EXPECT_EQ(host.CallsOf("memoryBlockGetSize") - sizesBefore, test.blocksAsked) << test.what;
    EXPECT_EQ(host.CallsOf("memoryBlockGetPtr") - dataBefore, test.blocksAsked) << test.what;
  }
  EXPECT_THAT(host.BytesOf(instance), ElementsAre(0xEE, 0xEE));
  host.Release(instance);
  host.Release(source);
}

}  // namespace
