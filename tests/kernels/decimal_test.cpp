// The decimal text kernels against known answers, and the formatting's rows
// against the plain one.
#include <string>
#include <vector>

#include "kernels/decimal/decimal.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

// The text a formatter leaves, which must lie in the buffer and end at its
// last byte. The buffer starts full of '#', so a missing zero byte shows.
template <typename Value>
std::string FormattedBy(void (*format)(Value, kernels::DecimalText&), Value value) {
  kernels::DecimalText text;
  memset(text.buffer, '#', sizeof text.buffer);
  format(value, text);
  const char* end = text.buffer + kernels::DecimalText::kCapacity;
  if (text.first < text.buffer || text.first > end || *end != '\0') {
    ADD_FAILURE() << "the text of " << value << " is not in its buffer";
    return "";
  }
  return std::string(text.first, text.Length());
}

struct UnsignedTextCase {
  uint64_t value;
  const char* text;
};

const UnsignedTextCase kUnsignedTexts[] = {
    {0, "0"},
    {7, "7"},
    {10, "10"},
    {4294967295, "4294967295"},
    {4294967296, "4294967296"},
    // Groups of zeros inside the digits keep their place.
    {4294967306, "4294967306"},
    {100000000000000, "100000000000000"},
    {12345678900000000009u, "12345678900000000009"},
    {10000000000000000000u, "10000000000000000000"},
    {kUInt64Max, "18446744073709551615"},
};

TEST(FormatUInt64Kernel, GivesTheKnownAnswers) {
  for (const UnsignedTextCase& test : kUnsignedTexts) {
    for (const auto& variant : kernels::Runnable(kernels::kFormatUInt64Versions)) {
      EXPECT_EQ(FormattedBy(variant.function, test.value), test.text) << variant.name;
    }
  }
}

struct SignedTextCase {
  int64_t value;
  const char* text;
};

const SignedTextCase kSignedTexts[] = {
    {0, "0"},
    {-1, "-1"},
    {-4294967296, "-4294967296"},
    {kInt64Max, "9223372036854775807"},
    {kInt64Min, "-9223372036854775808"},
};

TEST(FormatInt64Kernel, GivesTheKnownAnswers) {
  for (const SignedTextCase& test : kSignedTexts) {
    EXPECT_EQ(FormattedBy(kernels::FormatInt64, test.value), test.text);
  }
}

// A random value of each bit length from 0 to 64 in turn: every number of
// digits comes up, not just the 19 and 20 of a uniform pick.
uint64_t RandomOfAnyLength(Random& random, int trial) {
  const int bits = trial % 65;
  return bits == 0 ? 0 : random() >> (64 - bits);
}

// Each power of two and of ten and its neighbours, for every change in the
// number of digits and of 32-bit words, then random values of every length.
std::vector<uint64_t> EdgeAndRandomValues() {
  std::vector<uint64_t> values;
  for (int shift = 0; shift < 64; ++shift) {
    const uint64_t power = uint64_t{1} << shift;
    values.insert(values.end(), {power - 1, power, power + 1});
  }
  for (uint64_t power = 1; power <= kUInt64Max / 10; power *= 10) {
    values.insert(values.end(), {power - 1, power, power + 1, power * 10 - 1});
  }
  values.push_back(kUInt64Max);
  Random random(kSeed);
  for (int trial = 0; trial < 20 * kRandomTrials; ++trial) {
    values.push_back(RandomOfAnyLength(random, trial));
  }
  // Where the digits split into groups of eight: a multiple of 10^8 or 10^16
  // and its neighbours, up to the largest.
  constexpr uint64_t kTenToThe8 = 100000000;
  for (const uint64_t unit : {kTenToThe8, kTenToThe8 * kTenToThe8}) {
    for (int trial = 0; trial < kRandomTrials; ++trial) {
      const uint64_t multiple = unit * Uniform(random, 1, kUInt64Max / unit);
      values.insert(values.end(), {multiple - 1, multiple, multiple + 1});
    }
    values.push_back(kUInt64Max / unit * unit);
  }
  return values;
}

