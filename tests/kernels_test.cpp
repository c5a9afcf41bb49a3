// The byte and bit kernels, called directly, with no host in between.
//
// Every version of a kernel after its plain one is held to the plain one over
// every short range and over long random ones. The bytes around each range
// start as random as the range itself and the comparison covers the whole
// buffer, so a version that reads them gives a different answer and one that
// writes them is caught. Fixed answers pin the plain versions, and the
// kernels that have one version only, and every version of the gathers,
// whose overlapping calls only the plain versions' order explains, are held
// to models written here from their headers. A page that faults on any
// access, on either side of a range, shows a read beyond it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/cpu.h"
#include "kernels/double_conversion.h"
#include "support/kernel_variants.h"
#include "support/random_bytes.h"

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using Bytes = std::vector<uint8_t>;

// ---- Buffers, random bytes and what a kernel may change

// Every random case comes from this seed, so a failure repeats exactly.
constexpr uint64_t kSeed = 0x6B65726E656C73;
// The exhaustive cases cover every start and length within this many bytes:
// each alignment of the start with each length of the tail after the words.
constexpr size_t kShortSpan = 40;
// The widest vector a version uses, and how far the cases of every length
// from each start within one such vector run: six vectors, so that a loop
// that takes one vector from each end of a range (or two at a time from
// one) runs from none to three times, with every tail after it.
constexpr size_t kWidestVector = 32;
constexpr size_t kVectorSpan = 6 * kWidestVector;
// The random cases run up to this many bytes, past every unrolled loop.
constexpr size_t kLongSpan = 4096;
// Bytes on each side of a range under test.
constexpr size_t kMargin = 16;
constexpr int kRandomTrials = 300;

// Random bytes drawn from `alphabet` alone, so that searches meet many
// partial matches.
Bytes RandomBytesOf(Random& random, size_t size, std::string_view alphabet) {
  Bytes bytes(size);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(alphabet[Uniform(random, 0, alphabet.size() - 1)]);
  }
  return bytes;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[4];
    snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

std::string Hex(uint8_t byte) { return Hex(std::span(&byte, 1)); }

AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      return AssertionFailure() << "byte " << i << " is " << Hex(actual[i]) << ", not "
                                << Hex(expected[i]);
    }
  }
  return AssertionSuccess();
}

// Whether `after` differs from `before` only in bits [firstBit, firstBit +
// bitCount), bit 0 being the 0x80 bit of byte 0.
AssertionResult ChangedOnlyWithin(const Bytes& before, const Bytes& after, uint64_t firstBit,
                                  uint64_t bitCount) {
  for (size_t i = 0; i < before.size(); ++i) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      const uint64_t position = 8 * uint64_t{i} + bit;
      const bool inside = position >= firstBit && position - firstBit < bitCount;
      const bool changed = ((before[i] ^ after[i]) & (0x80u >> bit)) != 0;
      if (changed && !inside) {
        return AssertionFailure() << "bit " << position << ", outside the range, changed: byte "
                                  << i << " went from " << Hex(before[i]) << " to "
                                  << Hex(after[i]);
      }
    }
  }
  return AssertionSuccess();
}

// Runs each version on its own copy of `before` through `apply(version,
// buffer)`. The first version, the reference, may change only bits
// [firstBit, firstBit + bitCount) of the buffer; every other must leave the
// whole buffer exactly as the reference does.
template <typename Versions, typename Apply>
AssertionResult AgreeWithReference(const Versions& versions, const Bytes& before, uint64_t firstBit,
                                   uint64_t bitCount, Apply apply) {
  const auto& reference = versions[0];
  Bytes expected = before;
  apply(reference, expected.data());
  if (AssertionResult kept = ChangedOnlyWithin(before, expected, firstBit, bitCount); !kept) {
    return kept << " by " << reference.name;
  }
  for (size_t i = 1; i < std::size(versions); ++i) {
    Bytes actual = before;
    apply(versions[i], actual.data());
    if (AssertionResult same = SameBytes(expected, actual); !same) {
      return same << " after " << versions[i].name << ", as after " << reference.name;
    }
  }
  return AssertionSuccess();
}

// Calls each version through `call(version)`; every one after the first must
// give the result the first gives.
template <typename Versions, typename Call>
AssertionResult ResultsAgree(const Versions& versions, Call call) {
  const auto expected = call(versions[0]);
  for (size_t i = 1; i < std::size(versions); ++i) {
    const auto actual = call(versions[i]);
    if (actual != expected) {
      return AssertionFailure() << versions[i].name << " gives " << ::testing::PrintToString(actual)
                                << ", " << versions[0].name << " gives "
                                << ::testing::PrintToString(expected);
    }
  }
  return AssertionSuccess();
}

// One readable and writable page between two that fault on any access, so
// that a kernel that touches one byte beyond either end of its range stops
// the test program there.
class FencedPage {
 public:
  FencedPage() : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    mapping_ = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED || mprotect(Start(), size_, PROT_READ | PROT_WRITE) != 0) {
      perror("mapping a fenced page");
      abort();
    }
  }
  ~FencedPage() { munmap(mapping_, 3 * size_); }
  FencedPage(const FencedPage&) = delete;
  FencedPage& operator=(const FencedPage&) = delete;

  uint8_t* Start() const { return static_cast<uint8_t*>(mapping_) + size_; }
  uint8_t* End() const { return Start() + size_; }

  // Copies of `bytes` against the first or the last byte of the page.
  uint8_t* AtStart(const Bytes& bytes) const { return CopyTo(Start(), bytes); }
  uint8_t* AtEnd(const Bytes& bytes) const { return CopyTo(End() - bytes.size(), bytes); }

 private:
  static uint8_t* CopyTo(uint8_t* at, const Bytes& bytes) {
    if (!bytes.empty()) memcpy(at, bytes.data(), bytes.size());
    return at;
  }

  size_t size_;
  void* mapping_;
};

