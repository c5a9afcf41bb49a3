// Bits as the members count them: most significant first. Bit 0 of a byte
// is its 0x80 bit, and bit k of a run of bytes is bit k % 8 of byte k / 8.
// Positions are 0 or more, of any integer type.
#pragma once

#include "platform/libc.h"

namespace kernels {

constexpr uint32_t kBitsPerByte = 8;

// The byte of a run that holds bit `bit`.
template <typename Position>
constexpr Position ByteOfBit(Position bit) {
  return bit / kBitsPerByte;
}

// Where bit `bit` of a run lies in its byte, 0 to 7.
template <typename Position>
constexpr uint32_t BitInByte(Position bit) {
  return static_cast<uint32_t>(bit % kBitsPerByte);
}

// The mask of bit `bitInByte` (0 to 7) of a byte.
constexpr uint8_t BitMask(uint32_t bitInByte) { return static_cast<uint8_t>(0x80u >> bitInByte); }

// The mask, in its byte, of bit `bit` of a run.
template <typename Position>
constexpr uint8_t MaskOfBit(Position bit) {
  return BitMask(BitInByte(bit));
}

// The bits of a byte from bit `bitInByte` (0 to 7) to its end, and those
// before it.
constexpr uint8_t BitsFrom(uint32_t bitInByte) { return static_cast<uint8_t>(0xFFu >> bitInByte); }
constexpr uint8_t BitsBefore(uint32_t bitInByte) {
  return static_cast<uint8_t>(~BitsFrom(bitInByte));
}

}  // namespace kernels
