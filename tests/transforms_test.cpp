// The in-place transforms: the range each one changes, how a range is held
// inside a sized block, and that no byte or bit outside the range ever moves.
#include <limits.h>

#include <algorithm>
#include <functional>

#include "support/plugin_test.h"

namespace {

using ::testing::ElementsAre;

std::vector<Value> Arguments(const std::vector<int32_t>& integers) {
  return std::vector<Value>(integers.begin(), integers.end());
}

std::string Describe(const char* member, const std::vector<int32_t>& arguments) {
  std::string text = std::string(member) + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(arguments[i]);
  }
  return text + ")";
}

// Distinct, irregular bytes, so that a byte moved to the wrong place shows.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x3D * (i + 1) ^ 0xA6);
  return bytes;
}

const standin::Guard kBothGuards[] = {standin::Guard::AfterLastByte,
                                      standin::Guard::BeforeFirstByte};

struct TransformCase {
  const char* member;
  Bytes before;  // a sized block of exactly these bytes
  std::vector<int32_t> arguments;
  Bytes after;
};

void PrintTo(const TransformCase& test, std::ostream* out) {
  *out << Describe(test.member, test.arguments) << " on " << standin::Hex(test.before);
}

const Bytes k1to6 = {1, 2, 3, 4, 5, 6};
const Bytes k1to5 = {1, 2, 3, 4, 5};
const Bytes k1to7 = {1, 2, 3, 4, 5, 6, 7};
const Bytes k1to8 = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kTen(10, 0x77);

Bytes TenWithFill(size_t from, size_t to, uint8_t value) {
  Bytes bytes = kTen;
  std::fill(bytes.begin() + from, bytes.begin() + to, value);
  return bytes;
}

