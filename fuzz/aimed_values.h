// Values the field members' rules turn on, drawn from fuzzer input for both
// fuzz targets. A value that crosses a rule's edge adds no code path of its
// own, so coverage cannot steer the fuzzer to it: these draw it on purpose.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <iterator>
#include <limits>
#include <string>

namespace aimed {

// The decimal edges: where a number's text gains a digit, 10^k - 1, 10^k and
// 10^k + 1 for every power of ten below 2^64; and where the formatting's
// groups of eight digits meet its 32-bit steps, the multiples of 10^8 and
// 10^16 either side of 2^32 and 2^53, and those of 10^8 whose quotient lies
// either side of 2^32.
constexpr uint64_t kDecimalMultiples[] = {
    4200000000,
    4300000000,  // 42 and 43 times 10^8, about 2^32
    9007199200000000,
    9007199300000000,  // 90071992 and 90071993 times 10^8, about 2^53
    0,
    10000000000000000,  // 0 and 10^16, about both
    429496729500000000,
    429496729600000000,  // (2^32 - 1) and 2^32 times 10^8
    429496729700000000,  // (2^32 + 1) times 10^8
};

constexpr int kPowersOfTen = 20;  // 10^0 to 10^19
constexpr size_t kDecimalEdgeCount = 3 * kPowersOfTen + std::size(kDecimalMultiples);

constexpr std::array<uint64_t, kDecimalEdgeCount> MakeDecimalEdges() {
  std::array<uint64_t, kDecimalEdgeCount> edges{};
  size_t next = 0;
  uint64_t power = 1;
  for (int k = 0; k < kPowersOfTen; ++k, power *= 10) {
    edges[next++] = power - 1;
    edges[next++] = power;
    edges[next++] = power + 1;
  }
  for (const uint64_t multiple : kDecimalMultiples) edges[next++] = multiple;
  return edges;
}

inline constexpr std::array<uint64_t, kDecimalEdgeCount> kDecimalEdges = MakeDecimalEdges();

// The character edges: the ends of the control characters, of printable
// ASCII and of signed bytes.
constexpr uint8_t kCharacterEdges[] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x81, 0xFF};

// A character edge half of the time, else any byte.
inline uint8_t Byte(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.PickValueInArray(kCharacterEdges)
                             : input.ConsumeIntegral<uint8_t>();
}

// Near the powers of two where an integer's Double changes its steps, at a
// decimal edge (or one off it), or a halfway tie between two neighbouring
// Doubles above 2^53 (and the integers on either side of it); negated half
// of the time, for signed fields.
inline uint64_t Integer(FuzzedDataProvider& input) {
  static constexpr int kPowers[] = {0, 31, 32, 52, 53, 54, 62, 63, 64};
  uint64_t value;
  // Six choices, each input byte modulo 3 choosing as the first three did:
  // the decimal edges take one of the powers of two's two.
  const int choice = input.ConsumeIntegralInRange(0, 5);
  if (choice == 0) {
    const int power = input.PickValueInArray(kPowers);
    const uint64_t base = power == 64 ? 0 : uint64_t{1} << power;  // 2^64 wraps to 0
    value = base + static_cast<uint64_t>(input.ConsumeIntegralInRange<int64_t>(-4, 4));
  } else if (choice == 3) {
    value = input.PickValueInArray(kDecimalEdges) +
            static_cast<uint64_t>(input.ConsumeIntegralInRange<int64_t>(-1, 1));
  } else {
    // A 53-bit significand above `dropped` bits that hold half a unit of its
    // last place, or a little more or less; most often 11 bits, which puts
    // the top bit at 63, where the unsigned conversions and the signed
    // range's end lie.
    const int dropped = input.ConsumeBool() ? 11 : input.ConsumeIntegralInRange(1, 10);
    constexpr uint64_t kSignificandMask = (uint64_t{1} << 53) - 1;
    static constexpr uint64_t kSignificands[] = {uint64_t{1} << 52, kSignificandMask,
                                                 (uint64_t{1} << 52) + 1, kSignificandMask - 1};
    const uint64_t significand =
        input.ConsumeBool()
            ? input.PickValueInArray(kSignificands)
            : (input.ConsumeIntegral<uint64_t>() & kSignificandMask) | uint64_t{1} << 52;
    const uint64_t half = uint64_t{1} << (dropped - 1);
    const uint64_t below[] = {half, half - 1, half + 1, 0, 2 * half - 1};
    value = (significand << dropped) + input.PickValueInArray(below);
  }
  return input.ConsumeBool() ? 0 - value : value;
}

