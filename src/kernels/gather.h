// Strided copies: groups of bytes or bits that lie at regular intervals in a
// source, stored one after the other at a destination. The two may overlap
// (a block copied into itself), and the copies are defined for that case.
#pragma once

#include "platform/libc.h"

namespace kernels {

// Copies `groups` groups of `groupBytes` bytes to `destination`, packed:
// group g comes from firstGroup + g * step, and step may be 0 or negative.
// Byte by byte in increasing order, each read just before it is written, so
// where the destination lies after the source, bytes already written are
// read again. Every byte named lies in memory the caller holds.
void GatherBytes(uint8_t* destination, const uint8_t* firstGroup, int64_t step, size_t groupBytes,
                 size_t groups);

// Copies `groups` groups of `bitCount` bits to `destination` from bit
// `destinationBit` on, packed: group g is bits sourceBit + g * (bitCount +
// skipBits) to that + bitCount - 1 of `source`. Bit 0 is the 0x80 bit of
// byte 0. A source byte is fetched once, when the first bit taken from it is
// read, and a byte stored before then is read as stored. Each destination
// byte is stored once, whole, as soon as its last bit is placed (a byte left
// partly placed, after the last group); its bits outside the copied run keep
// the value they have when it is stored.
void GatherBits(uint8_t* destination, uint64_t destinationBit, const uint8_t* source,
                uint64_t sourceBit, uint32_t bitCount, uint32_t skipBits, uint32_t groups);

}  // namespace kernels
