// Every row of FindFirst's table held to the plain one, on ordinary and on
// adversarial searches.
#include <string>

#include "kernels/find/find.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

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
    for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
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
  return ResultsAgree(kernels::Runnable(kernels::kFindFirstVersions), [&](const auto& variant) {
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
  for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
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
  for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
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

// A search may be given a range longer than the memory behind it, as an
// open-ended block's is: it must then read no page that a scan trying one
// position after another, up to its first match, would leave untouched.

// The text before a first match, and the pattern.
struct SearchBeforeAGuard {
  Bytes before;
  Bytes pattern;
};

// Shapes that take each version's paths up to the match: random text, which
// the filter passes over a vector at a time; text in which every position
// starts a candidate; and text on which the vector versions go over to
// Two-Way long before the match.
std::vector<SearchBeforeAGuard> SearchesBeforeAGuard() {
  Random random(kSeed);
  std::vector<SearchBeforeAGuard> searches;
  for (const size_t patternLength : {1, 2, 3, 8, 16, 17, 32, 33, 64, 65, 200}) {
    for (const size_t beforeLength : {0, 37, 1500}) {
      const Bytes pattern = RandomBytesOf(random, patternLength, "ABCDEFGH");
      Bytes before = RandomBytesOf(random, beforeLength, "ABCDEFGH");
      // Ruling out an earlier match: no 'Z' lies in the text before it.
      if (patternLength > 1) before.insert(before.end(), pattern.begin(), pattern.end() - 1);
      searches.push_back({before, Joined({Text("Z"), pattern})});
    }
  }
  for (const size_t patternLength : {1, 2, 4, 31, 32, 33, 64, 100}) {
    searches.push_back({Bytes(1000, 'A'), AsAroundB(patternLength, patternLength - 1)});
  }
  searches.push_back({Bytes(2000, 'A'), AsAroundB(64, 31)});
  searches.push_back({Bytes(3000, 'A'), AsAroundB(200, 100)});
  return searches;
}

// The first match ends 0 to 64 bytes before the guard page, and the range
// runs on across it.
TEST(FindFirstKernel, ReadsNoPageBeyondTheFirstMatch) {
  const FencedPage page;
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (const SearchBeforeAGuard& search : SearchesBeforeAGuard()) {
    for (size_t distance = 0; distance <= 64; ++distance) {
      const Bytes text = Joined({search.before, search.pattern, Bytes(distance, 'Z')});
      const uint8_t* const at = page.AtEnd(text);
      for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
        EXPECT_EQ(variant.function(at, text.size() + 3 * pageSize, search.pattern.data(),
                                   search.pattern.size()),
                  static_cast<ptrdiff_t>(search.before.size()))
            << variant.name << " FindFirst of " << Described(search.pattern) << " after "
            << search.before.size() << " bytes, " << distance << " bytes before the guard";
      }
    }
  }
}

// The range ends a few bytes past the page, so that every position whose
// pattern runs past the page could still match; but each of them fails
// before the page's end, where the scan stops.
TEST(FindFirstKernel, RulesOutPatternsThatRunPastThePageWithinIt) {
  const FencedPage page;
  for (const size_t patternLength : {2, 3, 17, 33, 64, 100, 300}) {
    for (const size_t bAt : {size_t{0}, size_t{1}, patternLength / 2, patternLength - 2}) {
      const Bytes pattern = AsAroundB(patternLength, bAt);
      for (const size_t textLength : {patternLength - 1, patternLength + 40, size_t{2000}}) {
        const uint8_t* const at = page.AtEnd(Bytes(textLength, 'A'));
        for (size_t past = 1; past < patternLength - bAt; ++past) {
          for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
            EXPECT_EQ(variant.function(at, textLength + past, pattern.data(), pattern.size()),
                      kernels::kNoMatch)
                << variant.name << " FindFirst of " << Described(pattern) << " in " << textLength
                << " 'A's and " << past << " bytes past the page";
          }
        }
      }
    }
  }
}

// The range ends a few bytes onto the next page, and the only match runs
// onto it: the scan reads that page, and so may every version.
TEST(FindFirstKernel, FindsAMatchThatRunsOntoTheNextPageWhereTheRangeEnds) {
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  Bytes memory(3 * pageSize, 'A');
  // A page boundary more than a page into the memory, and more than a page before its end.
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory.data());
  uint8_t* const boundary = memory.data() + (((start + 2 * pageSize) & ~(pageSize - 1)) - start);
  for (const size_t patternLength : {2, 17, 64, 300}) {
    const Bytes pattern = AsAroundB(patternLength, patternLength - 1);
    for (size_t onNextPage = 1; onNextPage < patternLength; onNextPage += 7) {
      const size_t before = 1000;
      uint8_t* const b = boundary + onNextPage - 1;
      *b = 'B';
      for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
        EXPECT_EQ(variant.function(boundary - before, before + onNextPage, pattern.data(),
                                   pattern.size()),
                  static_cast<ptrdiff_t>(before + onNextPage - patternLength))
            << variant.name << " FindFirst of " << Described(pattern) << ", " << onNextPage
            << " bytes of it on the next page";
      }
      *b = 'A';
    }
  }
}

