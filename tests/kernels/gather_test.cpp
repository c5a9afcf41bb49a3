// Every row of the gathers' tables held to models written here from their
// header, whose overlapping calls only the plain versions' order explains.
#include <ostream>
#include <vector>

#include "kernels/gather/gather.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

// The rows of each gather's table this processor runs.
kernels::Versions<kernels::GatherBytesFunction> ByteGatherRows() {
  return kernels::Runnable(kernels::kGatherBytesVersions);
}
kernels::Versions<kernels::GatherBitsFunction> BitGatherRows() {
  return kernels::Runnable(kernels::kGatherBitsVersions);
}

// Random bytes for an arena of `size` bytes and the margins around it.
Bytes ArenaBuffer(Random& random, size_t size) {
  return RandomBytes(random, kMargin + size + kMargin);
}

// Each version and the model, each on its own copy of a buffer whose arena
// starts `arenaStart` bytes in, so that a write outside the arena shows:
// every version must leave the bytes the model leaves.
template <typename Versions, typename Call>
AssertionResult AgreeWithModel(const Versions& versions, const Bytes& bufferBefore,
                               const Call& call, size_t arenaStart = kMargin) {
  Bytes expected = bufferBefore;
  GatherModel(expected.data() + arenaStart, call);
  for (const auto& version : versions) {
    Bytes actual = bufferBefore;
    GatherInArena(version, actual.data() + arenaStart, call);
    if (AssertionResult same = SameBytes(expected, actual); !same) {
      return same << " after " << version.name << ", as after the model";
    }
  }
  return AssertionSuccess();
}

// The same for a call that must fit the arena, kMargin bytes into the buffer.
template <typename Versions, typename Call>
AssertionResult FitsAndAgreesWithModel(const Versions& versions, const Bytes& bufferBefore,
                                       const Call& call) {
  if (!FitsIn(bufferBefore.size() - 2 * kMargin, call)) {
    return AssertionFailure() << "the call does not fit its arena";
  }
  return AgreeWithModel(versions, bufferBefore, call);
}

// The model against a known answer, then every version against the model.
template <typename Versions, typename Case>
void ExpectTheKnownAnswers(const Versions& versions, const Case& test) {
  ASSERT_TRUE(FitsIn(test.before.size(), test.call)) << test.call;
  Bytes model = test.before;
  GatherModel(model.data(), test.call);
  EXPECT_EQ(Hex(model), Hex(test.after)) << "the model of " << test.call;
  EXPECT_TRUE(AgreeWithModel(versions, test.before, test.call, 0))
      << test.call << " in " << Hex(test.before);
}

// Two pages that fault around them, one for a gather's source and one for
// its destination.
struct FencedPages {
  FencedPage source;
  FencedPage destination;
};

// ---- GatherBytes

struct GatherBytesCall {
  size_t destination;  // offsets into one arena that holds both
  size_t firstGroup;
  int64_t step;
  size_t groupBytes;
  size_t groups;
};

std::ostream& operator<<(std::ostream& out, const GatherBytesCall& call) {
  return out << "GatherBytes to " << call.destination << " from " << call.firstGroup << " step "
             << call.step << ", " << call.groups << " groups of " << call.groupBytes;
}

int64_t GroupStart(const GatherBytesCall& call, size_t group) {
  return static_cast<int64_t>(call.firstGroup) + static_cast<int64_t>(group) * call.step;
}

// Whether every byte the call names, and every group start it forms, lies
// in an arena of `size` bytes.
bool FitsIn(size_t size, const GatherBytesCall& call) {
  if (call.destination + call.groups * call.groupBytes > size) return false;
  if (call.groups == 0) return true;
  for (const int64_t start : {GroupStart(call, 0), GroupStart(call, call.groups - 1)}) {
    if (start < 0 || static_cast<uint64_t>(start) + call.groupBytes > size) return false;
  }
  return true;
}

using GatherBytesVersion = kernels::Version<decltype(kernels::GatherBytes)>;

void GatherInArena(const GatherBytesVersion& version, uint8_t* arena, const GatherBytesCall& call) {
  version.function(
      arena + call.destination,
      kernels::ByteGroupsFrom(arena + call.firstGroup, call.step, call.groupBytes, call.groups));
}

