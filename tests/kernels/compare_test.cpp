// Every row of FirstDifference's table held to the plain one.
#include "kernels/compare/compare.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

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
    for (const auto& variant : kernels::Runnable(kernels::kFirstDifferenceVersions)) {
      EXPECT_EQ(variant.function(test.a.data(), test.b.data(), test.count), test.difference)
          << variant.name << " FirstDifference of " << Hex(test.a) << " and " << Hex(test.b)
          << " over " << test.count << " bytes";
    }
  }
}

AssertionResult AgreeOnComparison(const uint8_t* a, const uint8_t* b, size_t count) {
  return ResultsAgree(kernels::Runnable(kernels::kFirstDifferenceVersions),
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
  for (const auto& variant : kernels::Runnable(kernels::kFirstDifferenceVersions)) {
    for (size_t count = 0; count <= kVectorSpan; ++count) {
      const Bytes run = RandomBytes(random, count);
      EXPECT_EQ(variant.function(page.AtStart(run), page.AtEnd(run), count), 0);
      EXPECT_EQ(variant.function(page.AtEnd(run), page.AtStart(run), count), 0);
    }
  }
}

}  // namespace