const TransformCase kTransforms[] = {
    // Byte order reversed, both names one transform.
    {"MirrorBytesZKT", k1to6, {2, 4}, {1, 2, 6, 5, 4, 3}},
    {"MirrorBytesZKT", k1to6, {4, 10}, {1, 2, 3, 4, 6, 5}},
    {"MirrorBytesZKT", {1, 2, 3}, {0, 3}, {3, 2, 1}},
    {"MirrorBytesZKT", k1to6, {0, 6}, {6, 5, 4, 3, 2, 1}},
    {"MirrorBytesZKT", k1to6, {5, 1}, k1to6},
    {"MirrorBytesZKT", k1to6, {5, 2}, k1to6},
    {"MirrorBytesZKT", k1to6, {0, 0}, k1to6},
    {"MirrorBytesZKT", k1to6, {0, -5}, k1to6},
    {"MirrorBytesZKT", k1to6, {-1, 4}, k1to6},
    {"MirrorBytesZKT", k1to6, {6, 1}, k1to6},
    {"MirrorBytesZKT", k1to6, {1, INT_MAX}, {1, 6, 5, 4, 3, 2}},
    {"MirrorBytesZKT", k1to6, {INT_MAX, INT_MAX}, k1to6},
    {"MirrorBytesZKT", k1to6, {INT_MIN, 4}, k1to6},
    {"MirrorBytesZKT", k1to6, {0, INT_MIN}, k1to6},
    {"SwapBytesZKT", k1to6, {2, 4}, {1, 2, 6, 5, 4, 3}},
    {"SwapBytesZKT", k1to6, {4, 10}, {1, 2, 3, 4, 6, 5}},
    {"SwapBytesZKT", {1, 2, 3}, {0, 3}, {3, 2, 1}},
    {"SwapBytesZKT", k1to6, {3, 1}, k1to6},
    {"SwapBytesZKT", k1to6, {0, -5}, k1to6},
    {"SwapBytesZKT", k1to6, {-1, 4}, k1to6},
    {"SwapBytesZKT", k1to6, {6, 4}, k1to6},
    {"SwapBytesZKT", k1to6, {3, INT_MAX}, {1, 2, 3, 6, 5, 4}},
    // Whole 16-bit units from the first byte of the range; the cut comes first.
    {"SwapBytes16ZKT", k1to5, {0, 5}, {2, 1, 4, 3, 5}},
    {"SwapBytes16ZKT", k1to5, {1, 100}, {1, 3, 2, 5, 4}},
    {"SwapBytes16ZKT", k1to5, {2, 100}, {1, 2, 4, 3, 5}},
    {"SwapBytes16ZKT", k1to5, {3, 2}, {1, 2, 3, 5, 4}},
    {"SwapBytes16ZKT", k1to5, {4, 2}, k1to5},
    {"SwapBytes16ZKT", k1to5, {0, 1}, k1to5},
    {"SwapBytes16ZKT", k1to5, {5, 2}, k1to5},
    {"SwapBytes16ZKT", k1to5, {-2, 4}, k1to5},
    {"SwapBytes16ZKT", k1to5, {0, INT_MAX}, {2, 1, 4, 3, 5}},
    {"SwapBytes16ZKT", k1to5, {INT_MIN, INT_MAX}, k1to5},
    // Whole 32-bit units; the 1 to 3 bytes after the last unit stay.
    {"SwapBytes32ZKT", k1to7, {0, 7}, {4, 3, 2, 1, 5, 6, 7}},
    {"SwapBytes32ZKT", k1to8, {3, 8}, {1, 2, 3, 7, 6, 5, 4, 8}},
    {"SwapBytes32ZKT", k1to8, {0, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
    {"SwapBytes32ZKT", k1to8, {4, 4}, {1, 2, 3, 4, 8, 7, 6, 5}},
    {"SwapBytes32ZKT", k1to8, {5, 4}, k1to8},
    {"SwapBytes32ZKT", k1to8, {0, 1}, k1to8},
    {"SwapBytes32ZKT", k1to8, {0, 2}, k1to8},
    {"SwapBytes32ZKT", k1to8, {0, 3}, k1to8},
    {"SwapBytes32ZKT", k1to8, {8, 4}, k1to8},
    {"SwapBytes32ZKT", k1to8, {-1, 4}, k1to8},
    {"SwapBytes32ZKT", k1to8, {1, INT_MAX}, {1, 5, 4, 3, 2, 6, 7, 8}},
    // Bit order reversed; bit 0 is the 0x80 bit of byte 0.
    {"MirrorBitsZKT", {0x01}, {0, 8}, {0x80}},
    {"MirrorBitsZKT", {0xF0}, {0, 8}, {0x0F}},
    {"MirrorBitsZKT", {0x12, 0x34}, {4, 8}, {0x1C, 0x44}},
    {"MirrorBitsZKT", {0x12, 0x34}, {0, 16}, {0x2C, 0x48}},
    {"MirrorBitsZKT", {0xC0}, {0, 3}, {0x60}},
    {"MirrorBitsZKT", {0xB4}, {1, 6}, {0xAC}},
    {"MirrorBitsZKT", {0x12, 0x34}, {12, 8}, {0x12, 0x32}},
    {"MirrorBitsZKT", {0x12, 0x34}, {12, INT_MAX}, {0x12, 0x32}},
    {"MirrorBitsZKT", {0x12, 0x34}, {15, 1}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {14, 2}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x35}, {14, 2}, {0x12, 0x36}},
    {"MirrorBitsZKT", {0x12, 0x34}, {0, 0}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {0, 1}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {-1, 8}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {16, 8}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {0, INT_MIN}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {INT_MAX, INT_MAX}, {0x12, 0x34}},
    {"MirrorBitsZKT", {0x12, 0x34}, {INT_MIN, 8}, {0x12, 0x34}},
    // A count of 0 or less fills to the end of a sized block.
    {"FillBytesZKT", kTen, {0, 0, 0xAB}, Bytes(10, 0xAB)},
    {"FillBytesZKT", kTen, {4, 0, 0xAB}, TenWithFill(4, 10, 0xAB)},
    {"FillBytesZKT", kTen, {4, -3, 0xAB}, TenWithFill(4, 10, 0xAB)},
    {"FillBytesZKT", kTen, {9, INT_MIN, 0xAB}, TenWithFill(9, 10, 0xAB)},
    {"FillBytesZKT", kTen, {8, 5, 0xAB}, TenWithFill(8, 10, 0xAB)},
    {"FillBytesZKT", kTen, {2, 3, 0xAB}, TenWithFill(2, 5, 0xAB)},
    {"FillBytesZKT", kTen, {9, 1, 0xAB}, TenWithFill(9, 10, 0xAB)},
    {"FillBytesZKT", kTen, {3, INT_MAX, 0xAB}, TenWithFill(3, 10, 0xAB)},
    {"FillBytesZKT", kTen, {10, 0, 0xAB}, kTen},
    {"FillBytesZKT", kTen, {10, 1, 0xAB}, kTen},
    {"FillBytesZKT", kTen, {-1, 0, 0xAB}, kTen},
    {"FillBytesZKT", kTen, {-1, 5, 0xAB}, kTen},
    {"FillBytesZKT", kTen, {INT_MAX, 0, 0xAB}, kTen},
    {"FillBytesZKT", kTen, {INT_MIN, INT_MAX, 0xAB}, kTen},
    // Only the value's low 8 bits count.
    {"FillBytesZKT", kTen, {0, 2, 0x1FF}, TenWithFill(0, 2, 0xFF)},
    {"FillBytesZKT", kTen, {0, 2, -1}, TenWithFill(0, 2, 0xFF)},
    {"FillBytesZKT", kTen, {0, 2, 256}, TenWithFill(0, 2, 0x00)},
    {"FillBytesZKT", kTen, {0, 2, 0x1234}, TenWithFill(0, 2, 0x34)},
    {"FillBytesZKT", kTen, {0, 2, INT_MIN}, TenWithFill(0, 2, 0x00)},
    {"FillBytesZKT", kTen, {0, 2, INT_MAX}, TenWithFill(0, 2, 0xFF)},
    // Complements, by words when the count is a multiple of 4 and by bytes otherwise.
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F}, {0, 3}, {0xFF, 0x00, 0xF0}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F, 0x5A}, {0, 4}, {0xFF, 0x00, 0xF0, 0xA5}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F, 0x5A}, {3, 1}, {0x00, 0xFF, 0x0F, 0xA5}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F, 0x5A}, {1, 4}, {0x00, 0x00, 0xF0, 0xA5}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F, 0x5A, 0x11}, {1, 4}, {0x00, 0x00, 0xF0, 0xA5, 0xEE}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F, 0x5A}, {1, INT_MAX}, {0x00, 0x00, 0xF0, 0xA5}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F}, {0, 0}, {0x00, 0xFF, 0x0F}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F}, {0, -4}, {0x00, 0xFF, 0x0F}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F}, {-1, 2}, {0x00, 0xFF, 0x0F}},
    {"InvertBytesZKT", {0x00, 0xFF, 0x0F}, {3, 2}, {0x00, 0xFF, 0x0F}},
};