// As the header defines it: one byte at a time in increasing order, each read
// just before it is written.
void GatherModel(uint8_t* arena, const GatherBytesCall& call) {
  size_t next = call.destination;
  for (size_t group = 0; group < call.groups; ++group) {
    const auto start = static_cast<size_t>(GroupStart(call, group));
    for (size_t k = 0; k < call.groupBytes; ++k) arena[next++] = arena[start + k];
  }
}

// The bytes from the lowest group's start to the highest group's end.
size_t SpanOfGroups(int64_t step, size_t groupBytes, size_t groups) {
  if (groups == 0) return 0;
  return (groups - 1) * static_cast<size_t>(std::abs(step)) + groupBytes;
}

// A call whose groups span the bytes from `at` on and whose destination
// follows them, or comes first and is followed by them, `gap` bytes apart.
GatherBytesCall ApartByteCall(int64_t step, size_t groupBytes, size_t groups, size_t at, size_t gap,
                              bool destinationFirst) {
  const size_t span = SpanOfGroups(step, groupBytes, groups);
  const size_t spanStart = destinationFirst ? at + groupBytes * groups + gap : at;
  const size_t destination = destinationFirst ? at : at + span + gap;
  const size_t highestFirst = step < 0 && groups != 0 ? span - groupBytes : 0;
  return {destination, spanStart + highestFirst, step, groupBytes, groups};
}

struct GatherBytesCase {
  Bytes before;  // the arena
  GatherBytesCall call;
  Bytes after;
};

const GatherBytesCase kGatherBytesCases[] = {
    {{1, 2, 3, 4, 5, 6, 0, 0, 0}, {6, 0, 2, 1, 3}, {1, 2, 3, 4, 5, 6, 1, 3, 5}},
    {{0xAB, 0xCD, 0, 0, 0, 0, 0, 0},
     {2, 0, 0, 2, 3},
     {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
    {{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, {6, 4, -2, 2, 3}, {1, 2, 3, 4, 5, 6, 5, 6, 3, 4, 1, 2}},
    {{1, 2, 3}, {0, 0, 1, 0, 3}, {1, 2, 3}},
    {{1, 2, 3}, {1, 0, 1, 2, 0}, {1, 2, 3}},
    // A destination just after its source reads again what it has just
    // written, within a group and from group to group.
    {{1, 2, 3, 4, 5}, {1, 0, 0, 4, 1}, {1, 1, 1, 1, 1}},
    {{1, 2, 3, 4, 5}, {1, 0, 1, 1, 4}, {1, 1, 1, 1, 1}},
    {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 0, 2, 2, 3}, {1, 2, 1, 2, 1, 2, 1, 2}},
    // A destination before its source reads bytes not yet written.
    {{1, 2, 3, 4, 5}, {0, 1, 0, 4, 1}, {2, 3, 4, 5, 5}},
    // Two bytes of every four, more than a 16-byte window holds, apart; and
    // the same copy with the destination on the last groups' bytes, so that
    // it reads back what it wrote.
    {Joined({Counting(1, 32), Bytes(16, 0)}),
     {32, 0, 4, 2, 8},
     Joined({Counting(1, 32), {1, 2, 5, 6, 9, 10, 13, 14, 17, 18, 21, 22, 25, 26, 29, 30}})},
    {Counting(1, 32),
     {16, 0, 4, 2, 8},
     Joined({Counting(1, 16), {1, 2, 5, 6, 9, 10, 13, 14, 1, 2, 9, 10, 1, 2, 1, 2}})},
};

TEST(GatherBytesKernel, GivesTheKnownAnswers) {
  for (const GatherBytesCase& test : kGatherBytesCases) {
    ExpectTheKnownAnswers(ByteGatherRows(), test);
  }
}

// Every call within 24 bytes with starts below 16, steps from -6 to 6 and
// small groups: every overlap of source and destination comes up.
TEST(GatherBytesKernel, MatchesTheModelOnEverySmallCall) {
  constexpr size_t kArena = 24;
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, kArena);
  for (size_t destination = 0; destination < 16; ++destination) {
    for (size_t firstGroup = 0; firstGroup < 16; ++firstGroup) {
      for (int64_t step = -6; step <= 6; ++step) {
        for (size_t groupBytes = 0; groupBytes <= 4; ++groupBytes) {
          for (size_t groups = 0; groups <= 5; ++groups) {
            const GatherBytesCall call{destination, firstGroup, step, groupBytes, groups};
            if (!FitsIn(kArena, call)) continue;
            ASSERT_TRUE(AgreeWithModel(ByteGatherRows(), before, call)) << call;
          }
        }
      }
    }
  }
}

TEST(GatherBytesKernel, MatchesTheModelOnLargeRandomCalls) {
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, kLongSpan);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    GatherBytesCall call;
    do {
      call = {Uniform(random, 0, kLongSpan - 1), Uniform(random, 0, kLongSpan - 1),
              static_cast<int64_t>(Uniform(random, 0, 128)) - 64, Uniform(random, 0, 32),
              Uniform(random, 0, 64)};
    } while (!FitsIn(kLongSpan, call));
    ASSERT_TRUE(AgreeWithModel(ByteGatherRows(), before, call)) << call;
  }
}

