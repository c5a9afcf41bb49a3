/*
 * Copies evenly spaced groups of bytes or bits from a source and packs them end to end, one unit
 * per pass of the inner loop. The bit copy reads through BitAt and writes through SetBitAt, which
 * share one numbering of bits.
 */
#include "plain_loops.h"

void CopyByteGroups(uint8_t* destination, const uint8_t* source, size_t groupBytes, size_t step,
                    size_t groups) {
  for (size_t group = 0; group < groups; ++group) {
    for (size_t i = 0; i < groupBytes; ++i) *destination++ = source[group * step + i];
  }
}

namespace {

uint8_t BitAt(const uint8_t* bytes, uint32_t position) {
  return (bytes[position / 8] >> (7 - position % 8)) & 1;
}

// Leaves the byte's other seven bits as they were: position 10 gives byte 1 and mask 0x20.
void SetBitAt(uint8_t* bytes, uint32_t position, uint8_t bit) {
  const auto mask = static_cast<uint8_t>(0x80 >> (position % 8));
  bytes[position / 8] = static_cast<uint8_t>((bytes[position / 8] & ~mask) | (bit ? mask : 0));
}

}  // namespace

void CopyBitGroups(uint8_t* destination, uint32_t destinationBit, const uint8_t* source,
                   uint32_t sourceBit, uint32_t bitCount, uint32_t step, uint32_t groups) {
  uint32_t to = destinationBit;
  for (uint32_t group = 0; group < groups; ++group) {
    // Unsigned 32-bit arithmetic, so a position past 2^32 - 1 would wrap to the start.
    const uint32_t from = sourceBit + group * step;
    for (uint32_t i = 0; i < bitCount; ++i) SetBitAt(destination, to++, BitAt(source, from + i));
  }
}
