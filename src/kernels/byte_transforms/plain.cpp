// One byte or one unit at a time, as the transforms are defined.
#include "kernels/byte_transforms/byte_transforms.h"

namespace kernels::plain {

namespace {

void Exchange(uint8_t& a, uint8_t& b) {
  const uint8_t held = a;
  a = b;
  b = held;
}

}  // namespace

void ReverseBytes(uint8_t* bytes, size_t count) {
  // With 5 bytes, 0 and 4 then 1 and 3 change places and byte 2 stays; a count of 0 or 1 changes
  // nothing.
  for (size_t i = 0; i < count / 2; ++i) Exchange(bytes[i], bytes[count - 1 - i]);
}

void SwapEachUnit16(uint8_t* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) Exchange(bytes[2 * i], bytes[2 * i + 1]);
}

void SwapEachUnit32(uint8_t* bytes, size_t units) {
  // Unit 1 is bytes 4 to 7, reversed as a run of its own.
  for (size_t i = 0; i < units; ++i) ReverseBytes(bytes + 4 * i, 4);
}

void InvertBytes(uint8_t* bytes, size_t count) {
  // ~ works on an int, so 0x0F gives 0xFFFFFFF0 and the cast keeps 0xF0.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) bytes[i] = value;
}

}  // namespace kernels::plain