// Source and destination side by side, either first: every step up to past a
// 16-byte window, every group size up to past one, and every count up to
// well past the groups a window holds, with the start moving with the count
// so that every alignment comes up.
TEST(GatherBytesKernel, MatchesTheModelOnEveryShapeWithSourceAndDestinationApart) {
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, 2048);
  for (int64_t step = -3; step <= 20; ++step) {
    for (size_t groupBytes = 1; groupBytes <= 17; ++groupBytes) {
      for (size_t groups = 0; groups <= 40; ++groups) {
        for (const bool destinationFirst : {false, true}) {
          const GatherBytesCall call =
              ApartByteCall(step, groupBytes, groups, groups % 4, 0, destinationFirst);
          ASSERT_TRUE(FitsAndAgreesWithModel(ByteGatherRows(), before, call)) << call;
        }
      }
    }
  }
}

TEST(GatherBytesKernel, MatchesTheModelOnLargeRandomCallsWithSourceAndDestinationApart) {
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, 24000);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    const auto step = static_cast<int64_t>(Uniform(random, 0, 140)) - 70;
    const GatherBytesCall call =
        ApartByteCall(step, Uniform(random, 1, 40), Uniform(random, 0, 200), Uniform(random, 0, 15),
                      Uniform(random, 0, 20), random() % 2 == 0);
    ASSERT_TRUE(FitsAndAgreesWithModel(ByteGatherRows(), before, call)) << call;
  }
}

// The groups end at the last byte of one page and the destination at the
// last byte of another, then both start at their pages' first bytes.
TEST(GatherBytesKernel, TouchesNoByteBeyondItsGroupsOrItsDestination) {
  const FencedPages pages;
  for (const auto& version : ByteGatherRows()) {
    for (const int64_t step : {-5, 1, 3, 4, 7, 16, 20}) {
      for (const size_t groupBytes : {1, 2, 3, 4, 8, 15, 16, 17}) {
        for (size_t groups = 1; groups <= 40; ++groups) {
          const size_t span = SpanOfGroups(step, groupBytes, groups);
          const size_t highestFirst = step < 0 ? span - groupBytes : 0;
          const size_t written = groupBytes * groups;
          version.function(pages.destination.End() - written,
                           kernels::ByteGroupsFrom(pages.source.End() - span + highestFirst, step,
                                                   groupBytes, groups));
          version.function(pages.destination.Start(),
                           kernels::ByteGroupsFrom(pages.source.Start() + highestFirst, step,
                                                   groupBytes, groups));
        }
      }
    }
  }
}

// ---- GatherBits

struct GatherBitsCall {
  uint64_t destinationBit;  // bit positions in one arena that holds both
  uint64_t sourceBit;
  uint32_t bitCount;
  uint32_t skipBits;
  uint32_t groups;
};

std::ostream& operator<<(std::ostream& out, const GatherBitsCall& call) {
  return out << "GatherBits to bit " << call.destinationBit << " from bit " << call.sourceBit
             << ", " << call.groups << " groups of " << call.bitCount << " skipping "
             << call.skipBits;
}

