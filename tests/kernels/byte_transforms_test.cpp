// Every row of the byte transforms' tables held to the plain one.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

// One version of an in-place transform seen as a change to `length` bytes;
// the unit swaps take the whole units at the front of them.
struct ByteRangeVersion {
  const char* name;
  std::function<void(uint8_t* bytes, size_t length)> apply;
};

struct ByteRangeTransform {
  const char* kernel;
  std::vector<ByteRangeVersion> versions;  // the reference first, as in its table
};

void PrintTo(const ByteRangeTransform& transform, std::ostream* out) { *out << transform.kernel; }

// Every row of a kernel's table, each called through `call(function, bytes, length)`.
template <typename Function, typename Call>
ByteRangeTransform OverByteRange(const char* kernel, const kernels::Versions<Function>& variants,
                                 Call call) {
  ByteRangeTransform transform{kernel, {}};
  for (const kernels::Version<Function>& variant : variants) {
    transform.versions.push_back(
        {variant.name, [function = variant.function, call](uint8_t* bytes, size_t length) {
           call(function, bytes, length);
         }});
  }
  return transform;
}

constexpr uint8_t kFillValue = 0xA5;

const ByteRangeTransform kReverseBytes =
    OverByteRange("ReverseBytes", kernels::Runnable(kernels::kReverseBytesVersions),
                  [](auto* reverse, uint8_t* bytes, size_t length) { reverse(bytes, length); });
const ByteRangeTransform kSwapEachUnit16 =
    OverByteRange("SwapEachUnit16", kernels::Runnable(kernels::kSwapEachUnit16Versions),
                  [](auto* swap, uint8_t* bytes, size_t length) { swap(bytes, length / 2); });
const ByteRangeTransform kSwapEachUnit32 =
    OverByteRange("SwapEachUnit32", kernels::Runnable(kernels::kSwapEachUnit32Versions),
                  [](auto* swap, uint8_t* bytes, size_t length) { swap(bytes, length / 4); });
const ByteRangeTransform kInvertBytes =
    OverByteRange("InvertBytes", kernels::Runnable(kernels::kInvertBytesVersions),
                  [](auto* invert, uint8_t* bytes, size_t length) { invert(bytes, length); });
const ByteRangeTransform kFillBytes = OverByteRange(
    "FillBytes", kernels::Runnable(kernels::kFillBytesVersions),
    [](auto* fill, uint8_t* bytes, size_t length) { fill(bytes, length, kFillValue); });

Bytes Reversed(Bytes bytes) { return Bytes(bytes.rbegin(), bytes.rend()); }

// A pointer, not a reference: GCC 12 leaves a reference member of a static
// array's element unbound when a member after it is initialised with {}.
struct ByteRangeCase {
  const ByteRangeTransform* transform;
  Bytes before;
  Bytes after;  // once every byte of `before` is transformed
};

const ByteRangeCase kByteRangeCases[] = {
    {&kReverseBytes, {7}, {7}},
    {&kReverseBytes, {1, 2, 3}, {3, 2, 1}},
    // A word from each end, then the middle: none, an odd byte, a pair.
    {&kReverseBytes, Counting(1, 8), Reversed(Counting(1, 8))},
    {&kReverseBytes, Counting(1, 9), Reversed(Counting(1, 9))},
    {&kReverseBytes, Counting(1, 18), Reversed(Counting(1, 18))},
    {&kSwapEachUnit16, {0x12, 0x34}, {0x34, 0x12}},
    {&kSwapEachUnit16, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}},
    {&kSwapEachUnit16, {1}, {1}},
    {&kSwapEachUnit32, {1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 5, 6, 7}},
    {&kSwapEachUnit32, Counting(1, 8), {4, 3, 2, 1, 8, 7, 6, 5}},
    {&kSwapEachUnit32, {1, 2, 3}, {1, 2, 3}},
    {&kInvertBytes, {0x00, 0xFF, 0x5A, 0x01, 0x80}, {0xFF, 0x00, 0xA5, 0xFE, 0x7F}},
    {&kInvertBytes, Counting(0xF8, 9), {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0xFF}},
    {&kFillBytes, {1, 2, 3}, {kFillValue, kFillValue, kFillValue}},
};

