// The strided copies as a plain loop writes them, one byte or one bit at a
// time: the baselines the gathering members are held to. plain_loops.cpp is
// built with vectorisation off, so the compiler keeps them that way.
#pragma once

#include <stddef.h>
#include <stdint.h>

// `groups` groups of `groupBytes` bytes, one every `step` bytes of `source`,
// packed into `destination`.
void CopyByteGroups(uint8_t* destination, const uint8_t* source, size_t groupBytes, size_t step,
                    size_t groups);

// `groups` groups of `bitCount` bits, one every `step` bits of `source` from
// bit `sourceBit`, packed into `destination` from bit `destinationBit`. Bit 0
// is the 0x80 bit of byte 0; positions are 32-bit.
void CopyBitGroups(uint8_t* destination, uint32_t destinationBit, const uint8_t* source,
                   uint32_t sourceBit, uint32_t bitCount, uint32_t step, uint32_t groups);