inline double DoubleOfBits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// Doubles at, just under and just over 2^31, 2^32, 2^53, 2^63 and 2^64 (and
// halfway between integers there, where a Double can be), the Doubles of the
// integers above, -0, NaNs, infinities and subnormals; either sign.
inline double Double(FuzzedDataProvider& input) {
  static constexpr int kPowers[] = {-1, 0, 31, 32, 52, 53, 63, 64};
  static constexpr uint64_t kSpecials[] = {
      0x8000000000000000,  // -0
      0x7FF8000000000000,  // quiet NaN
      0x7FF0000000000001,  // signalling NaN
      0x7FFFFFFFFFFFFFFF,  // NaN with every payload bit
      0x7FF0000000000000,  // infinity
      0x0000000000000001,  // the smallest subnormal
      0x000FFFFFFFFFFFFF,  // the largest subnormal
      0x0010000000000000,  // the smallest normal
      0x7FEFFFFFFFFFFFFF,  // the largest finite
      0x3FEFFFFFFFFFFFFF,  // just under 1
  };
  double value;
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      value = ldexp(1.0, input.PickValueInArray(kPowers));
      static constexpr double kHalves[] = {0.0, 0.0, 0.5, -0.5, 1.5, -1.5};
      value += input.PickValueInArray(kHalves);
      for (int steps = input.ConsumeIntegralInRange(-3, 3); steps != 0;
           steps += steps < 0 ? 1 : -1) {
        value = nextafter(value, steps < 0 ? 0.0 : std::numeric_limits<double>::infinity());
      }
      break;
    }
    case 1:
      value = DoubleOfBits(input.PickValueInArray(kSpecials));
      break;
    case 2: {
      const uint64_t integer = Integer(input);
      value = input.ConsumeBool() ? static_cast<double>(integer)
                                  : static_cast<double>(static_cast<int64_t>(integer));
      break;
    }
    default:
      value = DoubleOfBits(input.ConsumeIntegral<uint64_t>());
      break;
  }
  return input.ConsumeBool() ? -value : value;
}

// Decimal text around the parse's edges: runs of up to 40 digits, the
// decimals of values at and beyond 2^63 and 2^64, with signs ("-", "--",
// "+"), leading zeros, and a run that a letter, a second "-" or a zero byte
// breaks.
inline std::string DecimalText(FuzzedDataProvider& input) {
  static const char* const kSigns[] = {"", "", "-", "--", "+", "+-", "-+", " "};
  static const char* const kNumbers[] = {
      "9223372036854775807",
      "9223372036854775808",
      "9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "18446744073709551617",
      "36893488147419103231",
      "36893488147419103232",
      "10000000000000000000",
      "99999999999999999999",
      "100000000000000000000",
      "340282366920938463463374607431768211456",  // 2^128
  };
  std::string text = input.PickValueInArray(kSigns);
  if (input.ConsumeIntegralInRange(0, 3) == 0) {
    text.append(input.ConsumeIntegralInRange<size_t>(1, 24), '0');
  }
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      for (size_t digits = input.ConsumeIntegralInRange<size_t>(0, 40); digits > 0; --digits) {
        text += static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
      }
      break;
    case 1: {
      std::string number = input.PickValueInArray(kNumbers);
      // The last few digits anything, so that values near the table's show.
      for (size_t i = number.size() - input.ConsumeIntegralInRange<size_t>(0, 4); i < number.size();
           ++i) {
        number[i] = static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
      }
      text += number;
      break;
    }
    default: {
      const uint64_t value = Integer(input);
      text +=
          input.ConsumeBool() ? std::to_string(value) : std::to_string(static_cast<int64_t>(value));
      break;
    }
  }
  // The bytes either side of the digits, and other likely ones.
  static constexpr char kBreaks[] = {'x', '-', '\0', '.', ' ', '/', ':'};
  if (input.ConsumeBool()) {
    // A break inside the run or after it, then more digits.
    const size_t at = input.ConsumeIntegralInRange<size_t>(0, text.size());
    const char breaking = input.ConsumeBool()
                              ? input.PickValueInArray(kBreaks)
                              : static_cast<char>(input.PickValueInArray(kCharacterEdges));
    std::string tail(1, breaking);
    tail += std::to_string(input.ConsumeIntegralInRange(0, 99999));
    text.insert(at, tail);
  }
  return text;
}

}  // namespace aimed
