// 64-bit fields read and written as decimal text. The fixed-width rule these
// members share with the numeric ones is tested beside those.
#include "support/field_members.h"

namespace {

// ---- Formatting

struct FormatCase {
  FieldMember member;
  // Raw bytes in memory order rather than a number, because the same eight bytes mean different
  // values to the big-endian and little-endian members.
  Bytes field;
  const char* text;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; otherwise a failing case is printed in a generic form.
void PrintTo(const FormatCase& test, std::ostream* out) {
  *out << test.member.Describe(0) << " over " << standin::Hex(test.field);
}

// The parameter is a tuple because Combine pairs each table row with each guard placement, so a
// row runs once per placement.
class FormatField : public PluginTest,
                    public ::testing::WithParamInterface<std::tuple<FormatCase, standin::Guard>> {};

// Call checks that the String is new, holds one reference, and that nothing
// else was left alive or released.
TEST_P(FormatField, GivesANewMacRomanStringOfTheDigits) {
  const auto& [test, guard] = GetParam();
  ObjectRef block = host.NewBlock(test.field, guard);
  const Value text = Call(block, test.member.name, test.member.Arguments(0));
  // ASSERT rather than EXPECT: the lines below look the object up in the host and need a real one.
  ASSERT_NE(text.AsObject(), nullptr);
  EXPECT_EQ(host.KindOf(text.AsObject()), standin::ObjectKind::String);
  EXPECT_EQ(host.EncodingOf(text.AsObject()), standin::encoding::kMacRoman);
  EXPECT_EQ(TakeString(text), test.text);
  // Formatting only reads, so the field must come back byte for byte.
  EXPECT_EQ(host.BytesOf(block), test.field);
  host.Release(block);
}

// Parentheses make eight copies of 0xFF, where braces would list two elements. The pattern is the
// same in either byte order and reads as -1 signed and 18446744073709551615 unsigned. It is
// defined above the table because the table copies it during initialization.
const Bytes kAllOnes(8, 0xFF);

// Rows with no byte order in the member's name expect the low byte first. The explicit ones share
// bytes to show the difference: {0, 0, 0, 0, 0, 0, 1, 0} is 1 * 256 read big-endian and 1 * 2^48 =
// 281474976710656 read little-endian. 0x8000000000000000 is there because its magnitude does not
// fit in int64_t, so formatting by negating the signed value would overflow. -4294967296 has a low
// 32-bit half of zero.
const FormatCase kFormats[] = {
    {kInt64Str, Little(0), "0"},
    {kInt64Str, Little(7), "7"},
    {kInt64Str, kAllOnes, "-1"},
    {kInt64Str, Little(0x8000000000000000), "-9223372036854775808"},
    {kInt64Str, Little(0x7FFFFFFFFFFFFFFF), "9223372036854775807"},
    {kInt64Str, Little(static_cast<uint64_t>(-4294967296)), "-4294967296"},
    {kInt64Str, Little(static_cast<uint64_t>(-1000000000000)), "-1000000000000"},
    {kUInt64Str, Little(0), "0"},
    {kUInt64Str, kAllOnes, "18446744073709551615"},
    {kUInt64Str, Little(0x8000000000000000), "9223372036854775808"},
    // Around 2^32, and with zeros inside the digits.
    {kUInt64Str, Little(4294967295), "4294967295"},
    {kUInt64Str, Little(4294967296), "4294967296"},
    {kUInt64Str, Little(4294967306), "4294967306"},
    {kUInt64Str, Little(10000000000000000000u), "10000000000000000000"},
    {kUInt64Str, Little(100000000000000), "100000000000000"},
    {kUInt64Str, Little(12345678900000000009u), "12345678900000000009"},
    {kUInt64Str, Little(18446744073709550000u), "18446744073709550000"},
    {kInt64StrBig, {0, 0, 0, 0, 0, 0, 1, 0}, "256"},
    {kInt64StrLittle, {0, 0, 0, 0, 0, 0, 1, 0}, "281474976710656"},
    {kInt64StrBig, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, "-2"},
    {kInt64StrLittle, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-2"},
    {kUInt64StrBig, {0x80, 0, 0, 0, 0, 0, 0, 0}, "9223372036854775808"},
    {kUInt64StrLittle, {0x80, 0, 0, 0, 0, 0, 0, 0}, "128"},
};

INSTANTIATE_TEST_SUITE_P(Texts, FormatField,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));

// ---- Parsing

struct ParseCase {
  FieldMember member;
  // A std::string rather than a char pointer, so that a text can hold a zero byte. Such rows pass
  // the length 5 explicitly, and their literal is split after \0 because "\034" would be read as a
  // single octal escape.
  std::string text;
  // The whole field after the assignment, in the member's own byte order.
  Bytes stored;
};

void PrintTo(const ParseCase& test, std::ostream* out) {
  *out << test.member.Describe(0) << " = '" << test.text << "'";
}

class ParseIntoField : public PluginTest,
                       public ::testing::WithParamInterface<std::tuple<ParseCase, standin::Guard>> {
};

TEST_P(ParseIntoField, StoresTheNumberTheTextBeginsWith) {
  const auto& [test, guard] = GetParam();
  // The filler is nonzero so that a row expecting zero proves that a store took place, and a store
  // of fewer than eight bytes leaves 0xA5 behind.
  ObjectRef block = host.NewBlock(Bytes(8, 0xA5), guard);
  ObjectRef text = host.NewString(test.text);
  Assign(block, test.member.name, test.member.Arguments(0), StringValue(text));
  EXPECT_EQ(host.BytesOf(block), test.stored);
  EXPECT_EQ(host.TextOf(text), test.text) << "the String is only read";
  host.Release(text);
  host.Release(block);
}

// The cast wraps modulo 2^64, which gives the two's complement pattern: -1 becomes eight 0xFF
// bytes.
Bytes Signed(int64_t value) { return Little(static_cast<uint64_t>(value)); }

// Overflow wraps instead of saturating. 18446744073709551626 is 2^64 + 10 and stores 10; signed
// 9223372036854775808 is 2^63 and lands on INT64_MIN. Signed and unsigned members differ over '-':
// "3-4" gives -34 signed, but the unsigned parse stops at the sign and keeps 3. A leading space or
// '+' ends either parse before any digit, which stores 0.
const ParseCase kParses[] = {
    {kInt64Str, "", Signed(0)},
    {kInt64Str, "0", Signed(0)},
    {kInt64Str, "-1", Signed(-1)},
    {kInt64Str, "-5", Signed(-5)},
    {kInt64Str, "007", Signed(7)},
    {kInt64Str, "12abc34", Signed(12)},
    {kInt64Str,
     std::string("12\0"
                 "34",
                 5),
     Signed(12)},
    // One '-' among the digits negates them all and the digits join; a second one ends.
    {kInt64Str, "5-", Signed(-5)},
    {kInt64Str, "3-4", Signed(-34)},
    {kInt64Str, "1-2-3", Signed(-12)},
    {kInt64Str, "12-x3", Signed(-12)},
    {kInt64Str, "-", Signed(0)},
    {kInt64Str, "--7", Signed(0)},
    {kInt64Str, "-0", Signed(0)},
    {kInt64Str, "+5", Signed(0)},
    {kInt64Str, " -5", Signed(0)},
    {kInt64Str, "9223372036854775807", Signed(INT64_MAX)},
    {kInt64Str, "-9223372036854775808", Signed(INT64_MIN)},
    {kInt64Str, "9223372036854775808", Signed(INT64_MIN)},
    {kInt64Str, "18446744073709551615", Signed(-1)},
    {kInt64Str, "18446744073709551616", Signed(0)},
    {kInt64Str, "99999999999999999999", Signed(7766279631452241919)},
    // Past 20 digits each digit still multiplies by ten modulo 2^64, and
    // leading zeros count for nothing however many there are.
    {kInt64Str, "-1000000000000000000000000", Little(16442979868502654976u)},
    {kInt64Str, "1-23456789012345678901234567", Little(1055827308501316729)},
    {kInt64Str, "-0000000000000000000000000000009223372036854775808", Signed(INT64_MIN)},
    {kInt64Str, "--123456789012345678901234567890", Signed(0)},
    {kUInt64Str, "", Little(0)},
    {kUInt64Str, "42", Little(42)},
    {kUInt64Str, "-5", Little(0)},
    {kUInt64Str, "+5", Little(0)},
    {kUInt64Str, " 5", Little(0)},
    {kUInt64Str, "5-", Little(5)},
    {kUInt64Str, "3-4", Little(3)},
    {kUInt64Str,
     std::string("12\0"
                 "34",
                 5),
     Little(12)},
    {kUInt64Str, "18446744073709551615", Little(0xFFFFFFFFFFFFFFFF)},
    {kUInt64Str, "18446744073709551616", Little(0)},
    {kUInt64Str, "18446744073709551626", Little(10)},
    {kUInt64Str, "36893488147419103233", Little(1)},  // 2^65 + 1
    {kUInt64Str, "123456789012345678901234567890", Little(14083847773837265618u)},
    {kUInt64Str, "9999999999999999999999999999999999999999", Little(13399722918938673151u)},
    {kUInt64Str, "340282366920938463463374607431768211457", Little(1)},  // 2^128 + 1
    {kUInt64Str, "00000000000000000000000000000000000018446744073709551615",
     Little(0xFFFFFFFFFFFFFFFF)},
    {kUInt64Str, "1234567890123456789012x34567890", Little(17082781258626382356u)},
    {kUInt64StrBig, "1", {0, 0, 0, 0, 0, 0, 0, 1}},
    {kUInt64StrLittle, "1", {1, 0, 0, 0, 0, 0, 0, 0}},
    {kInt64StrBig, "-2", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
    {kInt64StrLittle, "-2", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {kInt64StrBig, "72623859790382856", {1, 2, 3, 4, 5, 6, 7, 8}},
};

INSTANTIATE_TEST_SUITE_P(Texts, ParseIntoField,
                         ::testing::Combine(::testing::ValuesIn(kParses),
                                            ::testing::Values(standin::Guard::AfterLastByte,
                                                              standin::Guard::BeforeFirstByte)));

// Parameterized by member alone, so each test here must hold for signed and unsigned members in
// each byte order.
class DecimalText : public PluginTest, public ::testing::WithParamInterface<FieldMember> {
 protected:
  const char* Name() const { return GetParam().name; }
  std::vector<Value> At(int32_t offset) const { return GetParam().Arguments(offset); }
  // Expected bytes go through this unless they are all zero, when the order makes no difference.
  Bytes InOrder(uint64_t value) const { return InOrderOf(GetParam(), value); }
};

TEST_P(DecimalText, ANilStringStoresZero) {
  ObjectRef block = host.NewBlock(Bytes(8, 0xA5));
  Assign(block, Name(), At(0), StringValue(nullptr));
  EXPECT_EQ(host.BytesOf(block), Little(0));
  host.Release(block);
}

TEST_P(DecimalText, AStringWithANegativeLengthOrNoBufferStoresZero) {
  ObjectRef block = host.NewBlock(Bytes(8, 0xA5));
  ObjectRef text = host.NewString("123");
  standin::StringRecord& record = host.RecordOf(text);
  // The buffer still holds "123" here, so only the length can tell the setter that there is no
  // text.
  record.length = -3;
  Assign(block, Name(), At(0), StringValue(text));
  EXPECT_EQ(host.BytesOf(block), Little(0));

  // The first assignment left the field all zero, so one byte is dirtied again; otherwise the
  // second check would pass even if nothing were stored.
  host.DataOf(block)[0] = 0xA5;
  // Kept so that the String gets its own buffer back before it is released.
  uint8_t* buffer = record.buffer;
  record.length = 3;
  record.buffer = nullptr;
  Assign(block, Name(), At(0), StringValue(text));
  EXPECT_EQ(host.BytesOf(block), Little(0));
  record.buffer = buffer;
  host.Release(text);
  host.Release(block);
}

// The String's text is made to end at a guard page, so reading one byte past
// its length would crash; a length shorter than the text is honoured.
TEST_P(DecimalText, TheParseReadsNoMoreThanTheStringsLength) {
  ObjectRef block = host.NewBlock(Bytes(8, 0xA5));
  // The characters start one byte into a String's buffer, hence the filler byte ahead of '4'. With
  // length 3 the parse covers '4', '2' and '7', the last of which is the final byte of the block.
  ObjectRef textMemory = host.NewBlock({0x00, '4', '2', '7'});
  ObjectRef text = host.NewString("");
  standin::StringRecord& record = host.RecordOf(text);
  uint8_t* const ownBuffer = record.buffer;
  record.buffer = host.DataOf(textMemory);
  for (int32_t length : {3, 2}) {
    record.length = length;
    Assign(block, Name(), At(0), StringValue(text));
    EXPECT_EQ(host.BytesOf(block), InOrder(length == 3 ? 427 : 42)) << "length " << length;
  }
  // The borrowed memory belongs to textMemory, which is released on its own, so the String must
  // have its own buffer and length back first.
  record.buffer = ownBuffer;
  record.length = 0;
  host.Release(text);
  host.Release(textMemory);
  host.Release(block);
}

TEST_P(DecimalText, ASetterWhoseFieldFailsChangesNothing) {
  const Bytes original = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ObjectRef block = host.NewBlock(original);
  ObjectRef text = host.NewString("-77");
  // An eight-byte field fits in nine bytes only at offsets 0 and 1. Offset 2 is the first to run
  // over, by one byte, 9 starts at the end, and INT32_MAX would overflow a 32-bit offset + 8.
  for (int32_t offset : {-1, 2, 9, INT32_MAX}) {
    Assign(block, Name(), At(offset), StringValue(text));
    // A nil String would store zero, so this shows that the bounds hold on that path too. Either
    // store would show up, since the original bytes are all nonzero.
    Assign(block, Name(), At(offset), StringValue(nullptr));
    EXPECT_EQ(host.BytesOf(block), original) << "offset " << offset;
  }
  host.Release(text);
  host.Release(block);
}

TEST_P(DecimalText, AGetterWhoseStringTheHostCannotMakeIsNil) {
  ObjectRef block = host.NewBlock(InOrder(5));
  // The fault stays on until it is cleared, so it must be switched off before the second half can
  // get a String.
  host.Faults().buildString.always = true;
  EXPECT_EQ(Call(block, Name(), At(0)).AsObject(), nullptr);
  host.Faults().buildString.always = false;
  host.RemoveService("REALSetStringEncoding");
  EXPECT_EQ(TakeString(Call(block, Name(), At(0))), "5") << "an untagged String is still text";
  host.Release(block);
}

TEST_P(DecimalText, EveryValueWrittenAsTextReadsBackAsTheSameText) {
  // The test looks only at the start of the name, so a name beginning with UInt64 does not match.
  const bool isSigned = std::string_view(Name()).starts_with("Int64");
  ObjectRef block = host.NewBlock(Bytes(8, 0));
  for (const char* number : {"0", "1", "9", "10", "4294967295", "4294967296", "99990000",
                             "1000000000000000000", "9223372036854775807"}) {
    // "0" is not negated because "-0" stores zero and would read back as "0". For unsigned members
    // the number is simply repeated, as a leading '-' would make them store 0.
    const std::string negated = isSigned && number[0] != '0' ? std::string("-") + number : number;
    for (const std::string& written : {std::string(number), negated}) {
      ObjectRef text = host.NewString(written);
      Assign(block, Name(), At(0), StringValue(text));
      // Released before the read, so the text that comes back can only be made from the field's
      // bytes.
      host.Release(text);
      EXPECT_EQ(TakeString(Call(block, Name(), At(0))), written);
    }
  }
  host.Release(block);
}

INSTANTIATE_TEST_SUITE_P(Members, DecimalText,
                         ::testing::Values(kInt64Str, kInt64StrLittle, kInt64StrBig, kUInt64Str,
                                           kUInt64StrLittle, kUInt64StrBig),
                         [](const auto& info) {
                           const FieldMember& member = info.param;
                           // Members that take no byte order leave littleEndian empty, and it must
                           // not be dereferenced then.
                           if (!member.littleEndian) return std::string(member.name);
                           // googletest needs unique test names, and the big-endian and
                           // little-endian variants can share one member name, so the flag's value
                           // is appended. The suffix is a std::string because two char pointers
                           // cannot be added.
                           return member.name +
                                  std::string(*member.littleEndian ? "True" : "False");
                         });

}  // namespace