// The bits from the first group's first to the last group's last.
uint64_t SpanOfBitGroups(uint32_t bitCount, uint32_t skipBits, uint32_t groups) {
  if (groups == 0) return 0;
  return uint64_t{groups - 1} * (bitCount + skipBits) + bitCount;
}

// Whether every bit the call reads or writes lies in an arena of `size` bytes.
bool FitsIn(size_t size, const GatherBitsCall& call) {
  const uint64_t bits = 8 * uint64_t{size};
  if (call.destinationBit + uint64_t{call.groups} * call.bitCount > bits) return false;
  return call.sourceBit + SpanOfBitGroups(call.bitCount, call.skipBits, call.groups) <= bits;
}

using GatherBitsVersion = kernels::Version<decltype(kernels::GatherBits)>;

void GatherInArena(const GatherBitsVersion& version, uint8_t* arena, const GatherBitsCall& call) {
  version.function(
      arena, call.destinationBit,
      kernels::BitGroupsFrom(arena, call.sourceBit, call.bitCount, call.skipBits, call.groups));
}

// As the header defines it, a bit at a time: a source byte is fetched when
// the first bit taken from it is read and serves the bits after it, and a
// destination byte is assembled apart and stored whole, over the bits it
// holds then. When it is stored the header leaves to the kernel, which
// stores it as soon as its last bit is placed, or at the end for a byte the
// run leaves part placed; the model does the same.
void GatherModel(uint8_t* arena, const GatherBitsCall& call) {
  bool fetchedAny = false;
  uint64_t fetchedIndex = 0;
  uint8_t fetched = 0;
  uint8_t placedMask = 0;
  uint8_t placedBits = 0;
  uint64_t to = call.destinationBit;
  const auto storePlaced = [&](uint64_t index) {
    arena[index] = static_cast<uint8_t>((arena[index] & ~placedMask) | placedBits);
    placedMask = 0;
    placedBits = 0;
  };
  for (uint64_t group = 0; group < call.groups; ++group) {
    for (uint64_t k = 0; k < call.bitCount; ++k) {
      const uint64_t from = call.sourceBit + group * (call.bitCount + call.skipBits) + k;
      if (!fetchedAny || from / 8 != fetchedIndex) {
        fetchedAny = true;
        fetchedIndex = from / 8;
        fetched = arena[fetchedIndex];
      }
      const auto mask = static_cast<uint8_t>(0x80u >> to % 8);
      placedMask |= mask;
      if (fetched & (0x80u >> from % 8)) placedBits |= mask;
      if (to % 8 == 7) storePlaced(to / 8);
      ++to;
    }
  }
  if (placedMask != 0) storePlaced(to / 8);
}

uint64_t BytesHolding(uint64_t firstBit, uint64_t bits) { return (firstBit % 8 + bits + 7) / 8; }

// A call whose source starts at bit `sourcePhase` of byte 0 and whose
// destination starts at bit `destinationPhase` of the byte after the
// source's last, or comes first and is followed by the source.
GatherBitsCall ApartBitCall(uint32_t bitCount, uint32_t skipBits, uint32_t groups,
                            uint32_t sourcePhase, uint32_t destinationPhase,
                            bool destinationFirst) {
  const uint64_t sourceBytes =
      BytesHolding(sourcePhase, SpanOfBitGroups(bitCount, skipBits, groups));
  const uint64_t destinationBytes = BytesHolding(destinationPhase, uint64_t{bitCount} * groups);
  if (destinationFirst) {
    return {destinationPhase, 8 * destinationBytes + sourcePhase, bitCount, skipBits, groups};
  }
  return {8 * sourceBytes + destinationPhase, sourcePhase, bitCount, skipBits, groups};
}

struct GatherBitsCase {
  Bytes before;  // the arena
  GatherBitsCall call;
  Bytes after;
};