// ---- The in-place byte transforms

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
ByteRangeTransform OverByteRange(const char* kernel, const KernelVariants<Function>& variants,
                                 Call call) {
  ByteRangeTransform transform{kernel, {}};
  for (const KernelVariant<Function>& variant : variants) {
    transform.versions.push_back(
        {variant.name, [function = variant.function, call](uint8_t* bytes, size_t length) {
           call(function, bytes, length);
         }});
  }
  return transform;
}

constexpr uint8_t kFillValue = 0xA5;

const ByteRangeTransform kReverseBytes =
    OverByteRange("ReverseBytes", kReverseBytesVariants,
                  [](auto* reverse, uint8_t* bytes, size_t length) { reverse(bytes, length); });
const ByteRangeTransform kSwapEachUnit16 =
    OverByteRange("SwapEachUnit16", kSwapEachUnit16Variants,
                  [](auto* swap, uint8_t* bytes, size_t length) { swap(bytes, length / 2); });
const ByteRangeTransform kSwapEachUnit32 =
    OverByteRange("SwapEachUnit32", kSwapEachUnit32Variants,
                  [](auto* swap, uint8_t* bytes, size_t length) { swap(bytes, length / 4); });
const ByteRangeTransform kInvertBytes =
    OverByteRange("InvertBytes", kInvertBytesVariants,
                  [](auto* invert, uint8_t* bytes, size_t length) { invert(bytes, length); });
const ByteRangeTransform kFillBytes = OverByteRange(
    "FillBytes", kFillBytesVariants,
    [](auto* fill, uint8_t* bytes, size_t length) { fill(bytes, length, kFillValue); });

Bytes Counting(uint8_t from, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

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

// The kernels choose their versions by this level, so it must never claim
// what the processor lacks; the compiler's own detection is the witness.
TEST(CpuVectorLevel, AgreesWithTheCompilersDetection) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool ssse3 = __builtin_cpu_supports("ssse3");
  const kernels::VectorLevel expected = avx2    ? kernels::VectorLevel::AVX2
                                        : ssse3 ? kernels::VectorLevel::SSSE3
                                                : kernels::VectorLevel::SSE2;
  EXPECT_EQ(kernels::CpuVectorLevel(), expected);
  EXPECT_TRUE(kernels::CanRun(kernels::VectorLevel::SSE2));
}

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

// ---- ReverseBits

struct ReverseBitsCase {
  Bytes before;
  uint32_t firstBit;
  uint32_t count;
  Bytes after;
};

Bytes OneBitAt(size_t size, size_t bit) {
  Bytes bytes(size, 0);
  bytes[bit / 8] = static_cast<uint8_t>(0x80u >> bit % 8);
  return bytes;
}

const ReverseBitsCase kReverseBitsCases[] = {
    {{}, 0, 0, {}},
    {{0x01}, 0, 8, {0x80}},
    {{0xF0}, 0, 8, {0x0F}},
    {{0x12, 0x34}, 4, 8, {0x1C, 0x44}},
    {{0x12, 0x34}, 0, 16, {0x2C, 0x48}},
    {{0xC0}, 0, 3, {0x60}},
    {{0xB4}, 1, 6, {0xAC}},
    {{0x12, 0x35}, 14, 2, {0x12, 0x36}},
    {{0x12, 0x34}, 3, 1, {0x12, 0x34}},
    {{0x12, 0x34}, 5, 0, {0x12, 0x34}},
    // Longer ranges: once from bit 3, with set bits around the range that
    // must stay, and twice from bit 0.
    {{0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0x1F}, 3, 72, {0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBF}},
    {OneBitAt(17, 0), 0, 136, OneBitAt(17, 135)},
    {OneBitAt(17, 70), 1, 134, OneBitAt(17, 65)},
};

TEST(ReverseBitsKernel, GivesTheKnownAnswers) {
  for (const ReverseBitsCase& test : kReverseBitsCases) {
    for (const auto& variant : kReverseBitsVariants) {
      Bytes bytes = test.before;
      variant.function(bytes.data(), test.firstBit, test.count);
      EXPECT_EQ(Hex(bytes), Hex(test.after))
          << variant.name << " ReverseBits from bit " << test.firstBit << ", " << test.count
          << " bits of " << Hex(test.before);
    }
  }
}

// `count` bits from bit `firstBit` of `before`.
AssertionResult AgreeOnBitRange(const Bytes& before, uint32_t firstBit, uint32_t count) {
  return AgreeWithReference(
      kReverseBitsVariants, before, firstBit, count,
      [&](const auto& variant, uint8_t* buffer) { variant.function(buffer, firstBit, count); });
}

// Every bit range of 13 bytes, from each alignment of those bytes.
TEST(ReverseBitsKernel, MatchesTheReferenceOnEveryBitRangeOfThirteenBytes) {
  constexpr uint32_t kBits = 13 * 8;
  Random random(kSeed);
  const Bytes before = RandomBytes(random, kMargin + 3 + 13 + kMargin);
  for (uint32_t alignment = 0; alignment < 4; ++alignment) {
    const uint32_t base = 8 * (kMargin + alignment);
    for (uint32_t firstBit = 0; firstBit <= kBits; ++firstBit) {
      for (uint32_t count = 0; firstBit + count <= kBits; ++count) {
        ASSERT_TRUE(AgreeOnBitRange(before, base + firstBit, count))
            << count << " bits from bit " << firstBit << " of bytes at alignment " << alignment;
      }
    }
  }
}

TEST(ReverseBitsKernel, MatchesTheReferenceOnLongRandomRanges) {
  Random random(kSeed);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    const size_t bytes = Uniform(random, 1, kLongSpan);
    const auto firstBit = static_cast<uint32_t>(8 * kMargin + Uniform(random, 0, 63));
    const auto count = static_cast<uint32_t>(Uniform(random, 0, 8 * bytes));
    const Bytes before = RandomBytes(random, kMargin + 8 + bytes + kMargin);
    ASSERT_TRUE(AgreeOnBitRange(before, firstBit, count)) << count << " bits from bit " << firstBit;
  }
}

