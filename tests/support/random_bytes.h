// Random cases for the tests: a generator started from a test's own seed, so
// that a failure repeats exactly, and random bytes from it.
#pragma once

#include <stdint.h>

#include <random>
#include <vector>

using Random = std::mt19937_64;

inline size_t Uniform(Random& random, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(random);
}

inline std::vector<uint8_t> RandomBytes(Random& random, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}