const GatherBitsCase kGatherBitsCases[] = {
    // Bits 2-4, 6-8 and 10-12 of F0 0F are 110 000 001; the bits after them
    // in the last byte keep their values.
    {{0xF0, 0x0F, 0x00, 0x55}, {16, 2, 3, 1, 3}, {0xF0, 0x0F, 0xC0, 0xD5}},
    {{0xAA, 0xAA, 0x00}, {16, 0, 1, 1, 8}, {0xAA, 0xAA, 0xFF}},
    {{0xAA, 0xAA, 0xFF}, {16, 1, 1, 1, 8}, {0xAA, 0xAA, 0x00}},
    {{0x12, 0x34}, {0, 8, 0, 3, 2}, {0x12, 0x34}},
    {{0x12, 0x34}, {3, 8, 4, 0, 0}, {0x12, 0x34}},
    // One byte both source and destination: fetched once, stored once, so
    // nothing written is read back.
    {{0x80}, {1, 0, 7, 0, 1}, {0xC0}},
    // The second byte is stored before its first bit is read, and is read as
    // stored.
    {{0x12, 0x34, 0x56}, {8, 0, 8, 0, 2}, {0x12, 0x12, 0x12}},
    // The first byte is stored as 11 while its last four bits are still to
    // be read: they come from the 12 fetched before.
    {{0x12, 0x34, 0x56}, {4, 0, 12, 0, 1}, {0x11, 0x23, 0x56}},
    // The high four bits of each of 48 bytes, A0 B1 C2 ..., packed from bit
    // 4 of byte 48, whose first four bits stay, to bit 3 of byte 72, whose
    // last four stay.
    {Joined(
         {Repeated({0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}, 8), {0x53}, Bytes(23, 0), {0x07, 0x0F}}),
     {8 * 48 + 4, 0, 4, 4, 48},
     Joined({Repeated({0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}, 8),
             {0x5A},
             Repeated({0xBC, 0xDE, 0xFA}, 7),
             {0xBC, 0xDE, 0xF7, 0x0F}})},
};

TEST(GatherBitsKernel, GivesTheKnownAnswers) {
  for (const GatherBitsCase& test : kGatherBitsCases) {
    ExpectTheKnownAnswers(BitGatherRows(), test);
  }
}

// Every call within 6 bytes with starts in the first 3, so that source and
// destination overlap in every way, at every bit offset.
TEST(GatherBitsKernel, MatchesTheModelOnEverySmallCall) {
  constexpr size_t kArena = 6;
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, kArena);
  for (uint64_t destinationBit = 0; destinationBit < 24; ++destinationBit) {
    for (uint64_t sourceBit = 0; sourceBit < 24; ++sourceBit) {
      for (uint32_t bitCount = 0; bitCount <= 9; ++bitCount) {
        for (const uint32_t skipBits : {0u, 1u, 2u, 3u, 7u, 13u}) {
          for (uint32_t groups = 0; groups <= 4; ++groups) {
            const GatherBitsCall call{destinationBit, sourceBit, bitCount, skipBits, groups};
            if (!FitsIn(kArena, call)) continue;
            ASSERT_TRUE(AgreeWithModel(BitGatherRows(), before, call)) << call;
          }
        }
      }
    }
  }
}

TEST(GatherBitsKernel, MatchesTheModelOnLargeRandomCalls) {
  constexpr size_t kArena = 512;
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, kArena);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    GatherBitsCall call;
    do {
      call = {Uniform(random, 0, 8 * kArena - 1), Uniform(random, 0, 8 * kArena - 1),
              static_cast<uint32_t>(Uniform(random, 0, 40)),
              static_cast<uint32_t>(Uniform(random, 0, 64)),
              static_cast<uint32_t>(Uniform(random, 0, 100))};
    } while (!FitsIn(kArena, call));
    ASSERT_TRUE(AgreeWithModel(BitGatherRows(), before, call)) << call;
  }
}

// Groups that start every 2, 4, 8, ... 64 bits and fill whole bytes of every
// 64 copied bits: the shapes a version may take 128 source bits at a time.
std::vector<std::pair<uint32_t, uint32_t>> RepeatingShapes() {
  std::vector<std::pair<uint32_t, uint32_t>> shapes;  // bit count and stride
  for (uint32_t stride = 2; stride <= 64; stride *= 2) {
    for (uint32_t bitCount = 1; bitCount < stride; ++bitCount) {
      if (8 * bitCount % stride == 0) shapes.emplace_back(bitCount, stride);
    }
  }
  return shapes;
}

