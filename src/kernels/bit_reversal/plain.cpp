#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/bits.h"

namespace kernels::plain {

namespace {

bool BitAt(const uint8_t* bytes, uint32_t bit) {
  return (bytes[ByteOfBit(bit)] & MaskOfBit(bit)) != 0;
}

void FlipBit(uint8_t* bytes, uint32_t bit) {
  bytes[ByteOfBit(bit)] = static_cast<uint8_t>(bytes[ByteOfBit(bit)] ^ MaskOfBit(bit));
}

}  // namespace

// Both bits are read before either changes, so two bits of one byte exchange
// correctly.
void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  for (uint32_t i = 0; i < count / 2; ++i) {
    const uint32_t low = firstBit + i;
    const uint32_t high = firstBit + count - 1 - i;
    if (BitAt(bytes, low) == BitAt(bytes, high)) continue;
    FlipBit(bytes, low);
    FlipBit(bytes, high);
  }
}

}  // namespace kernels::plain
