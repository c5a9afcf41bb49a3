// Loading and storing 32-bit and 64-bit integer fields in either byte order.
// A field may start at any byte, so every access goes through memcpy.
#pragma once

#include <stdint.h>
#include <string.h>

#include "memoryblock/block.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a plain load is taken to be the little-endian order");

enum class ByteOrder { LittleEndian, BigEndian };

// A host-language `LittleEndian as boolean` argument: True picks little-endian.
inline ByteOrder ByteOrderOf(uint32_t littleEndianWord) {
  return IsTrue(littleEndianWord) ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
}

inline uint32_t LoadUInt32(const uint8_t* field, ByteOrder order) {
  uint32_t value;
  memcpy(&value, field, sizeof value);
  return order == ByteOrder::LittleEndian ? value : __builtin_bswap32(value);
}

inline void StoreUInt32(uint8_t* field, uint32_t value, ByteOrder order) {
  if (order == ByteOrder::BigEndian) value = __builtin_bswap32(value);
  memcpy(field, &value, sizeof value);
}

// Big-endian is the whole 8 bytes in reverse order.
inline uint64_t LoadUInt64(const uint8_t* field, ByteOrder order) {
  uint64_t value;
  memcpy(&value, field, sizeof value);
  return order == ByteOrder::LittleEndian ? value : __builtin_bswap64(value);
}

inline void StoreUInt64(uint8_t* field, uint64_t value, ByteOrder order) {
  if (order == ByteOrder::BigEndian) value = __builtin_bswap64(value);
  memcpy(field, &value, sizeof value);
}