class Transform : public PluginTest,
                  public ::testing::WithParamInterface<std::tuple<TransformCase, standin::Guard>> {
};

// Each case runs with the guard page right after the last byte and right
// before the first, so that a touch one byte outside the block crashes.
TEST_P(Transform, ChangesExactlyTheBytesOfItsRange) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(test.before, guard);
  EXPECT_TRUE(Call(block, test.member, Arguments(test.arguments)).IsNothing());
  EXPECT_EQ(host.BytesOf(block), test.after) << ::testing::PrintToString(test);
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, Transform,
                         ::testing::Combine(::testing::ValuesIn(kTransforms),
                                            ::testing::ValuesIn(kBothGuards)));

// What a member does to the bytes of a range already held inside the block.
using RangeModel = std::function<void(uint8_t* first, size_t count)>;

struct ModelCase {
  const char* member;
  std::vector<int32_t> extraArguments;
  RangeModel model;
};

void Reverse(uint8_t* first, size_t count) { std::reverse(first, first + count); }

const ModelCase kModels[] = {
    {"MirrorBytesZKT", {}, Reverse},
    {"SwapBytesZKT", {}, Reverse},
    {"SwapBytes16ZKT",
     {},
     [](uint8_t* first, size_t count) {
       for (size_t unit = 0; unit + 2 <= count; unit += 2) Reverse(first + unit, 2);
     }},
    {"SwapBytes32ZKT",
     {},
     [](uint8_t* first, size_t count) {
       for (size_t unit = 0; unit + 4 <= count; unit += 4) Reverse(first + unit, 4);
     }},
    {"FillBytesZKT",
     {0x2C3},
     [](uint8_t* first, size_t count) { std::fill_n(first, count, 0xC3); }},
    {"InvertBytesZKT",
     {},
     [](uint8_t* first, size_t count) {
       std::transform(first, first + count, first, [](uint8_t byte) { return uint8_t(~byte); });
     }},
};

