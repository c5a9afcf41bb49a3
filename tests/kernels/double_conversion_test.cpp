// The Double conversions against known answers, whatever the x87 state.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kernels/double_conversion.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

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
    // Around 2^31 and 2^32, where the cut's halves meet, and where the low
    // half is 2^31 or more.
    {2147483647.75, 2147483647, 2147483647},
    {2147483648.0, 2147483648, 2147483648},
    {-2147483648.5, -2147483648, static_cast<uint64_t>(-2147483648)},
    {-2147483649.0, -2147483649, static_cast<uint64_t>(-2147483649)},
    {4294967295.5, 4294967295, 4294967295},
    {6442450943.5, 6442450943, 6442450943},
    {-6442450944.25, -6442450944, static_cast<uint64_t>(-6442450944)},
    {4503599627370495.5, 4503599627370495, 4503599627370495},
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

}  // namespace