// The range's first bit lies in the page's first byte, or its last bit in
// the page's last byte.
TEST(ReverseBitsKernel, TouchesNoByteBeyondEitherEndOfItsRange) {
  const FencedPage page;
  for (const auto& variant : kReverseBitsVariants) {
    for (uint32_t firstBit = 0; firstBit < 8; ++firstBit) {
      for (uint32_t count = 1; firstBit + count <= 8 * kShortSpan; ++count) {
        const uint32_t bytesTouched = (firstBit + count + 7) / 8;
        variant.function(page.Start(), firstBit, count);
        variant.function(page.End() - bytesTouched, firstBit, count);
      }
    }
  }
}

// Runs long enough for the vector versions' steps: up to three 32-byte steps
// from each end, and every size of middle they leave.
constexpr size_t kLongestStepRun = 200;

// Each range that starts `lead` bits into its first byte and stops `trail`
// bits before the end of its last, over `bytes` bytes; those that fit.
template <typename Check>
void ForEveryLeadAndTrail(size_t bytes, Check check) {
  for (uint32_t lead = 0; lead < 8; ++lead) {
    for (uint32_t trail = 0; lead + trail < 8 * bytes && trail < 8; ++trail) {
      check(lead, static_cast<uint32_t>(8 * bytes - lead - trail));
    }
  }
}

// The versions reverse whole bytes and read each output byte from a window
// that the range's lead and trail place: every lead with every trail gives
// each window and each shift, with every number of steps.
TEST(ReverseBitsKernel, MatchesTheReferenceForEveryLeadAndTrailOverRunsOfManySteps) {
  Random random(kSeed);
  const Bytes before = RandomBytes(random, kMargin + kLongestStepRun + kMargin);
  for (size_t bytes = 1; bytes <= kLongestStepRun; ++bytes) {
    ForEveryLeadAndTrail(bytes, [&](uint32_t lead, uint32_t count) {
      ASSERT_TRUE(AgreeOnBitRange(before, 8 * kMargin + lead, count))
          << count << " bits from bit " << lead << " of " << bytes << " bytes";
    });
  }
}

// A window reaches one byte beyond the step's vector; at the run's ends that
// byte lies outside, and must not be read.
TEST(ReverseBitsKernel, TouchesNoByteBeyondEitherEndOfARunOfManySteps) {
  const FencedPage page;
  for (const auto& variant : kReverseBitsVariants) {
    for (size_t bytes = 1; bytes <= kLongestStepRun; ++bytes) {
      ForEveryLeadAndTrail(bytes, [&](uint32_t lead, uint32_t count) {
        variant.function(page.Start(), lead, count);
        variant.function(page.End() - bytes, lead, count);
      });
    }
  }
}

// ---- FirstDifference

struct FirstDifferenceCase {
  Bytes a;
  Bytes b;
  size_t count;
  int32_t difference;
};

const FirstDifferenceCase kFirstDifferenceCases[] = {
    {{}, {}, 0, 0},
    {{1, 2, 3}, {1, 2, 3}, 3, 0},
    {{1, 2, 3}, {1, 2, 4}, 3, -1},
    {{1, 2, 3}, {1, 2, 4}, 2, 0},
    // Bytes count from 0 to 255, never as signed values.
    {{0x80}, {0x00}, 1, 128},
    {{0x00}, {0x80}, 1, -128},
    {{0xFF}, {0x00}, 1, 255},
    {{0x00}, {0xFF}, 1, -255},
    // Within a word, the first difference in memory order decides, though
    // the word read as a little-endian number says otherwise.
    {{0x01, 0xFF, 0, 0}, {0x02, 0x00, 0, 0}, 4, -1},
    {{1, 2, 3, 4, 5, 0x90, 7, 8}, {1, 2, 3, 4, 5, 0x10, 0, 0}, 8, 128},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 10}, 9, -1},
};

TEST(FirstDifferenceKernel, GivesTheKnownAnswers) {
  for (const FirstDifferenceCase& test : kFirstDifferenceCases) {
    for (const auto& variant : kFirstDifferenceVariants) {
      EXPECT_EQ(variant.function(test.a.data(), test.b.data(), test.count), test.difference)
          << variant.name << " FirstDifference of " << Hex(test.a) << " and " << Hex(test.b)
          << " over " << test.count << " bytes";
    }
  }
}

AssertionResult AgreeOnComparison(const uint8_t* a, const uint8_t* b, size_t count) {
  return ResultsAgree(kFirstDifferenceVariants,
                      [&](const auto& variant) { return variant.function(a, b, count); });
}

// Two runs equal but for `first` in one and `second` in the other at
// `place`, then a difference of the other sign that must not count. Each run
// starts its own number of bytes into a buffer of its own, after bytes that
// differ between the two.
class DifferingRuns {
 public:
  DifferingRuns(const Bytes& common, size_t place, uint8_t first, uint8_t second, size_t aStart,
                size_t bStart)
      : a_(Placed(common, aStart, 0x00)),
        b_(Placed(common, bStart, 0xFF)),
        aStart_(aStart),
        bStart_(bStart) {
    Mark(place, first, second);
    if (place + 3 < common.size()) Mark(place + 3, second, first);
  }

  const uint8_t* a() const { return a_.data() + aStart_; }
  const uint8_t* b() const { return b_.data() + bStart_; }

 private:
  static Bytes Placed(const Bytes& run, size_t start, uint8_t before) {
    Bytes buffer(start, before);
    buffer.insert(buffer.end(), run.begin(), run.end());
    return buffer;
  }

  void Mark(size_t place, uint8_t inA, uint8_t inB) {
    a_[aStart_ + place] = inA;
    b_[bStart_ + place] = inB;
  }

  Bytes a_;
  Bytes b_;
  size_t aStart_;
  size_t bStart_;
};

