// One byte, one unit or one bit at a time, as the transforms are defined.
#include "kernels/transforms.h"

namespace kernels::plain {

namespace {

void Exchange(uint8_t& a, uint8_t& b) {
  const uint8_t held = a;
  a = b;
  b = held;
}

bool BitAt(const uint8_t* bytes, uint32_t bit) { return (bytes[bit / 8] & (0x80u >> bit % 8)) != 0; }

void FlipBit(uint8_t* bytes, uint32_t bit) {
  bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] ^ (0x80u >> bit % 8));
}

}  // namespace

void ReverseBytes(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count / 2; ++i) Exchange(bytes[i], bytes[count - 1 - i]);
}

void SwapEachUnit16(uint8_t* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) Exchange(bytes[2 * i], bytes[2 * i + 1]);
}

void SwapEachUnit32(uint8_t* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) ReverseBytes(bytes + 4 * i, 4);
}

void InvertBytes(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) bytes[i] = value;
}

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
