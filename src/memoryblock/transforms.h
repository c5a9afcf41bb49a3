// Members that change a run of a block's bytes in place. Their ranges follow
// TransformRange, FillRange and TransformBitRange (ranges.h): a range that
// does not start inside the block changes nothing; one that runs past the end
// of a sized block is cut at that end. An open-ended block trusts its range.
#pragma once

#include "host/host_api.h"

// Both reverse the order of the bytes of the range.
void MirrorBytesZKT(HostObject instance, int32_t offsetByte, int32_t lengthByte);
void SwapBytesZKT(HostObject instance, int32_t offset, int32_t numBytes);
// Exchange the bytes of each whole 16-bit unit, or reverse those of each whole
// 32-bit unit, counted from the first byte of the range; a short tail stays.
void SwapBytes16ZKT(HostObject instance, int32_t offset, int32_t numBytes);
void SwapBytes32ZKT(HostObject instance, int32_t offset, int32_t numBytes);
// Reverses the order of the bits of a bit range; bit 0 is the 0x80 bit of byte 0.
void MirrorBitsZKT(HostObject instance, int32_t offsetBit, int32_t lengthBit);
// Sets every byte of the range to the low 8 bits of `value`. A count of 0 or
// less on a sized block fills from the offset to the end.
void FillBytesZKT(HostObject instance, int32_t offset, int32_t count, int32_t value);
void InvertBytesZKT(HostObject instance, int32_t offset, int32_t count);