TEST(ByteRangeTransforms, GiveTheKnownAnswers) {
  for (const ByteRangeCase& test : kByteRangeCases) {
    for (const ByteRangeVersion& version : test.transform->versions) {
      Bytes bytes = test.before;
      version.apply(bytes.data(), bytes.size());
      EXPECT_EQ(Hex(bytes), Hex(test.after))
          << version.name << " " << test.transform->kernel << " of " << Hex(test.before);
    }
  }
}

// `length` bytes from byte `start` of `before`.
AssertionResult AgreeOnByteRange(const ByteRangeTransform& transform, const Bytes& before,
                                 size_t start, size_t length) {
  return AgreeWithReference(transform.versions, before, 8 * start, 8 * length,
                            [&](const ByteRangeVersion& version, uint8_t* buffer) {
                              version.apply(buffer + start, length);
                            });
}

class ByteRangeTransformTest : public ::testing::TestWithParam<ByteRangeTransform> {};

TEST_P(ByteRangeTransformTest, MatchesTheReferenceOnEveryShortRange) {
  const ByteRangeTransform& transform = GetParam();
  Random random(kSeed);
  const Bytes before = RandomBytes(random, kMargin + kShortSpan + kMargin);
  for (size_t start = kMargin; start <= kMargin + kShortSpan; ++start) {
    for (size_t length = 0; start + length <= kMargin + kShortSpan; ++length) {
      ASSERT_TRUE(AgreeOnByteRange(transform, before, start, length))
          << length << " bytes from byte " << start;
    }
  }
}

TEST_P(ByteRangeTransformTest, MatchesTheReferenceOnLongRandomRanges) {
  const ByteRangeTransform& transform = GetParam();
  Random random(kSeed);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    const size_t start = kMargin + Uniform(random, 0, 7);
    const size_t length = Uniform(random, 0, kLongSpan);
    const Bytes before = RandomBytes(random, start + length + kMargin);
    ASSERT_TRUE(AgreeOnByteRange(transform, before, start, length))
        << length << " bytes from byte " << start;
  }
}

TEST_P(ByteRangeTransformTest, MatchesTheReferenceOnEveryLengthAcrossTheVectorWidths) {
  const ByteRangeTransform& transform = GetParam();
  Random random(kSeed);
  const Bytes before = RandomBytes(random, kMargin + kWidestVector + kVectorSpan + kMargin);
  for (size_t start = kMargin; start < kMargin + kWidestVector; ++start) {
    for (size_t length = 0; length <= kVectorSpan; ++length) {
      ASSERT_TRUE(AgreeOnByteRange(transform, before, start, length))
          << length << " bytes from byte " << start;
    }
  }
}

TEST_P(ByteRangeTransformTest, TouchesNoByteBeyondEitherEndOfItsRange) {
  const FencedPage page;
  for (const ByteRangeVersion& version : GetParam().versions) {
    for (size_t length = 0; length <= kVectorSpan; ++length) {
      version.apply(page.Start(), length);
      version.apply(page.End() - length, length);
    }
  }
}

// A range of no bytes touches nothing, so its start may be any pointer, null
// among them, as it may for every plain version.
TEST_P(ByteRangeTransformTest, AcceptsNoBytesAtANullPointer) {
  for (const ByteRangeVersion& version : GetParam().versions) version.apply(nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ByteRangeTransformTest,
                         ::testing::Values(kReverseBytes, kSwapEachUnit16, kSwapEachUnit32,
                                           kInvertBytes, kFillBytes),
                         [](const auto& info) { return std::string(info.param.kernel); });

}  // namespace
