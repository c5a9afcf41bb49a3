// What the tests of the byte and bit kernels share. They call the kernels
// directly, with no host in between, a file for each family.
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
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <initializer_list>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kernel_tests {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kUInt64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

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

using Random = std::mt19937_64;

inline size_t Uniform(Random& random, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(random);
}

inline Bytes RandomBytes(Random& random, size_t size) {
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Random bytes drawn from `alphabet` alone, so that searches meet many
// partial matches.
inline Bytes RandomBytesOf(Random& random, size_t size, std::string_view alphabet) {
  Bytes bytes(size);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(alphabet[Uniform(random, 0, alphabet.size() - 1)]);
  }
  return bytes;
}

inline Bytes Counting(uint8_t from, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

inline Bytes Repeated(const Bytes& unit, size_t times) {
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

inline Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[4];
    snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

inline std::string Hex(uint8_t byte) { return Hex(std::span(&byte, 1)); }

inline AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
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
inline AssertionResult ChangedOnlyWithin(const Bytes& before, const Bytes& after, uint64_t firstBit,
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
inline AssertionResult AgreeWithReference(const Versions& versions, const Bytes& before,
                                          uint64_t firstBit, uint64_t bitCount, Apply apply) {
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
inline AssertionResult ResultsAgree(const Versions& versions, Call call) {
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

// Readable and writable pages, one unless told more, between two that fault
// on any access, so that a kernel that touches one byte beyond either end of
// its range stops the test program there.
class FencedPage {
 public:
  explicit FencedPage(size_t readablePages = 1)
      : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), readablePages_(readablePages) {
    mapping_ = mmap(nullptr, MappedSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED ||
        mprotect(Start(), readablePages_ * size_, PROT_READ | PROT_WRITE) != 0) {
      perror("mapping a fenced page");
      abort();
    }
  }
  ~FencedPage() { munmap(mapping_, MappedSize()); }
  FencedPage(const FencedPage&) = delete;
  FencedPage& operator=(const FencedPage&) = delete;

  uint8_t* Start() const { return static_cast<uint8_t*>(mapping_) + size_; }
  uint8_t* End() const { return Start() + readablePages_ * size_; }

  // Where the first readable page ends and the next begins.
  uint8_t* SecondPage() const { return Start() + size_; }

  // Makes the readable pages after the first fault on any access, so that
  // the first has its guard right after it, or readable and writable again.
  void GuardAfterTheFirst(bool guarded) const {
    if (mprotect(SecondPage(), (readablePages_ - 1) * size_,
                 guarded ? PROT_NONE : PROT_READ | PROT_WRITE) != 0) {
      perror("guarding the pages after the first");
      abort();
    }
  }

  // Copies of `bytes` against the first or the last readable byte.
  uint8_t* AtStart(const Bytes& bytes) const { return CopyTo(Start(), bytes); }
  uint8_t* AtEnd(const Bytes& bytes) const { return CopyTo(End() - bytes.size(), bytes); }

 private:
  static uint8_t* CopyTo(uint8_t* at, const Bytes& bytes) {
    if (!bytes.empty()) memcpy(at, bytes.data(), bytes.size());
    return at;
  }

  size_t MappedSize() const { return (readablePages_ + 2) * size_; }

  size_t size_;
  size_t readablePages_;
  void* mapping_;
};
}  // namespace kernel_tests