// Every count up to kShortSpan at every alignment of each side, with the
// first difference at every place in the run or just past it.
TEST(FirstDifferenceKernel, MatchesTheReferenceOnEveryShortRun) {
  const std::pair<uint8_t, uint8_t> kDifferentBytes[] = {
      {0x01, 0x02}, {0x80, 0x00}, {0x00, 0xFF}, {0xFF, 0x7F}};
  Random random(kSeed);
  const Bytes common = RandomBytes(random, kShortSpan + 4);
  for (size_t count = 0; count <= kShortSpan; ++count) {
    for (size_t place = 0; place <= count; ++place) {
      for (const auto& [first, second] : kDifferentBytes) {
        for (size_t aStart = 0; aStart < 4; ++aStart) {
          for (size_t bStart = 0; bStart < 4; ++bStart) {
            const DifferingRuns runs(common, place, first, second, aStart, bStart);
            ASSERT_TRUE(AgreeOnComparison(runs.a(), runs.b(), count))
                << count << " bytes, differing at " << place << ", starts " << aStart << " and "
                << bStart;
          }
        }
      }
    }
  }
}

// Every count across the vector widths with the first difference at every
// place in the run or just past it, on sides that start out of step.
TEST(FirstDifferenceKernel, MatchesTheReferenceOnEveryRunAcrossTheVectorWidths) {
  const std::pair<uint8_t, uint8_t> kDifferentBytes[] = {{0x80, 0x7F}, {0x00, 0xFF}};
  Random random(kSeed);
  const Bytes common = RandomBytes(random, kVectorSpan + 4);
  for (size_t count = 0; count <= kVectorSpan; ++count) {
    for (size_t place = 0; place <= count; ++place) {
      for (const auto& [first, second] : kDifferentBytes) {
        const DifferingRuns runs(common, place, first, second, 1, 6);
        ASSERT_TRUE(AgreeOnComparison(runs.a(), runs.b(), count))
            << count << " bytes, differing at " << place;
      }
    }
  }
}

TEST(FirstDifferenceKernel, MatchesTheReferenceOnLongRandomRuns) {
  Random random(kSeed);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    const size_t count = Uniform(random, 0, kLongSpan);
    const size_t place = Uniform(random, 0, count);
    const Bytes common = RandomBytes(random, count + 4);
    const auto first = static_cast<uint8_t>(random());
    const size_t aStart = Uniform(random, 0, 7);
    const size_t bStart = Uniform(random, 0, 7);
    const DifferingRuns runs(common, place, first, static_cast<uint8_t>(first ^ 0x81), aStart,
                             bStart);
    ASSERT_TRUE(AgreeOnComparison(runs.a(), runs.b(), count))
        << count << " bytes, differing at " << place << ", starts " << aStart << " and " << bStart;
  }
}

// Equal runs, so that every version reads each of them to its last byte.
TEST(FirstDifferenceKernel, ReadsNoByteBeyondEitherRun) {
  const FencedPage page;
  Random random(kSeed);
  for (const auto& variant : kFirstDifferenceVariants) {
    for (size_t count = 0; count <= kVectorSpan; ++count) {
      const Bytes run = RandomBytes(random, count);
      EXPECT_EQ(variant.function(page.AtStart(run), page.AtEnd(run), count), 0);
      EXPECT_EQ(variant.function(page.AtEnd(run), page.AtStart(run), count), 0);
    }
  }
}

// ---- FindFirst

struct FindCase {
  Bytes range;
  Bytes pattern;
  ptrdiff_t index;
};

const FindCase kFindCases[] = {
    {Text("abc"), Text("abc"), 0},
    {Text("aab"), Text("b"), 2},
    {Text("abcabd"), Text("abd"), 3},
    // Overlapping candidates: the first is taken, and a failed partial match
    // does not skip the one that starts inside it.
    {Text("AAAA"), Text("AA"), 0},
    {Text("xAAAB"), Text("AAB"), 2},
    {Text("ABABAC"), Text("ABAC"), 2},
    {Text("ABABABC"), Text("ABABC"), 2},
    // A match must lie wholly inside the range.
    {Text("abc"), Text("abcd"), kernels::kNoMatch},
    {Text("xxab"), Text("abc"), kernels::kNoMatch},
    {Text("ab"), Text("ba"), kernels::kNoMatch},
    {{}, Text("a"), kernels::kNoMatch},
    // Bytes with the top bit set, and zero bytes, are bytes like any other.
    {{0x80, 0xFF, 0x00, 0xFF}, {0xFF, 0x00}, 1},
    {{0x7F, 0xFE, 0xFF}, {0xFF}, 2},
    {{0x00, 0x00, 0x01}, {0x00, 0x01}, 1},
};

// The bytes in hex, or the first few of a long run and its length.
std::string Described(const Bytes& bytes) {
  constexpr size_t kShown = 16;
  if (bytes.size() <= kShown) return Hex(bytes);
  return std::to_string(bytes.size()) + " bytes from " + Hex(std::span(bytes).first(kShown));
}

void ExpectTheKnownAnswers(std::span<const FindCase> cases) {
  for (const FindCase& test : cases) {
    for (const auto& variant : kFindFirstVariants) {
      EXPECT_EQ(variant.function(test.range.data(), test.range.size(), test.pattern.data(),
                                 test.pattern.size()),
                test.index)
          << variant.name << " FindFirst of " << Described(test.pattern) << " in "
          << Described(test.range);
    }
  }
}

TEST(FindFirstKernel, GivesTheKnownAnswers) { ExpectTheKnownAnswers(kFindCases); }

AssertionResult AgreeOnSearch(const uint8_t* range, size_t rangeLength, const Bytes& pattern) {
  return ResultsAgree(kFindFirstVariants, [&](const auto& variant) {
    return variant.function(range, rangeLength, pattern.data(), pattern.size());
  });
}