// `period` bytes of "AB" that are no repetition of a shorter unit, so that
// the pattern made of them repeats with that period and no shorter one.
Bytes PrimitiveUnit(Random& random, size_t period) {
  for (;;) {
    const Bytes unit = RandomBytesOf(random, period, "AB");
    bool primitive = true;
    for (size_t shorter = 1; shorter < period && primitive; ++shorter) {
      const Bytes head(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(shorter));
      primitive = period % shorter != 0 || Repeated(head, period / shorter) != unit;
    }
    if (primitive) return unit;
  }
}

// `length` bytes of `unit` over and over, from its byte `phase` on.
Bytes Cycled(const Bytes& unit, size_t length, size_t phase) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = unit[(phase + i) % unit.size()];
  return bytes;
}

void Flip(uint8_t& letter) { letter = letter == 'A' ? 'B' : 'A'; }

// The second page of a fenced pair made to fault for as long as it lives.
class SecondPageGuarded {
 public:
  explicit SecondPageGuarded(const FencedPage& pages) : pages_(pages) {
    pages_.GuardAfterTheFirst(true);
  }
  ~SecondPageGuarded() { pages_.GuardAfterTheFirst(false); }
  SecondPageGuarded(const SecondPageGuarded&) = delete;
  SecondPageGuarded& operator=(const SecondPageGuarded&) = delete;

 private:
  const FencedPage& pages_;
};

// The text around the boundary: `unit` over and over from any phase, a few
// of its bytes changed; then every range from each of the 64 bytes before
// the boundary, held to the plain search up to the first that disagrees.
constexpr size_t kBeforeTheBoundary = 64;
constexpr int kTextTrials = 4;

AssertionResult AgreeAcrossTheBoundary(const FencedPage& pages, Random& random, const Bytes& unit,
                                       const Bytes& pattern) {
  const size_t textLength = kBeforeTheBoundary + pattern.size() + kBeforeTheBoundary;
  Bytes text = Cycled(unit, textLength, Uniform(random, 0, unit.size() - 1));
  for (size_t changes = Uniform(random, 1, 4); changes > 0; --changes) {
    Flip(text[Uniform(random, 0, textLength - 1)]);
  }
  uint8_t* const boundary = pages.SecondPage();
  memcpy(boundary - kBeforeTheBoundary, text.data(), text.size());
  const auto agree = [&](size_t before, size_t length) {
    AssertionResult agreed = AgreeOnSearch(boundary - before, length, pattern);
    if (agreed) return agreed;
    return agreed << " on pattern " << Hex(pattern) << " in " << length << " bytes from " << before
                  << " bytes before a page boundary, over text from " << kBeforeTheBoundary
                  << " bytes before it " << Hex(text);
  };
  {
    const SecondPageGuarded guarded(pages);
    for (size_t before = 1; before <= kBeforeTheBoundary; ++before) {
      if (AssertionResult agreed = agree(before, before); !agreed) return agreed;
      if (AssertionResult agreed = agree(before, Uniform(random, 0, before - 1)); !agreed) {
        return agreed;
      }
    }
  }
  for (size_t before = 1; before <= kBeforeTheBoundary; ++before) {
    for (const size_t past : {size_t{1}, pattern.size() - 1, pattern.size(),
                              Uniform(random, 1, pattern.size() + kBeforeTheBoundary)}) {
      if (AssertionResult agreed = agree(before, before + past); !agreed) return agreed;
    }
  }
  return AssertionSuccess();
}

// Patterns that repeat with a period of 1 to 8 bytes, whole or with a byte
// changed, over text that repeats the period but for a few bytes: every
// version stops its search at the page boundary in the middle of partial
// matches and of Two-Way's shifts by the period, and must go on from exactly
// where it stopped. Each range starts in the 64 bytes before the boundary
// and ends on its page, against a guard, or on the next page; the patterns
// run from shorter than those 64 bytes to longer, so that for some no
// position lies wholly before the boundary.
TEST(FindFirstKernel, MatchesTheReferenceAcrossAPageBoundary) {
  const FencedPage pages(2);
  Random random(kSeed);
  for (size_t period = 1; period <= 8; ++period) {
    const Bytes unit = PrimitiveUnit(random, period);
    for (const size_t patternLength : {size_t{1}, period, 2 * period + 1, size_t{19}, size_t{33},
                                       size_t{63}, size_t{64}, size_t{65}, size_t{100}}) {
      for (const bool changed : {false, true}) {
        Bytes pattern = Cycled(unit, patternLength, 0);
        if (changed) Flip(pattern[Uniform(random, 0, patternLength - 1)]);
        for (int textTrial = 0; textTrial < kTextTrials; ++textTrial) {
          ASSERT_TRUE(AgreeAcrossTheBoundary(pages, random, unit, pattern));
        }
      }
    }
  }
}

}  // namespace