TEST(FormatUInt64Kernel, MatchesTheReferenceAtEveryEdgeAndOnRandomValues) {
  for (const uint64_t value : EdgeAndRandomValues()) {
    EXPECT_TRUE(
        ResultsAgree(kernels::Runnable(kernels::kFormatUInt64Versions),
                     [&](const auto& variant) { return FormattedBy(variant.function, value); }))
        << "formatting " << value;
  }
}

uint64_t ParseUInt64(std::string_view text) {
  return kernels::ParseUInt64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int64_t ParseInt64(std::string_view text) {
  return kernels::ParseInt64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

constexpr char kOneZeroTwo[] = {'1', '\0', '2'};

struct UnsignedParseCase {
  std::string_view text;
  uint64_t value;
};

const UnsignedParseCase kUnsignedParses[] = {
    {"", 0},
    {"0", 0},
    {"00042", 42},
    {"123abc", 123},
    {"12 34", 12},
    {{"12345", 3}, 123},
    {{kOneZeroTwo, 3}, 1},
    // Nothing is skipped and no sign is read.
    {"abc", 0},
    {" 5", 0},
    {"+5", 0},
    {"-5", 0},
    // The bytes just below '0' and just above '9' end the digits.
    {"9:", 9},
    {"/5", 0},
    {"18446744073709551615", kUInt64Max},
    // Past 2^64 - 1 the value wraps.
    {"18446744073709551616", 0},
    {"18446744073709551617", 1},
    {"99999999999999999999", 7766279631452241919u},
};

TEST(ParseUInt64Kernel, GivesTheKnownAnswers) {
  for (const UnsignedParseCase& test : kUnsignedParses) {
    EXPECT_EQ(ParseUInt64(test.text), test.value) << "parsing \"" << test.text << "\"";
  }
}

struct SignedParseCase {
  std::string_view text;
  int64_t value;
};

const SignedParseCase kSignedParses[] = {
    {"", 0},
    {"-5", -5},
    {"-0", 0},
    {"12x", 12},
    {{"-12", 2}, -1},
    // One "-" among the leading digits makes the number negative and the
    // digits on its two sides join.
    {"5-", -5},
    {"3-4", -34},
    {"12-3", -123},
    // A second "-" ends the number, as any other byte does.
    {"-3-4", -3},
    {"--5", 0},
    {"-", 0},
    {"+5", 0},
    {"a-5", 0},
    {"-a5", 0},
    {"5a-5", 5},
    {"9223372036854775807", kInt64Max},
    {"-9223372036854775808", kInt64Min},
    // The magnitude wraps modulo 2^64 before the sign is applied.
    {"9223372036854775808", kInt64Min},
    {"18446744073709551615", -1},
    {"-18446744073709551615", 1},
};

TEST(ParseInt64Kernel, GivesTheKnownAnswers) {
  for (const SignedParseCase& test : kSignedParses) {
    EXPECT_EQ(ParseInt64(test.text), test.value) << "parsing \"" << test.text << "\"";
  }
}

TEST(DecimalKernels, ParseEveryTextTheyFormat) {
  for (const uint64_t value : EdgeAndRandomValues()) {
    EXPECT_EQ(ParseUInt64(FormattedBy(kernels::FormatUInt64, value)), value);
    const auto negative = static_cast<int64_t>(0 - value);
    const auto positive = static_cast<int64_t>(value);
    EXPECT_EQ(ParseInt64(FormattedBy(kernels::FormatInt64, negative)), negative);
    EXPECT_EQ(ParseInt64(FormattedBy(kernels::FormatInt64, positive)), positive);
  }
}

// The text against the page's end: a digit after it would change the value.
TEST(DecimalKernels, ParsingReadsNoBytePastTheText) {
  const FencedPage page;
  for (const char* text : {"", "7", "-", "-42", "3-4", "18446744073709551615"}) {
    const Bytes bytes = Text(text);
    EXPECT_EQ(kernels::ParseUInt64(page.AtEnd(bytes), bytes.size()), ParseUInt64(text)) << text;
    EXPECT_EQ(kernels::ParseInt64(page.AtEnd(bytes), bytes.size()), ParseInt64(text)) << text;
  }
}

}  // namespace
