// Searches at the search's best and at its worst, each over 1 MiB of text,
// for the kernel and the member benchmarks alike, and memmem as a FindFirst
// to time beside them.
#pragma once

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "kernels/find/find.h"

struct SearchCase {
  const char* name;
  std::vector<uint8_t> text;
  std::vector<uint8_t> pattern;
};

constexpr size_t kSearchedBytes = size_t{1} << 20;

inline std::vector<uint8_t> Letters(size_t count, char letter) {
  return std::vector<uint8_t>(count, static_cast<uint8_t>(letter));
}

// `count` 'A's around one 'B' after the first `before` of them.
inline std::vector<uint8_t> AsAroundB(size_t count, size_t before) {
  std::vector<uint8_t> bytes = Letters(count, 'A');
  bytes[before] = 'B';
  return bytes;
}

inline std::vector<SearchCase> TimedSearchCases() {
  std::mt19937 random(20);
  std::vector<uint8_t> noise(kSearchedBytes);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> absent(8);
  do {
    for (uint8_t& byte : absent) byte = static_cast<uint8_t>(random());
  } while (memmem(noise.data(), noise.size(), absent.data(), absent.size()) != nullptr);
  return {
      {"RandomBytesAbsent8", noise, absent},
      // The pattern's first byte is everywhere; its one match ends the text.
      {"AFilledEndingInAAAB", AsAroundB(kSearchedBytes, kSearchedBytes - 1), AsAroundB(4, 3)},
      {"AllAAbsent63AB", Letters(kSearchedBytes, 'A'), AsAroundB(64, 63)},
      // Every position passes the first-and-last-byte filter and fails in the middle.
      {"AllAAbsent31AB32A", Letters(kSearchedBytes, 'A'), AsAroundB(64, 31)},
      {"AllAAbsent511AB512A", Letters(kSearchedBytes, 'A'), AsAroundB(1024, 511)},
  };
}

inline ptrdiff_t FindWithMemmem(const uint8_t* range, size_t rangeLength, const uint8_t* pattern,
                                size_t patternLength) {
  const void* found = memmem(range, rangeLength, pattern, patternLength);
  return found == nullptr ? kernels::kNoMatch : static_cast<const uint8_t*>(found) - range;
}