// For each such shape, at every bit offset of source and destination, the
// counts of groups around one and two passes of 128 source bits made while
// 128 bits of output or more remain after the pass.
TEST(GatherBitsKernel, MatchesTheModelOnRepeatingGroupsWithSourceAndDestinationApart) {
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, 1200);
  for (const auto& [bitCount, stride] : RepeatingShapes()) {
    const uint32_t perPass = 128 / stride;
    const uint32_t fewest = perPass + (128 + bitCount - 1) / bitCount;
    for (const uint32_t groups : {fewest - 1, fewest, fewest + 1, fewest + perPass - 1,
                                  fewest + perPass, fewest + perPass + 1, 3 * fewest + 5}) {
      for (uint32_t phases = 0; phases < 64; ++phases) {
        for (const bool destinationFirst : {false, true}) {
          const GatherBitsCall call = ApartBitCall(bitCount, stride - bitCount, groups, phases % 8,
                                                   phases / 8, destinationFirst);
          ASSERT_TRUE(FitsAndAgreesWithModel(BitGatherRows(), before, call)) << call;
        }
      }
    }
  }
}

TEST(GatherBitsKernel, MatchesTheModelOnRandomCallsWithSourceAndDestinationApart) {
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, 8000);
  for (int trial = 0; trial < 10 * kRandomTrials; ++trial) {
    const GatherBitsCall call =
        ApartBitCall(static_cast<uint32_t>(Uniform(random, 1, 70)),
                     static_cast<uint32_t>(Uniform(random, 0, 70)),
                     static_cast<uint32_t>(Uniform(random, 0, 300)),
                     static_cast<uint32_t>(Uniform(random, 0, 7)),
                     static_cast<uint32_t>(Uniform(random, 0, 7)), random() % 2 == 0);
    ASSERT_TRUE(FitsAndAgreesWithModel(BitGatherRows(), before, call)) << call;
  }
}

// Runs of more than 2^16 bits, with groups back to back and with a repeating
// shape.
TEST(GatherBitsKernel, MatchesTheModelOnLongRunsWithSourceAndDestinationApart) {
  Random random(kSeed);
  const Bytes before = ArenaBuffer(random, 40000);
  for (const GatherBitsCall& call :
       {ApartBitCall(8, 0, 9000, 3, 5, false), ApartBitCall(3, 0, 30000, 0, 7, true),
        ApartBitCall(4, 4, 17000, 5, 2, false)}) {
    ASSERT_TRUE(FitsAndAgreesWithModel(BitGatherRows(), before, call)) << call;
  }
}

// The source's last bit lies in the last byte of one page and the
// destination's in the last byte of another, then both start in their
// pages' first bytes.
TEST(GatherBitsKernel, TouchesNoByteBeyondItsBitsOrItsDestination) {
  const FencedPages pages;
  const std::pair<uint32_t, uint32_t> kShapes[] = {{4, 4}, {1, 7}, {8, 8}, {3, 5}, {5, 0}, {30, 2}};
  for (const auto& version : BitGatherRows()) {
    for (const auto& [bitCount, skipBits] : kShapes) {
      for (const uint32_t groups : {1u, 7u, 50u, 63u, 64u, 65u, 200u}) {
        for (uint32_t phase = 0; phase < 8; ++phase) {
          const uint64_t readBits = SpanOfBitGroups(bitCount, skipBits, groups);
          const uint64_t writtenBits = uint64_t{bitCount} * groups;
          const uint32_t otherPhase = 7 - phase;
          version.function(
              pages.destination.End() - BytesHolding(phase, writtenBits), phase,
              kernels::BitGroupsFrom(pages.source.End() - BytesHolding(otherPhase, readBits),
                                     otherPhase, bitCount, skipBits, groups));
          version.function(
              pages.destination.Start(), otherPhase,
              kernels::BitGroupsFrom(pages.source.Start(), phase, bitCount, skipBits, groups));
        }
      }
    }
  }
}

}  // namespace