// Every pattern of 1 to 5 bytes of "AB", in every range within kShortSpan
// random bytes of "AB".
TEST(FindFirstKernel, MatchesTheReferenceOnEveryShortSearch) {
  Random random(kSeed);
  const Bytes text = RandomBytesOf(random, kShortSpan, "AB");
  for (size_t patternLength = 1; patternLength <= 5; ++patternLength) {
    for (uint32_t letters = 0; letters < 1u << patternLength; ++letters) {
      Bytes pattern(patternLength);
      for (size_t i = 0; i < patternLength; ++i) pattern[i] = (letters >> i & 1) ? 'B' : 'A';
      for (size_t start = 0; start <= kShortSpan; ++start) {
        for (size_t length = 0; start + length <= kShortSpan; ++length) {
          ASSERT_TRUE(AgreeOnSearch(text.data() + start, length, pattern))
              << "pattern " << Hex(pattern) << " in " << length << " bytes from byte " << start;
        }
      }
    }
  }
}

// Patterns cut from the text itself, so that most are found, some with their
// last byte changed, so that most are near misses.
TEST(FindFirstKernel, MatchesTheReferenceOnLongRandomSearches) {
  Random random(kSeed);
  const Bytes text = RandomBytesOf(random, kLongSpan, "ABC");
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    const size_t start = Uniform(random, 0, kLongSpan);
    const size_t length = Uniform(random, 0, kLongSpan - start);
    const size_t patternLength = Uniform(random, 1, 12);
    const size_t cut = Uniform(random, 0, kLongSpan - patternLength);
    Bytes pattern(text.begin() + cut, text.begin() + cut + patternLength);
    if (random() % 2) pattern.back() = 'D';
    ASSERT_TRUE(AgreeOnSearch(text.data() + start, length, pattern))
        << "pattern " << Hex(pattern) << " in " << length << " bytes from byte " << start;
  }
}

// No match, and every candidate a partial one up to the last, so that each
// version reads the range to its end.
TEST(FindFirstKernel, ReadsNoByteBeyondTheRangeOrThePattern) {
  const FencedPage page;
  for (const auto& variant : kFindFirstVariants) {
    for (size_t rangeLength = 0; rangeLength <= kShortSpan; ++rangeLength) {
      for (size_t patternLength = 1; patternLength <= 8; ++patternLength) {
        const Bytes range(rangeLength, 'A');
        Bytes pattern(patternLength, 'A');
        pattern.back() = 'B';
        EXPECT_EQ(
            variant.function(page.AtEnd(range), rangeLength, page.AtStart(pattern), patternLength),
            kernels::kNoMatch);
        EXPECT_EQ(
            variant.function(page.AtStart(range), rangeLength, page.AtEnd(pattern), patternLength),
            kernels::kNoMatch);
      }
    }
  }
}

// `times` copies of `unit`, one after another.
Bytes Repeated(const Bytes& unit, size_t times) {
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// `count` 'A's with a 'B' after the first `before`.
Bytes AsAroundB(size_t count, size_t before) {
  Bytes bytes(count, 'A');
  bytes[before] = 'B';
  return bytes;
}

const Bytes kAAB = Text("AAB");
const Bytes kForty = Text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
// Ten times AAB and AA: it repeats with period 3.
const Bytes kPeriodThree = Joined({Repeated(kAAB, 10), Text("AA")});

// Searches that defeat a filter on the pattern's first and last bytes, so
// that the vector versions go over to Two-Way; patterns longer than a
// vector, up to very long ones; and searches that take Two-Way's shifts by
// the period, which remember what matched.
const FindCase kAdversarialFindCases[] = {
    // Every position passes the filter and fails in the middle.
    {Bytes(4000, 'A'), AsAroundB(64, 31), kernels::kNoMatch},
    {AsAroundB(3200, 3000), AsAroundB(64, 31), 2969},
    {AsAroundB(10000, 7000), AsAroundB(4096, 2047), 4953},
    // The match ends where the range does, well after the switch.
    {Joined({Bytes(5000, 'A'), Text("B"), Bytes(11, 'A')}), AsAroundB(32, 20), 4980},
    // Text that repeats the pattern's period but for a byte in every 30.
    {Joined({Repeated(Joined({Repeated(kAAB, 9), Text("AAC")}), 100), kPeriodThree}), kPeriodThree,
     3000},
    // Period 40, longer than a vector, broken every 121 bytes.
    {Joined({Repeated(Joined({Repeated(kForty, 3), Text("!")}), 20), Repeated(kForty, 4)}),
     Joined({Repeated(kForty, 3), Bytes(kForty.begin(), kForty.begin() + 10)}), 2420},
    // The right part matches and the left does not; after the shift by the
    // period only the pattern's last period is compared, and matches, or
    // does not and all is compared again after the next shift.
    {Joined({Text("CAB"), Repeated(kAAB, 20)}), kPeriodThree, 3},
    {Joined({Text("CAB"), Repeated(kAAB, 9), Text("AAC"), Repeated(kAAB, 11), Text("AA")}),
     kPeriodThree, 33},
    // One byte and two, with no bytes between the first and the last.
    {Joined({Repeated(Text("xyz"), 1000), Text("!")}), Text("!"), 3000},
    {Joined({Repeated(Text("xyz"), 1000), Text("yy")}), Text("yy"), 3000},
    // The whole range.
    {Repeated(Text("AB"), 40), Repeated(Text("AB"), 40), 0},
};

TEST(FindFirstKernel, GivesTheKnownAnswersOnAdversarialSearches) {
  ExpectTheKnownAnswers(kAdversarialFindCases);
}

// Text made of one short unit over and over with a few bytes changed, and
// patterns cut from it, some changed too: the filter lets most positions
// through and their checks run long, so the vector versions go over to
// Two-Way at every point of a search, and meet periodic patterns there.
TEST(FindFirstKernel, MatchesTheReferenceOnRepetitiveText) {
  Random random(kSeed);
  for (int trial = 0; trial < kRandomTrials; ++trial) {
    const Bytes unit = RandomBytesOf(random, Uniform(random, 1, 4), "AB");
    Bytes text(Uniform(random, 0, 2048));
    for (size_t i = 0; i < text.size(); ++i) text[i] = unit[i % unit.size()];
    for (size_t changes = Uniform(random, 0, 3); changes > 0 && !text.empty(); --changes) {
      text[Uniform(random, 0, text.size() - 1)] = 'C';
    }
    Bytes pattern(Uniform(random, 1, 200));
    const size_t cut =
        text.size() >= pattern.size() ? Uniform(random, 0, text.size() - pattern.size()) : 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      pattern[i] = cut + i < text.size() ? text[cut + i] : unit[i % unit.size()];
    }
    if (random() % 2) pattern[Uniform(random, 0, pattern.size() - 1)] = 'C';
    ASSERT_TRUE(AgreeOnSearch(text.data(), text.size(), pattern))
        << "pattern of " << pattern.size() << " bytes from byte " << cut << " of " << text.size();
  }
}