class TransformEveryRange : public PluginTest, public ::testing::WithParamInterface<ModelCase> {};

// Every start in a block of 21 bytes, with counts up to two past the end, so
// that the word roads meet every alignment, both ends and every cut.
TEST_P(TransformEveryRange, MatchesTheModelAndKeepsEveryOtherByte) {
  const ModelCase& test = GetParam();
  constexpr int32_t kSize = 21;
  for (standin::Guard guard : kBothGuards) {
    for (int32_t offset = 0; offset < kSize; ++offset) {
      for (int32_t count = 1; count <= kSize - offset + 2; ++count) {
        ObjectRef block = host.NewBlock(Pattern(kSize), guard);
        std::vector<int32_t> arguments = {offset, count};
        arguments.insert(arguments.end(), test.extraArguments.begin(), test.extraArguments.end());
        Call(block, test.member, Arguments(arguments));
        Bytes expected = Pattern(kSize);
        test.model(expected.data() + offset, static_cast<size_t>(std::min(count, kSize - offset)));
        ASSERT_EQ(host.BytesOf(block), expected) << Describe(test.member, arguments);
        host.Release(block);
      }
    }
  }
}

// Ranges long enough for the widest vector versions, at starts of every
// alignment a vector load meets: each of those versions loads its own
// constants (shuffle masks, bit tables), and a wrong one changes the bytes.
TEST_P(TransformEveryRange, MatchesTheModelOnRangesThatReachTheWidestVectors) {
  const ModelCase& test = GetParam();
  constexpr int32_t kSize = 300;
  for (int32_t offset : {0, 1, 3, 8, 17, 31}) {
    for (int32_t count : {34, 64, 65, 97, 128, 131, 200, kSize - offset}) {
      ObjectRef block = host.NewBlock(Pattern(kSize));
      std::vector<int32_t> arguments = {offset, count};
      arguments.insert(arguments.end(), test.extraArguments.begin(), test.extraArguments.end());
      Call(block, test.member, Arguments(arguments));
      Bytes expected = Pattern(kSize);
      test.model(expected.data() + offset, static_cast<size_t>(count));
      ASSERT_EQ(host.BytesOf(block), expected) << Describe(test.member, arguments);
      host.Release(block);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Members, TransformEveryRange, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.member); });

std::vector<bool> BitsOf(const Bytes& bytes) {
  std::vector<bool> bits;
  for (uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) bits.push_back((byte >> bit & 1) != 0);
  }
  return bits;
}

Bytes PackedIntoBytes(const std::vector<bool>& bits) {
  Bytes bytes(bits.size() / 8);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> i % 8);
  }
  return bytes;
}

class MirrorBits : public PluginTest {};

// Every bit range of a 13-byte block, starting and ending anywhere inside
// bytes or on their edges, and running up to three bits past the end. Ranges
// of 64 bits or more move 32 bits at a time from each end.
TEST_F(MirrorBits, ReversesEveryBitRangeAndKeepsTheBitsAroundIt) {
  constexpr int32_t kSize = 13;
  constexpr int32_t kBits = kSize * 8;
  for (standin::Guard guard : kBothGuards) {
    for (int32_t offset = 0; offset < kBits; ++offset) {
      for (int32_t count = 2; count <= kBits - offset + 3; ++count) {
        ObjectRef block = host.NewBlock(Pattern(kSize), guard);
        Call(block, "MirrorBitsZKT", {offset, count});
        std::vector<bool> bits = BitsOf(Pattern(kSize));
        std::reverse(bits.begin() + offset, bits.begin() + std::min(offset + count, kBits));
        ASSERT_EQ(host.BytesOf(block), PackedIntoBytes(bits))
            << "MirrorBitsZKT(" << offset << ", " << count << ")";
        host.Release(block);
      }
    }
  }
}

