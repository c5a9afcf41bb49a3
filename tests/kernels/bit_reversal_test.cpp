// Every row of ReverseBits's table held to the plain one.
#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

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
    for (const auto& variant : kernels::Runnable(kernels::kReverseBitsVersions)) {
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
      kernels::Runnable(kernels::kReverseBitsVersions), before, firstBit, count,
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
  for (const auto& variant : kernels::Runnable(kernels::kReverseBitsVersions)) {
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
  for (const auto& variant : kernels::Runnable(kernels::kReverseBitsVersions)) {
    for (size_t bytes = 1; bytes <= kLongestStepRun; ++bytes) {
      ForEveryLeadAndTrail(bytes, [&](uint32_t lead, uint32_t count) {
        variant.function(page.Start(), lead, count);
        variant.function(page.End() - bytes, lead, count);
      });
    }
  }
}

}  // namespace
