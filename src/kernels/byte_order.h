// Unaligned loads and stores of integer units, and the two byte orders of the
// fields. A unit may start at any byte, so every access goes through memcpy,
// which the compiler turns into a plain move.
#pragma once

#include "platform/libc.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a plain load is taken to be the little-endian order");

namespace kernels {

template <typename Unit>
Unit Load(const uint8_t* at) {
  Unit unit;
  memcpy(&unit, at, sizeof unit);
  return unit;
}

template <typename Unit>
void Store(uint8_t* at, Unit unit) {
  memcpy(at, &unit, sizeof unit);
}

inline uint16_t ByteSwapped(uint16_t unit) { return __builtin_bswap16(unit); }
inline uint32_t ByteSwapped(uint32_t unit) { return __builtin_bswap32(unit); }
inline uint64_t ByteSwapped(uint64_t unit) { return __builtin_bswap64(unit); }

enum class ByteOrder { LittleEndian, BigEndian };

// Big-endian is the whole unit in reverse order, for 64-bit units too.
template <typename Unit>
Unit LoadInOrder(const uint8_t* at, ByteOrder order) {
  const Unit unit = Load<Unit>(at);
  return order == ByteOrder::LittleEndian ? unit : ByteSwapped(unit);
}

template <typename Unit>
void StoreInOrder(uint8_t* at, Unit unit, ByteOrder order) {
  Store(at, order == ByteOrder::LittleEndian ? unit : ByteSwapped(unit));
}

}  // namespace kernels
