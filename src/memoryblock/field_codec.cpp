/*
 * Picks a 32-bit or 64-bit access by width; any width but 4 is handled as 8.
 */
#include "memoryblock/field_codec.h"

using kernels::ByteOrder;

uint64_t LoadUnit(const uint8_t* field, int32_t width, ByteOrder order) {
  if (width == 4) return kernels::LoadInOrder<uint32_t>(field, order);
  return kernels::LoadInOrder<uint64_t>(field, order);
}

void StoreUnit(uint8_t* field, int32_t width, uint64_t unit, ByteOrder order) {
  if (width == 4) {
    // The upper 32 bits are dropped: 2^32 + 5 stores 5.
    kernels::StoreInOrder(field, static_cast<uint32_t>(unit), order);
  } else {
    kernels::StoreInOrder(field, unit, order);
  }
}