// Patterns about a vector long and longer, against the page's ends: one that
// is absent and that every candidate checks to its last middle byte, and one
// found where the range ends.
TEST(FindFirstKernel, ReadsNoByteBeyondALongRangeOrPattern) {
  const FencedPage page;
  for (const auto& variant : kFindFirstVariants) {
    for (const size_t patternLength : {3, 15, 16, 17, 31, 32, 33, 34, 63, 64, 65, 66, 100, 130}) {
      const Bytes absent = AsAroundB(patternLength, patternLength - 2);
      const Bytes atEnd = AsAroundB(patternLength, patternLength - 1);
      for (size_t rangeLength = patternLength; rangeLength <= patternLength + 70; ++rangeLength) {
        const Bytes range(rangeLength, 'A');
        const Bytes endingInB = AsAroundB(rangeLength, rangeLength - 1);
        const auto searchFor = [&](const Bytes& text, const Bytes& pattern, bool textAtEnd) {
          const uint8_t* at = textAtEnd ? page.AtEnd(text) : page.AtStart(text);
          const uint8_t* patternAt = textAtEnd ? page.AtStart(pattern) : page.AtEnd(pattern);
          return variant.function(at, text.size(), patternAt, pattern.size());
        };
        for (const bool textAtEnd : {true, false}) {
          EXPECT_EQ(searchFor(range, absent, textAtEnd), kernels::kNoMatch) << variant.name;
          EXPECT_EQ(searchFor(endingInB, atEnd, textAtEnd),
                    static_cast<ptrdiff_t>(rangeLength - patternLength))
              << variant.name;
        }
      }
    }
  }
}

// ---- Decimal text