// Bit ranges long enough for the widest vector version, starting inside a
// byte and on its edge.
TEST_F(MirrorBits, ReversesBitRangesThatReachTheWidestVectors) {
  constexpr int32_t kSize = 300;
  constexpr int32_t kBits = kSize * 8;
  for (int32_t offset : {0, 3, 8, 13, 261}) {
    for (int32_t count : {272, 513, 1000, 2047, kBits - offset}) {
      ObjectRef block = host.NewBlock(Pattern(kSize));
      Call(block, "MirrorBitsZKT", {offset, count});
      std::vector<bool> bits = BitsOf(Pattern(kSize));
      std::reverse(bits.begin() + offset, bits.begin() + offset + count);
      ASSERT_EQ(host.BytesOf(block), PackedIntoBytes(bits))
          << "MirrorBitsZKT(" << offset << ", " << count << ")";
      host.Release(block);
    }
  }
}

TEST_F(MirrorBits, TwiceRestoresTheBits) {
  ObjectRef block = host.NewBlock(Pattern(64));
  Call(block, "MirrorBitsZKT", {13, 400});
  EXPECT_NE(host.BytesOf(block), Pattern(64));
  Call(block, "MirrorBitsZKT", {13, 400});
  EXPECT_EQ(host.BytesOf(block), Pattern(64));
  host.Release(block);
}

// The block's size in bits is formed in 64 bits: 8 x 0x20000001 wrapped to 32
// bits would be 8, and would cut these ranges at the first byte's end.
TEST_F(MirrorBits, ABlockWhoseSizeInBitsPassesTheIntegerRangeIsNotCutShort) {
  ObjectRef backing = host.NewBlock({0x12, 0x34, 0x56, 0x78});
  for (int32_t size : {0x20000001, 0x20000000, INT_MAX}) {
    ObjectRef huge = host.NewBlockOver(host.DataOf(backing), size);
    Call(huge, "MirrorBitsZKT", {0, 16});
    EXPECT_THAT(host.BytesOf(backing), ElementsAre(0x2C, 0x48, 0x56, 0x78)) << "size " << size;
    Call(huge, "MirrorBitsZKT", {0, 16});
    Call(huge, "MirrorBitsZKT", {8, 8});
    EXPECT_THAT(host.BytesOf(backing), ElementsAre(0x12, 0x2C, 0x56, 0x78)) << "size " << size;
    Call(huge, "MirrorBitsZKT", {8, 8});
    host.Release(huge);
  }
  host.Release(backing);
}

class Transforms : public PluginTest {};

TEST_F(Transforms, InvertingByWordsEqualsInvertingEachByte) {
  ObjectRef byWords = host.NewBlock(Pattern(13));
  ObjectRef byBytes = host.NewBlock(Pattern(13));
  Call(byWords, "InvertBytesZKT", {1, 12});
  for (int32_t offset = 1; offset < 13; ++offset) Call(byBytes, "InvertBytesZKT", {offset, 1});
  EXPECT_EQ(host.BytesOf(byWords), host.BytesOf(byBytes));
  Call(byWords, "InvertBytesZKT", {1, 12});
  EXPECT_EQ(host.BytesOf(byWords), Pattern(13)) << "inverting twice restores the bytes";
  host.Release(byBytes);
  host.Release(byWords);
}

struct OpenEndedCase {
  const char* member;
  std::vector<int32_t> arguments;
  Bytes after;  // the first bytes at the data address
};

void PrintTo(const OpenEndedCase& test, std::ostream* out) {
  *out << Describe(test.member, test.arguments);
}

const Bytes kOpenBytes = {1, 2, 3, 4, 5, 6, 7, 8};

