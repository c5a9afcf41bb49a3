// Addresses, raw text, four-character codes and FSSpec records in a block.
#include <limits.h>
#include <string.h>

#include <ostream>

#include "support/plugin_test.h"

namespace {

using standin::Guard;
using std::nullopt;
using ::testing::ElementsAre;
using ::testing::Optional;

namespace encoding = standin::encoding;

// Tests that probe a block's edges loop over this array or combine it with their cases, so each
// refusal and each cut-off read or write is checked under either guard placement.
constexpr Guard kBothGuards[] = {Guard::AfterLastByte, Guard::BeforeFirstByte};

// Byte i holds i modulo 256, so a value read back names the offset it came from: 0x0E can only be
// byte 14 of a 16-byte block.
Bytes Counting(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// The copy follows the view's length, not a terminator, so zero bytes inside the text survive.
Bytes BytesOfText(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A String result's bytes and tag.
struct TextResult {
  Bytes bytes;
  uint32_t encoding;
  // Equality covers the tag as well as the bytes, so the right characters under the wrong encoding
  // still fail.
  bool operator==(const TextResult&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It prints hex
// because the bytes may be zero or unprintable.
void PrintTo(const TextResult& text, std::ostream* out) {
  *out << standin::Hex(text.bytes) << " tagged 0x" << std::hex << text.encoding;
}

class TextFields : public PluginTest {
 protected:
  // The String result, which is released; nullopt for nil.
  std::optional<TextResult> TakeText(Value result) {
    ObjectRef string = result.AsObject();
    if (string == nullptr) return nullopt;
    // Bytes and tag are both copied out before the release below, which gives up the one reference
    // that Call handed to the caller.
    TextResult text{BytesOfText(host.TextOf(string)), host.EncodingOf(string)};
    host.Release(string);
    return text;
  }

  // The FolderItem result's item, the FolderItem released; nullopt for nil.
  std::optional<standin::FolderItemSpec> TakeSpec(Value result) {
    ObjectRef folderItem = result.AsObject();
    if (folderItem == nullptr) return nullopt;
    standin::FolderItemSpec item = host.SpecOf(folderItem);
    host.Release(folderItem);
    return item;
  }

  // Assigns a String and releases it; the fixture checks the plugin left it alone.
  void AssignText(ObjectRef block, const char* member, int32_t offset, std::string_view text,
                  uint32_t tag = encoding::kUTF8) {
    // The String is made before Assign and released after it, so the fixture's comparison of the
    // host's objects sees it on both sides with the same count. The default UTF-8 tag matters for
    // codes, which are converted to Mac Roman on assignment.
    ObjectRef string = host.NewString(text, tag);
    Assign(block, member, {offset}, Value::Object(standin::ValueType::String, string));
    host.Release(string);
  }

  // SetStringZKT is a method that takes the text first and the offset second, so this goes through
  // Call and not Assign.
  void SetString(ObjectRef block, std::string_view text, int32_t offset) {
    ObjectRef string = host.NewString(text);
    Call(block, "SetStringZKT", {Value::Object(standin::ValueType::String, string), offset});
    host.Release(string);
  }
};

TEST_F(TextFields, ANilInstanceGivesNilOrZeroAndTouchesNothing) {
  // The arguments are real objects and the offsets are valid, which leaves the nil instance as the
  // only cause of the empty results.
  ObjectRef hello = host.NewString("HELLO");
  ObjectRef notes = host.NewFolderItem({1, 2, "a"});
  EXPECT_EQ(Call(nullptr, "AddressZKT", {0}).AsInteger(), 0);
  EXPECT_EQ(Call(nullptr, "GetStringZKT", {0, 4}).AsObject(), nullptr);
  Call(nullptr, "SetStringZKT", {Value::Object(standin::ValueType::String, hello), 0});
  EXPECT_EQ(Call(nullptr, "OSTypeZKT", {0}).AsObject(), nullptr);
  Assign(nullptr, "OSTypeZKT", {0}, Value::Object(standin::ValueType::String, hello));
  EXPECT_EQ(Call(nullptr, "FSSpecZKT", {0}).AsObject(), nullptr);
  Assign(nullptr, "FSSpecZKT", {0}, Value::Object(standin::ValueType::FolderItem, notes));
  host.Release(notes);
  host.Release(hello);
}

// --- AddressZKT

TEST_F(TextFields, AddressIsTheDataAddressPlusAnOffsetUpToTheSize) {
  for (Guard guard : kBothGuards) {
    ObjectRef block = host.NewBlock(Counting(16), guard);
    const int32_t data = AddressArgument(host.DataOf(block));
    // An address above 2^31 turns negative as an Integer, so a negative result is a valid address
    // here and only 0 means refusal.
    ASSERT_LT(data, 0) << "host memory lies above 2^31, so the Integer is negative";
    EXPECT_EQ(Call(block, "AddressZKT", {0}).AsInteger(), data);
    EXPECT_EQ(Call(block, "AddressZKT", {5}).AsInteger(), data + 5);
    EXPECT_EQ(Call(block, "AddressZKT", {16}).AsInteger(), data + 16) << "just past the last byte";
    // 17 is the first offset beyond the accepted end position of 16. The extremes catch a check
    // that overflows or compares without regard to sign.
    for (int32_t refused : {17, -1, INT_MAX, INT_MIN}) {
      EXPECT_EQ(Call(block, "AddressZKT", {refused}).AsInteger(), 0) << "offset " << refused;
    }
    host.Release(block);
  }
}

// Offset 1000 lies far beyond the three bytes supplied. It is still accepted, because the block
// has no end to compare with and computing an address reads nothing.
TEST_F(TextFields, AddressOnAnOpenEndedBlockOnlyNeedsANonNegativeOffset) {
  ObjectRef block = host.NewOpenEndedBlock({1, 2, 3}, -8);
  const int32_t data = AddressArgument(host.DataOf(block));
  EXPECT_EQ(Call(block, "AddressZKT", {1000}).AsInteger(), data + 1000);
  EXPECT_EQ(Call(block, "AddressZKT", {-1}).AsInteger(), 0);
  host.Release(block);
}

// No byte is read, so the memory need not exist; an address past the top of
// memory would have wrapped onto its bottom.
TEST_F(TextFields, AddressPastTheTopOfMemoryIsRefused) {
  ObjectRef block = host.NewBlockOver(reinterpret_cast<void*>(uintptr_t{0x90000000}), 0);
  EXPECT_EQ(static_cast<uint32_t>(Call(block, "AddressZKT", {0x6FFFFFFF}).AsInteger()), 0xFFFFFFFFu)
      << "the last byte of memory";
  // 0x90000000 + 0x70000000 is exactly 2^32, which wraps to 0 and so looks like a refusal anyway.
  // INT_MAX would wrap to 0x0FFFFFFF, so it is the case that tells a real refusal from a wrapped
  // sum.
  for (int32_t pastTheTop : {0x70000000, INT_MAX}) {
    EXPECT_EQ(Call(block, "AddressZKT", {pastTheTop}).AsInteger(), 0) << "offset " << pastTheTop;
  }
  host.Release(block);
}

TEST_F(TextFields, ABlockWithoutDataHasNoAddress) {
  // Offset 4 lies within the stated size of 16, so only a check for missing data gives 0; plain
  // addition to a null address would give 4.
  ObjectRef block = host.NewBlockOver(nullptr, 16);
  EXPECT_EQ(Call(block, "AddressZKT", {4}).AsInteger(), 0);
  host.Release(block);
}

// --- GetStringZKT

struct GetStringCase {
  int32_t offset;
  int32_t numBytes;
  std::optional<Bytes> expected;  // nullopt: nil
};

// Each case runs once per guard placement, so the 13 entries of kGetStringCases make 26 tests.
class GetStringOfSixteenBytes
    : public TextFields,
      public ::testing::WithParamInterface<std::tuple<GetStringCase, Guard>> {};

// The block is 00 01 ... 0F, so the first byte read is often a zero byte.
TEST_P(GetStringOfSixteenBytes, TakesTheBytesCutAtTheEndOrGivesNil) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(Counting(16), guard);
  std::optional<TextResult> expected;
  // The bytes come from raw memory with nothing to say what they encode, so the String is expected
  // to carry the unknown tag.
  if (test.expected) expected = TextResult{*test.expected, encoding::kUnknown};
  EXPECT_EQ(TakeText(Call(block, "GetStringZKT", {test.offset, test.numBytes})), expected)
      << "GetStringZKT(" << test.offset << ", " << test.numBytes << ")";
  EXPECT_EQ(host.BytesOf(block), Counting(16));
  host.Release(block);
}

// A count that runs past the end is cut: from offset 14 only 16 - 14 = 2 bytes remain, so a
// request for 4 gives 0E 0F. With offset 10 and INT_MAX the sum of the two overflows 32 bits, so
// the count has to be held against the 6 bytes left. Offset 16 gives nil here, though AddressZKT
// accepts it, and a count of zero or less gives nil instead of an empty String.
const GetStringCase kGetStringCases[] = {
    {0, 4, Bytes{0x00, 0x01, 0x02, 0x03}},
    {0, 16, Counting(16)},
    {14, 4, Bytes{0x0E, 0x0F}},
    {15, 1, Bytes{0x0F}},
    {10, INT_MAX, Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
    {16, 4, nullopt},
    {17, 1, nullopt},
    {0, 0, nullopt},
    {3, -1, nullopt},
    {0, INT_MIN, nullopt},
    {-1, 4, nullopt},
    {INT_MIN, INT_MAX, nullopt},
    {INT_MAX, INT_MAX, nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, GetStringOfSixteenBytes,
                         ::testing::Combine(::testing::ValuesIn(kGetStringCases),
                                            ::testing::ValuesIn(kBothGuards)));

TEST_F(TextFields, GetStringOnAnOpenEndedBlockTakesTheWholeCount) {
  // The 110 bytes behind the block really hold offsets 100 to 104, since nothing cuts the read on
  // an open-ended block.
  ObjectRef block = host.NewOpenEndedBlock(Counting(110));
  EXPECT_THAT(TakeText(Call(block, "GetStringZKT", {100, 5})),
              Optional(TextResult{Bytes{100, 101, 102, 103, 104}, encoding::kUnknown}));
  EXPECT_EQ(TakeText(Call(block, "GetStringZKT", {-1, 5})), nullopt);
  host.Release(block);
}

TEST_F(TextFields, GetStringGivesNilWithoutDataOrWhenTheHostMakesNoString) {
  ObjectRef dataless = host.NewBlockOver(nullptr, 16);
  EXPECT_EQ(TakeText(Call(dataless, "GetStringZKT", {0, 4})), nullopt);
  ObjectRef block = host.NewBlock(Counting(16));
  // The fault is switched on only after the dataless call, so the first nil comes from the missing
  // data and the second from the host's failure to build a String.
  host.Faults().buildString.always = true;
  EXPECT_EQ(TakeText(Call(block, "GetStringZKT", {0, 4})), nullopt);
  host.Release(block);
  host.Release(dataless);
}

// --- SetStringZKT

struct SetStringCase {
  int32_t offset;
  Bytes expected;
};

// The filler byte occurs nowhere in HELLO, so each byte written stands out. This constant must
// stay above kSetHelloCases, whose initializer copies it: globals in one source file are
// initialized in order of definition.
const Bytes kDots(16, 0x2E);

// Nothing is cut here, so `at` plus the text's length must not exceed 16. The caller passes text
// that is already cut, such as "HEL" at 13.
Bytes DotsWith(size_t at, std::string_view text) {
  Bytes bytes = kDots;
  for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<uint8_t>(text[i]);
  return bytes;
}

class SetHelloOnSixteenDots
    : public TextFields,
      public ::testing::WithParamInterface<std::tuple<SetStringCase, Guard>> {};

TEST_P(SetHelloOnSixteenDots, WritesTheTextCutAtTheEndOrNothing) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(kDots, guard);
  SetString(block, "HELLO", test.offset);
  EXPECT_EQ(standin::Hex(host.BytesOf(block)), standin::Hex(test.expected))
      << "offset " << test.offset;
  host.Release(block);
}

// From offset 13 there is room for 16 - 13 = 3 characters, so HEL is written and LO dropped.
// Offset 16 has no room and writes nothing, as do the negative and extreme offsets.
const SetStringCase kSetHelloCases[] = {
    {0, DotsWith(0, "HELLO")},
    {13, DotsWith(13, "HEL")},
    {15, DotsWith(15, "H")},
    {16, kDots},
    {-1, kDots},
    {INT_MAX, kDots},
    {INT_MIN, kDots},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetHelloOnSixteenDots,
                         ::testing::Combine(::testing::ValuesIn(kSetHelloCases),
                                            ::testing::ValuesIn(kBothGuards)));

TEST_F(TextFields, SetStringWritesTheStringsOwnBytesZeroBytesAndAll) {
  ObjectRef block = host.NewBlock(kDots);
  // The explicit length of 3 keeps the zero byte and the B; a view built from the literal alone
  // would end after the A.
  SetString(block, std::string_view("A\0B", 3), 2);
  SetString(block, "\xC3\xA9", 8);  // UTF-8, written unconverted
  EXPECT_EQ(host.BytesOf(block), Bytes({0x2E, 0x2E, 0x41, 0x00, 0x42, 0x2E, 0x2E, 0x2E, 0xC3, 0xA9,
                                        0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E}));
  host.Release(block);
}

TEST_F(TextFields, SetStringOfNothingChangesNothing) {
  ObjectRef block = host.NewBlock(kDots, Guard::BeforeFirstByte);
  SetString(block, "", 0);
  Call(block, "SetStringZKT", {nullptr, 0});
  // A length word below zero, or no buffer, reads as empty text.
  ObjectRef negative = host.NewString("HELLO");
  host.RecordOf(negative).length = -5;
  ObjectRef unbuffered = host.NewString("HELLO");
  // The length word still says 5, so a check of the length alone would go on to copy from a null
  // buffer.
  host.RecordOf(unbuffered).buffer = nullptr;
  for (ObjectRef string : {negative, unbuffered}) {
    Call(block, "SetStringZKT", {Value::Object(standin::ValueType::String, string), 0});
    host.Release(string);
  }
  EXPECT_EQ(host.BytesOf(block), kDots);
  host.Release(block);
}

TEST_F(TextFields, SetStringOnAnOpenEndedBlockWritesTheWholeText) {
  ObjectRef block = host.NewOpenEndedBlock(Bytes(24, 0x2E));
  SetString(block, "HELLO", 18);
  // The block has no size of its own, so the count of bytes to compare is given. HELLO fills
  // offsets 18 to 22, and the dot at 23 shows that no terminator follows it.
  EXPECT_EQ(standin::Hex(host.BytesOf(block, 24)),
            standin::Hex(Bytes(18, 0x2E)) + " 48 45 4C 4C 4F 2E");
  host.Release(block);
}

// There is no memory to inspect, so the test is that the call returns without a fault and passes
// Call's ownership check.
TEST_F(TextFields, SetStringOnABlockWithoutDataDoesNothing) {
  ObjectRef block = host.NewBlockOver(nullptr, 16);
  SetString(block, "HELLO", 0);
  host.Release(block);
}

// --- OSTypeZKT

struct AssignCodeCase {
  const char* text;
  Bytes stored;
};

class AssignCode : public TextFields,
                   public ::testing::WithParamInterface<std::tuple<AssignCodeCase, Guard>> {};

// The four bytes form a little-endian 32-bit word with the first character in its highest byte:
// ABCD is 0x41424344, stored as 44 43 42 41. A short code is padded after its last character, so
// the spaces of "AB" come first in memory, and characters beyond the fourth are dropped.
TEST_P(AssignCode, StoresTheCharactersInReverseWithSpacesForMissingOnes) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock({0, 0, 0, 0}, guard);
  AssignText(block, "OSTypeZKT", 0, test.text);
  EXPECT_EQ(host.BytesOf(block), test.stored) << '"' << test.text << '"';
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssignCode,
    ::testing::Combine(::testing::Values(AssignCodeCase{"ABCD", {0x44, 0x43, 0x42, 0x41}},
                                         AssignCodeCase{"ABCDEF", {0x44, 0x43, 0x42, 0x41}},
                                         AssignCodeCase{"AB", {0x20, 0x20, 0x42, 0x41}},
                                         AssignCodeCase{"", {0x20, 0x20, 0x20, 0x20}}),
                       ::testing::ValuesIn(kBothGuards)));

struct ReadCodeCase {
  Bytes stored;
  TextResult expected;
};

class ReadCode : public TextFields,
                 public ::testing::WithParamInterface<std::tuple<ReadCodeCase, Guard>> {};

// A code whose bytes are all below 0x80 is tagged ASCII, and a single byte from 0x80 up makes it
// Mac Roman. The cases put the high byte in the first character and then in the last, and include
// 0x7F as the top of the ASCII range. Four zero bytes give a String of four zero characters, not
// an empty one or nil.
TEST_P(ReadCode, GivesTheCharactersInOrderTaggedByTheirRange) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(test.stored, guard);
  EXPECT_THAT(TakeText(Call(block, "OSTypeZKT", {0})), Optional(test.expected));
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCode,
    ::testing::Combine(
        ::testing::Values(
            ReadCodeCase{{0x44, 0x43, 0x42, 0x41}, {{0x41, 0x42, 0x43, 0x44}, encoding::kASCII}},
            ReadCodeCase{{0x44, 0x43, 0x42, 0xC1}, {{0xC1, 0x42, 0x43, 0x44}, encoding::kMacRoman}},
            ReadCodeCase{{0x80, 0x20, 0x20, 0x20}, {{0x20, 0x20, 0x20, 0x80}, encoding::kMacRoman}},
            ReadCodeCase{{0x7F, 0x7F, 0x7F, 0x7F}, {{0x7F, 0x7F, 0x7F, 0x7F}, encoding::kASCII}},
            ReadCodeCase{{0x00, 0x00, 0x00, 0x00}, {{0x00, 0x00, 0x00, 0x00}, encoding::kASCII}}),
        ::testing::ValuesIn(kBothGuards)));

// Nil counts as an empty code and overwrites the field with spaces, unlike SetStringZKT, where nil
// leaves the block alone.
TEST_F(TextFields, AssigningNilStoresFourSpaces) {
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  Assign(block, "OSTypeZKT", {0}, nullptr);
  EXPECT_EQ(host.BytesOf(block), Bytes({0x20, 0x20, 0x20, 0x20}));
  host.Release(block);
}

TEST_F(TextFields, ACodeReadBackIsTheCodeAssignedForEveryByteValue) {
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  // Steps of four from 0 to 252 put each of the 256 byte values into the field once, in 64 rounds.
  for (int first = 0; first < 256; first += 4) {
    const Bytes stored = {static_cast<uint8_t>(first), static_cast<uint8_t>(first + 1),
                          static_cast<uint8_t>(first + 2), static_cast<uint8_t>(first + 3)};
    memcpy(host.DataOf(block), stored.data(), stored.size());
    Value code = Call(block, "OSTypeZKT", {0});
    ASSERT_NE(code.AsObject(), nullptr);
    // The field is cleared between the read and the assignment; otherwise the old bytes would
    // still be there and a setter that wrote nothing would pass.
    memset(host.DataOf(block), 0, 4);
    Assign(block, "OSTypeZKT", {0}, code);
    host.Release(code.AsObject());
    EXPECT_EQ(host.BytesOf(block), stored);
  }
  host.Release(block);
}

TEST_F(TextFields, AUTF8CodeIsStoredInMacRoman) {
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  // Conversion has to come before the cut to four characters. The last character becomes the
  // single byte 0x8E and the code fits whole, whereas cutting the UTF-8 first would keep only its
  // lead byte, 0xC3.
  AssignText(block, "OSTypeZKT", 0, "Caf\xC3\xA9");  // five UTF-8 bytes, four characters
  EXPECT_EQ(host.BytesOf(block), Bytes({0x8E, 0x66, 0x61, 0x43}));
  EXPECT_THAT(TakeText(Call(block, "OSTypeZKT", {0})),
              Optional(TextResult{{0x43, 0x61, 0x66, 0x8E}, encoding::kMacRoman}));
  AssignText(block, "OSTypeZKT", 0, "\xC3\xBC\xC3\x9F");  // two UTF-8 characters
  EXPECT_EQ(host.BytesOf(block), Bytes({0x20, 0x20, 0xA7, 0x9F}));
  host.Release(block);
}

// When conversion fails, the String's own bytes are used, cut or padded to four. The three bytes
// E4 B8 AD take one space, giving 20 AD B8 E4 in memory, and the five bytes of the second text
// lose their last one.
TEST_F(TextFields, ACodeTheHostCannotConvertIsTakenAsItStands) {
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  AssignText(block, "OSTypeZKT", 0, "\xE4\xB8\xAD");  // no Mac Roman character for it
  EXPECT_EQ(host.BytesOf(block), Bytes({0x20, 0xAD, 0xB8, 0xE4}));
  host.Faults().convertString.always = true;
  AssignText(block, "OSTypeZKT", 0, "Caf\xC3\xA9");
  EXPECT_EQ(host.BytesOf(block), Bytes({0xC3, 0x66, 0x61, 0x43}));
  ObjectRef negative = host.NewString("WXYZ");
  host.RecordOf(negative).length = -1;
  Assign(block, "OSTypeZKT", {0}, Value::Object(standin::ValueType::String, negative));
  EXPECT_EQ(host.BytesOf(block), Bytes({0x20, 0x20, 0x20, 0x20})) << "a negative length is empty";
  host.Release(negative);
  host.Release(block);
}

// Here the conversion service is absent, where the test above has it present but failing. Both
// must end in the same stored bytes.
TEST_F(TextFields, ACodeIsTakenAsItStandsByAHostThatCannotConvert) {
  host.RemoveService("REALConvertString");
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  AssignText(block, "OSTypeZKT", 0, "Caf\xC3\xA9");
  EXPECT_EQ(host.BytesOf(block), Bytes({0xC3, 0x66, 0x61, 0x43}));
  host.Release(block);
}

TEST_F(TextFields, TheHostIsAskedToConvertEvenNilButNotForARefusedField) {
  // Without the service every call looks it up again, which shows each request.
  host.RemoveService("REALConvertString");
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  const size_t before = host.QueriesFor("REALConvertString");
  Assign(block, "OSTypeZKT", {0}, nullptr);
  EXPECT_EQ(host.QueriesFor("REALConvertString"), before + 1);
  // At offset 1 only three of the four bytes remain. The field is refused before the host is asked
  // for anything, so the count stays where the first assignment left it.
  Assign(block, "OSTypeZKT", {1}, nullptr);
  EXPECT_EQ(host.QueriesFor("REALConvertString"), before + 1);
  host.Release(block);
}

TEST_F(TextFields, ACodeMustFitWhole) {
  for (Guard guard : kBothGuards) {
    ObjectRef block = host.NewBlock(Counting(16), guard);
    EXPECT_THAT(TakeText(Call(block, "OSTypeZKT", {12})),
                Optional(TextResult{{0x0F, 0x0E, 0x0D, 0x0C}, encoding::kASCII}));
    AssignText(block, "OSTypeZKT", 12, "WXYZ");
    EXPECT_THAT(host.BytesOf(block),
                ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'Z', 'Y', 'X', 'W'));
    // This puts back the bytes that the accepted assignment changed, so the final comparison with
    // Counting(16) shows whether a refused assignment wrote anything.
    memcpy(host.DataOf(block) + 12, "\x0C\x0D\x0E\x0F", 4);
    // Offset 13 is one byte short. INT_MAX - 2 plus the width of 4 overflows to a negative number,
    // which would pass a check that adds before it compares.
    for (int32_t refused : {13, 16, -1, INT_MAX, INT_MAX - 2, INT_MIN}) {
      EXPECT_EQ(TakeText(Call(block, "OSTypeZKT", {refused})), nullopt) << "offset " << refused;
      AssignText(block, "OSTypeZKT", refused, "WXYZ");
    }
    EXPECT_EQ(host.BytesOf(block), Counting(16));
    host.Release(block);
  }
}

TEST_F(TextFields, ACodeOnAnOpenEndedBlockNeedsOnlyANonNegativeOffset) {
  // Seventeen bytes are just enough memory for a code at 13, since 13 + 4 = 17.
  ObjectRef block = host.NewOpenEndedBlock(Bytes(17, 0));
  AssignText(block, "OSTypeZKT", 13, "ABCD");
  EXPECT_THAT(TakeText(Call(block, "OSTypeZKT", {13})),
              Optional(TextResult{BytesOfText("ABCD"), encoding::kASCII}));
  EXPECT_EQ(TakeText(Call(block, "OSTypeZKT", {-1})), nullopt);
  host.Release(block);
}

TEST_F(TextFields, ACodeGivesNilWithoutDataOrWhenTheHostMakesNoString) {
  ObjectRef dataless = host.NewBlockOver(nullptr, 16);
  EXPECT_EQ(TakeText(Call(dataless, "OSTypeZKT", {0})), nullopt);
  AssignText(dataless, "OSTypeZKT", 0, "ABCD");
  ObjectRef block = host.NewBlock({0x44, 0x43, 0x42, 0x41});
  // The block already holds a readable code, so the nil that follows can only come from the host's
  // refusal to make a String.
  host.Faults().buildString.always = true;
  EXPECT_EQ(TakeText(Call(block, "OSTypeZKT", {0})), nullopt);
  host.Release(block);
  host.Release(dataless);
}

// --- FSSpecZKT

const standin::FolderItemSpec kNotes{-2, 0x01020304, "Notes.txt"};

class FSSpec : public TextFields {
 protected:
  // The FolderItem stays the caller's to release, and it may be null, which assigns nil.
  void AssignFolderItem(ObjectRef block, int32_t offset, ObjectRef folderItem) {
    Assign(block, "FSSpecZKT", {offset}, Value::Object(standin::ValueType::FolderItem, folderItem));
  }
};

// A record takes 70 bytes, so in a block of 100 it fits last at offset 30. Its own bytes are not
// compared here; they are checked by reading the item back.
TEST_F(FSSpec, AFolderItemRoundTripsThroughTheLastSeventyBytes) {
  for (Guard guard : kBothGuards) {
    ObjectRef block = host.NewBlock(Bytes(100, 0xEE), guard);
    ObjectRef notes = host.NewFolderItem(kNotes);
    AssignFolderItem(block, 30, notes);
    host.Release(notes);
    EXPECT_EQ(Bytes(host.DataOf(block), host.DataOf(block) + 30), Bytes(30, 0xEE))
        << "nothing before the record changes";
    EXPECT_EQ(TakeSpec(Call(block, "FSSpecZKT", {30})), kNotes);
    host.Release(block);
  }
}

// The record is written at offset 0 of one block and copied by hand to offset 30 of another. A
// getter and setter that shared the same wrong offset would pass a plain round trip, but not this.
TEST_F(FSSpec, TheHostIsHandedTheRecordAtTheOffset) {
  ObjectRef filled = host.NewBlock(Bytes(70, 0));
  ObjectRef notes = host.NewFolderItem(kNotes);
  AssignFolderItem(filled, 0, notes);
  host.Release(notes);
  ObjectRef block = host.NewBlock(Bytes(100, 0), Guard::BeforeFirstByte);
  memcpy(host.DataOf(block) + 30, host.DataOf(filled), 70);
  EXPECT_EQ(TakeSpec(Call(block, "FSSpecZKT", {30})), kNotes);
  host.Release(block);
  host.Release(filled);
}

TEST_F(FSSpec, ARecordMustFitWhole) {
  struct Case {
    size_t size;
    int32_t offset;
  };
  ObjectRef notes = host.NewFolderItem(kNotes);
  for (Guard guard : kBothGuards) {
    // Offset 31 leaves 69 bytes, one too few, as does a block of 69 at offset 0. INT_MAX - 60 plus
    // 70 overflows 32 bits, so the check has to allow for that.
    for (Case refused : {Case{100, 31}, Case{100, -1}, Case{100, INT_MAX}, Case{100, INT_MAX - 60},
                         Case{100, INT_MIN}, Case{69, 0}}) {
      ObjectRef block = host.NewBlock(Bytes(refused.size, 0xEE), guard);
      EXPECT_EQ(TakeSpec(Call(block, "FSSpecZKT", {refused.offset})), nullopt)
          << refused.size << " bytes, offset " << refused.offset;
      AssignFolderItem(block, refused.offset, notes);
      EXPECT_EQ(host.BytesOf(block), Bytes(refused.size, 0xEE));
      host.Release(block);
    }
    // A block of exactly 70 bytes is the smallest that takes a record, and only at offset 0.
    ObjectRef exact = host.NewBlock(Bytes(70, 0), guard);
    AssignFolderItem(exact, 0, notes);
    EXPECT_EQ(TakeSpec(Call(exact, "FSSpecZKT", {0})), kNotes);
    host.Release(exact);
  }
  host.Release(notes);
}

TEST_F(FSSpec, AnOpenEndedBlockTakesARecordAtAnyNonNegativeOffset) {
  ObjectRef block = host.NewOpenEndedBlock(Bytes(600, 0));
  ObjectRef notes = host.NewFolderItem(kNotes);
  AssignFolderItem(block, 500, notes);
  EXPECT_EQ(TakeSpec(Call(block, "FSSpecZKT", {500})), kNotes);
  EXPECT_EQ(TakeSpec(Call(block, "FSSpecZKT", {-1})), nullopt);
  host.Release(notes);
  host.Release(block);
}

TEST_F(FSSpec, NilIsPassedOnToTheHost) {
  // With the service removed, each attempt to use it shows up as one more lookup, so the count
  // tells whether the plugin reached the host at all. The same method is used above for code
  // conversion.
  host.RemoveService("REALFSSpecFromFolderItem");
  ObjectRef block = host.NewBlock(Bytes(70, 0xEE));
  const size_t before = host.QueriesFor("REALFSSpecFromFolderItem");
  AssignFolderItem(block, 0, nullptr);
  EXPECT_EQ(host.QueriesFor("REALFSSpecFromFolderItem"), before + 1);
  AssignFolderItem(block, 1, nullptr);
  EXPECT_EQ(host.QueriesFor("REALFSSpecFromFolderItem"), before + 1)
      << "a refused field asks nothing";
  // With the service back, the nil really reaches the host, and the untouched 0xEE bytes show that
  // the plugin itself neither clears nor fills the record.
  host.RestoreService("REALFSSpecFromFolderItem");
  AssignFolderItem(block, 0, nullptr);
  EXPECT_EQ(host.BytesOf(block), Bytes(70, 0xEE)) << "this host writes nothing for nil";
  host.Release(block);
}

TEST_F(FSSpec, NilWithoutDataOrWhenTheHostMakesNoFolderItem) {
  ObjectRef notes = host.NewFolderItem(kNotes);
  ObjectRef dataless = host.NewBlockOver(nullptr, 70);
  EXPECT_EQ(TakeSpec(Call(dataless, "FSSpecZKT", {0})), nullopt);
  AssignFolderItem(dataless, 0, notes);
  ObjectRef block = host.NewBlock(Bytes(70, 0));
  // A valid record is stored before the fault is set, so the nil read afterwards comes from the
  // host and not from the block's contents.
  AssignFolderItem(block, 0, notes);
  host.Faults().folderItemFromFSSpec.always = true;
  EXPECT_EQ(TakeSpec(Call(block, "FSSpecZKT", {0})), nullopt);
  host.Release(block);
  host.Release(dataless);
  host.Release(notes);
}

}  // namespace