constexpr uint64_t kUInt64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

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
    for (const auto& variant : kFormatUInt64Variants) {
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
        ResultsAgree(kFormatUInt64Variants,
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

// ---- Double conversions

constexpr double kTwoTo53 = 9007199254740992.0;
constexpr double kTwoTo62 = 4611686018427387904.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kTopBit = uint64_t{1} << 63;

struct DoubleToIntegerCase {
  double value;
  int64_t signedResult;
  uint64_t unsignedResult;
};

// The unsigned result is the signed one's bit pattern wherever the value is
// negative, NaN or below 2^63.
const DoubleToIntegerCase kDoublesToIntegers[] = {
    {0.0, 0, 0},
    {-0.0, 0, 0},
    {4.9e-324, 0, 0},
    {0.999, 0, 0},
    {-0.999, 0, 0},
    {1.5, 1, 1},
    {-1.5, -1, kUInt64Max},
    {4294967296.5, 4294967296, 4294967296},
    {-4294967297.75, -4294967297, static_cast<uint64_t>(-4294967297)},
    // The Doubles next to -2^63 and 2^63 convert; those two do not.
    {9223372036854774784.0, 9223372036854774784, 9223372036854774784u},
    {-9223372036854774784.0, -9223372036854774784, static_cast<uint64_t>(-9223372036854774784)},
    {-kTwoTo63, kInt64Min, kTopBit},
    {kTwoTo63, kInt64Min, kTopBit},
    // From 2^63 to just below 2^64 only the unsigned result keeps the value.
    {kTwoTo63 + 2048, kInt64Min, kTopBit + 2048},
    {kTwoTo64 - 2048, kInt64Min, 0xFFFFFFFFFFFFF800},
    // From 2^64 up the unsigned result is 0.
    {kTwoTo64, kInt64Min, 0},
    {1e300, kInt64Min, 0},
    {kInfinity, kInt64Min, 0},
    {-1e300, kInt64Min, kTopBit},
    {-kInfinity, kInt64Min, kTopBit},
    {kNaN, kInt64Min, kTopBit},
    {-kNaN, kInt64Min, kTopBit},
};

struct IntegerToDoubleCase {
  uint64_t bits;  // as uint64_t, and as int64_t the same 64 bits
  double fromUnsigned;
  double fromSigned;
};

// Near 2^53 the Doubles are 2 apart, near 2^62 1024 apart, near 2^63 2048
// apart; halfway cases go to the even neighbour.
const IntegerToDoubleCase kIntegersToDoubles[] = {
    {0, 0.0, 0.0},
    {1, 1.0, 1.0},
    {4294967295, 4294967295.0, 4294967295.0},
    {(uint64_t{1} << 53) + 1, kTwoTo53, kTwoTo53},
    {(uint64_t{1} << 53) + 3, kTwoTo53 + 4, kTwoTo53 + 4},
    {(uint64_t{1} << 62) + 512, kTwoTo62, kTwoTo62},
    {(uint64_t{1} << 62) + 1536, kTwoTo62 + 2048, kTwoTo62 + 2048},
    {static_cast<uint64_t>(-1), kTwoTo64, -1.0},
    {static_cast<uint64_t>(-4294967296), kTwoTo64 - 4294967296.0, -4294967296.0},
    {static_cast<uint64_t>(-4294967297), kTwoTo64 - 4294967296.0, -4294967297.0},
    {static_cast<uint64_t>(-((int64_t{1} << 53) + 3)), kTwoTo64 - kTwoTo53, -(kTwoTo53 + 4)},
    {static_cast<uint64_t>(-((int64_t{1} << 62) + 512)), kTwoTo64 - kTwoTo62, -kTwoTo62},
    {static_cast<uint64_t>(-((int64_t{1} << 62) + 513)), kTwoTo64 - kTwoTo62, -(kTwoTo62 + 1024)},
    {static_cast<uint64_t>(kInt64Max), kTwoTo63, kTwoTo63},
    {kTopBit, kTwoTo63, -kTwoTo63},
    {kTopBit + 1024, kTwoTo63, -kTwoTo63 + 1024},
    {kTopBit + 1025, kTwoTo63 + 2048, -kTwoTo63 + 1024},
    {kTopBit + 3072, kTwoTo63 + 4096, -kTwoTo63 + 3072},
    {0xFFFFFFFFFFFFFBFF, kTwoTo64 - 2048, -1025.0},
    {0xFFFFFFFFFFFFFC00, kTwoTo64, -1024.0},
};

// Doubles are compared by their bits, so that -0.0 does not pass for 0.0.
uint64_t BitsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The conversions of every known case, made in one place so that a test can
// make them all under an unusual floating-point state.
struct KnownConversions {
  std::vector<int64_t> toInt64;
  std::vector<uint64_t> toUInt64;
  std::vector<double> fromUInt64;
  std::vector<double> fromInt64;
};

KnownConversions ConvertKnownCases() {
  KnownConversions results;
  for (const DoubleToIntegerCase& test : kDoublesToIntegers) {
    results.toInt64.push_back(kernels::DoubleToInt64(test.value));
    results.toUInt64.push_back(kernels::DoubleToUInt64(test.value));
  }
  for (const IntegerToDoubleCase& test : kIntegersToDoubles) {
    results.fromUInt64.push_back(kernels::UInt64ToDouble(test.bits));
    results.fromInt64.push_back(kernels::Int64ToDouble(static_cast<int64_t>(test.bits)));
  }
  return results;
}

void ExpectTheKnownConversions(const KnownConversions& results) {
  for (size_t i = 0; i < std::size(kDoublesToIntegers); ++i) {
    const DoubleToIntegerCase& test = kDoublesToIntegers[i];
    EXPECT_EQ(results.toInt64[i], test.signedResult) << "DoubleToInt64(" << test.value << ")";
    EXPECT_EQ(results.toUInt64[i], test.unsignedResult) << "DoubleToUInt64(" << test.value << ")";
  }
  for (size_t i = 0; i < std::size(kIntegersToDoubles); ++i) {
    const IntegerToDoubleCase& test = kIntegersToDoubles[i];
    EXPECT_EQ(BitsOf(results.fromUInt64[i]), BitsOf(test.fromUnsigned))
        << "UInt64ToDouble(" << test.bits << ") gives " << results.fromUInt64[i];
    EXPECT_EQ(BitsOf(results.fromInt64[i]), BitsOf(test.fromSigned))
        << "Int64ToDouble(" << static_cast<int64_t>(test.bits) << ") gives "
        << results.fromInt64[i];
  }
}

TEST(DoubleConversionKernels, GiveTheKnownAnswers) {
  ExpectTheKnownConversions(ConvertKnownCases());
}

// Sets the x87 control word while it lives, then puts the old one back. The
// memory clobbers keep the calls made meanwhile from moving out of its reach.
class X87ControlWord {
 public:
  explicit X87ControlWord(uint16_t word) {
    asm volatile("fnstcw %0" : "=m"(saved_) : : "memory");
    asm volatile("fldcw %0" : : "m"(word) : "memory");
  }
  ~X87ControlWord() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
  X87ControlWord(const X87ControlWord&) = delete;
  X87ControlWord& operator=(const X87ControlWord&) = delete;

 private:
  uint16_t saved_;
};

// Every exception masked, 24-bit precision, rounding toward zero: the state
// some other code may leave the x87 unit in. The conversions round in SSE2
// arithmetic, so their results must not change.
constexpr uint16_t kX87SingleTowardZero = 0x0C7F;

TEST(DoubleConversionKernels, GiveTheKnownAnswersWhateverTheX87State) {
  KnownConversions results;
  {
    const X87ControlWord state(kX87SingleTowardZero);
    results = ConvertKnownCases();
  }
  ExpectTheKnownConversions(results);
}

// The Double nearest `magnitude`, ties to even, worked out in integers: the
// top 53 significant bits, rounded on the bits below them.
double NearestDouble(uint64_t magnitude) {
  if (magnitude == 0) return 0.0;
  const int dropped = std::max(0, 64 - __builtin_clzll(magnitude) - 53);
  uint64_t kept = magnitude >> dropped;
  if (dropped > 0) {
    const uint64_t rest = magnitude & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  return std::ldexp(static_cast<double>(kept), dropped);  // kept <= 2^53 converts exactly
}

// An integer of random bit length up to `maxLength` whose bits below a
// Double's precision lie on, beside or away from the halfway point, where
// rounding goes wrong first.
uint64_t NearTie(Random& random, int maxLength) {
  const int length = static_cast<int>(Uniform(random, 1, maxLength));
  const uint64_t value = (random() | kTopBit) >> (64 - length);
  if (length <= 53) return value;
  const int dropped = length - 53;
  const uint64_t lowMask = (uint64_t{1} << dropped) - 1;
  const uint64_t half = uint64_t{1} << (dropped - 1);
  const uint64_t rests[] = {0, half - 1, half, half + 1, lowMask, value & lowMask};
  return (value & ~lowMask) | rests[Uniform(random, 0, std::size(rests) - 1)];
}

TEST(DoubleConversionKernels, IntegersBecomeTheNearestDoubleTiesToEven) {
  Random random(kSeed);
  for (int trial = 0; trial < 20 * kRandomTrials; ++trial) {
    const uint64_t value = NearTie(random, 64);
    EXPECT_EQ(BitsOf(kernels::UInt64ToDouble(value)), BitsOf(NearestDouble(value))) << value;
    const uint64_t magnitude = NearTie(random, 63);
    const auto positive = static_cast<int64_t>(magnitude);
    EXPECT_EQ(BitsOf(kernels::Int64ToDouble(positive)), BitsOf(NearestDouble(magnitude)))
        << positive;
    EXPECT_EQ(BitsOf(kernels::Int64ToDouble(-positive)), BitsOf(-NearestDouble(magnitude)))
        << -positive;
  }
}

// The integer part of a finite `value` below 2^64 in magnitude, from its
// significand and exponent.
uint64_t TruncatedMagnitude(double value) {
  int exponent;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;
  if (shift >= 0) return significand << shift;
  return -shift >= 64 ? 0 : significand >> -shift;
}

// A Double of random sign and significand with its exponent spread from far
// below 1 to the top of the 64-bit range.
double RandomDoubleBelow2To64(Random& random) {
  const uint64_t significand = (random() >> 11) | (uint64_t{1} << 52);
  const int exponent = static_cast<int>(Uniform(random, 0, 100)) - 89;  // up to 2^64 - 2048
  const double magnitude = std::ldexp(static_cast<double>(significand), exponent);
  return random() % 2 ? -magnitude : magnitude;
}

TEST(DoubleConversionKernels, DoublesAreCutTowardZero) {
  Random random(kSeed);
  for (int trial = 0; trial < 20 * kRandomTrials; ++trial) {
    const double value = RandomDoubleBelow2To64(random);
    const uint64_t magnitude = TruncatedMagnitude(value);
    if (std::fabs(value) < kTwoTo63) {
      const auto expected = static_cast<int64_t>(value < 0 ? 0 - magnitude : magnitude);
      EXPECT_EQ(kernels::DoubleToInt64(value), expected) << value;
      EXPECT_EQ(kernels::DoubleToUInt64(value), static_cast<uint64_t>(expected)) << value;
    } else if (value > 0) {
      EXPECT_EQ(kernels::DoubleToUInt64(value), magnitude) << value;
    }
  }
}

// ---- The gathers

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

using GatherBytesVersion = KernelVariant<decltype(kernels::GatherBytes)>;

void GatherInArena(const GatherBytesVersion& version, uint8_t* arena, const GatherBytesCall& call) {
  version.function(arena + call.destination, arena + call.firstGroup, call.step, call.groupBytes,
                   call.groups);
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
    ExpectTheKnownAnswers(kGatherBytesVariants, test);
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
            ASSERT_TRUE(AgreeWithModel(kGatherBytesVariants, before, call)) << call;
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
    ASSERT_TRUE(AgreeWithModel(kGatherBytesVariants, before, call)) << call;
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
          ASSERT_TRUE(FitsAndAgreesWithModel(kGatherBytesVariants, before, call)) << call;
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
    ASSERT_TRUE(FitsAndAgreesWithModel(kGatherBytesVariants, before, call)) << call;
  }
}

// The groups end at the last byte of one page and the destination at the
// last byte of another, then both start at their pages' first bytes.
TEST(GatherBytesKernel, TouchesNoByteBeyondItsGroupsOrItsDestination) {
  const FencedPages pages;
  for (const auto& version : kGatherBytesVariants) {
    for (const int64_t step : {-5, 1, 3, 4, 7, 16, 20}) {
      for (const size_t groupBytes : {1, 2, 3, 4, 8, 15, 16, 17}) {
        for (size_t groups = 1; groups <= 40; ++groups) {
          const size_t span = SpanOfGroups(step, groupBytes, groups);
          const size_t highestFirst = step < 0 ? span - groupBytes : 0;
          const size_t written = groupBytes * groups;
          version.function(pages.destination.End() - written,
                           pages.source.End() - span + highestFirst, step, groupBytes, groups);
          version.function(pages.destination.Start(), pages.source.Start() + highestFirst, step,
                           groupBytes, groups);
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

using GatherBitsVersion = KernelVariant<decltype(kernels::GatherBits)>;

void GatherInArena(const GatherBitsVersion& version, uint8_t* arena, const GatherBitsCall& call) {
  version.function(arena, call.destinationBit, arena, call.sourceBit, call.bitCount, call.skipBits,
                   call.groups);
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
    ExpectTheKnownAnswers(kGatherBitsVariants, test);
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
            ASSERT_TRUE(AgreeWithModel(kGatherBitsVariants, before, call)) << call;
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
    ASSERT_TRUE(AgreeWithModel(kGatherBitsVariants, before, call)) << call;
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
          ASSERT_TRUE(FitsAndAgreesWithModel(kGatherBitsVariants, before, call)) << call;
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
    ASSERT_TRUE(FitsAndAgreesWithModel(kGatherBitsVariants, before, call)) << call;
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
    ASSERT_TRUE(FitsAndAgreesWithModel(kGatherBitsVariants, before, call)) << call;
  }
}

// The source's last bit lies in the last byte of one page and the
// destination's in the last byte of another, then both start in their
// pages' first bytes.
TEST(GatherBitsKernel, TouchesNoByteBeyondItsBitsOrItsDestination) {
  const FencedPages pages;
  const std::pair<uint32_t, uint32_t> kShapes[] = {{4, 4}, {1, 7}, {8, 8}, {3, 5}, {5, 0}, {30, 2}};
  for (const auto& version : kGatherBitsVariants) {
    for (const auto& [bitCount, skipBits] : kShapes) {
      for (const uint32_t groups : {1u, 7u, 50u, 63u, 64u, 65u, 200u}) {
        for (uint32_t phase = 0; phase < 8; ++phase) {
          const uint64_t readBits = SpanOfBitGroups(bitCount, skipBits, groups);
          const uint64_t writtenBits = uint64_t{bitCount} * groups;
          const uint32_t otherPhase = 7 - phase;
          version.function(pages.destination.End() - BytesHolding(phase, writtenBits), phase,
                           pages.source.End() - BytesHolding(otherPhase, readBits), otherPhase,
                           bitCount, skipBits, groups);
          version.function(pages.destination.Start(), otherPhase, pages.source.Start(), phase,
                           bitCount, skipBits, groups);
        }
      }
    }
  }
}

}  // namespace