// On a block that reports no size the range is trusted as given; the
// guard page right after these 8 bytes catches a range that is taken too far.
const OpenEndedCase kOpenEnded[] = {
    {"MirrorBytesZKT", {0, 4}, {4, 3, 2, 1, 5, 6, 7, 8}},
    {"SwapBytesZKT", {2, 6}, {1, 2, 8, 7, 6, 5, 4, 3}},
    {"SwapBytesZKT", {-1, 4}, kOpenBytes},
    {"SwapBytes16ZKT", {1, 7}, {1, 3, 2, 5, 4, 7, 6, 8}},
    {"SwapBytes32ZKT", {1, 7}, {1, 5, 4, 3, 2, 6, 7, 8}},
    {"SwapBytes32ZKT", {4, 4}, {1, 2, 3, 4, 8, 7, 6, 5}},
    {"MirrorBitsZKT", {60, 4}, {1, 2, 3, 4, 5, 6, 7, 1}},
    {"MirrorBitsZKT", {8, 16}, {1, 0xC0, 0x40, 4, 5, 6, 7, 8}},
    {"MirrorBitsZKT", {-8, 16}, kOpenBytes},
    {"FillBytesZKT", {5, 3, 0xEE}, {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}},
    {"FillBytesZKT", {0, 0, 0xEE}, kOpenBytes},
    {"FillBytesZKT", {0, -1, 0xEE}, kOpenBytes},
    {"InvertBytesZKT", {7, 1}, {1, 2, 3, 4, 5, 6, 7, 0xF7}},
    {"InvertBytesZKT", {4, 4}, {1, 2, 3, 4, 0xFA, 0xF9, 0xF8, 0xF7}},
    {"InvertBytesZKT", {0, 0}, kOpenBytes},
};

class TransformOpenEnded
    : public PluginTest,
      public ::testing::WithParamInterface<std::tuple<OpenEndedCase, int32_t>> {};

TEST_P(TransformOpenEnded, TrustsTheRangeFromTheDataAddress) {
  const auto& [test, reportedSize] = GetParam();
  ObjectRef block = host.NewOpenEndedBlock(kOpenBytes, reportedSize);
  Call(block, test.member, Arguments(test.arguments));
  EXPECT_EQ(host.BytesOf(block, kOpenBytes.size()), test.after)
      << Describe(test.member, test.arguments) << " on a block of reported size " << reportedSize;
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformOpenEnded,
                         ::testing::Combine(::testing::ValuesIn(kOpenEnded),
                                            ::testing::Values(0, -4)));

const std::pair<const char*, std::vector<int32_t>> kEveryMemberOverAll[] = {
    {"MirrorBytesZKT", {0, 8}}, {"SwapBytesZKT", {0, 8}},   {"SwapBytes16ZKT", {0, 8}},
    {"SwapBytes32ZKT", {0, 8}}, {"MirrorBitsZKT", {0, 64}}, {"FillBytesZKT", {0, 0, 1}},
    {"InvertBytesZKT", {0, 8}},
};

TEST_F(Transforms, ANilInstanceOrABlockWithoutDataIsLeftAlone) {
  ObjectRef sizedWithoutData = host.NewBlockOver(nullptr, 8);
  ObjectRef openWithoutData = host.NewBlockOver(nullptr, 0);
  for (const auto& [member, arguments] : kEveryMemberOverAll) {
    EXPECT_TRUE(Call(nullptr, member, Arguments(arguments)).IsNothing()) << member;
    Call(sizedWithoutData, member, Arguments(arguments));
    Call(openWithoutData, member, Arguments(arguments));
  }
  Call(openWithoutData, "FillBytesZKT", {0, 8, 1});
  host.Release(openWithoutData);
  host.Release(sizedWithoutData);
}

TEST_F(Transforms, WithoutTheDataService) {
  ObjectRef block = host.NewBlock(Pattern(8));
  host.RemoveService("memoryBlockGetPtr");
  for (const auto& [member, arguments] : kEveryMemberOverAll) {
    Call(block, member, Arguments(arguments));
    EXPECT_EQ(host.BytesOf(block), Pattern(8)) << member;
  }
  host.Release(block);
}

}  // namespace
