// Moving bytes and bits within and between blocks, to and from raw memory at
// a Mac OS pointer or handle, and comparing byte ranges.
//
// None of them reads or writes a byte outside a block: their ranges follow
// WholeRange, TrustedRange, StridedCopy and StridedBitCopy (ranges.h), and a
// call whose range would leave a block is refused as a whole and changes
// nothing. A block that reports a size of 0 or less is open-ended and its
// ranges are trusted from its first byte on. Mac OS pointers and handles are
// trusted too, but a null one with bytes to move is refused.
#pragma once

#include "host/host_api.h"

// The six byte moves. Each is one overlap-safe move: the destination gets the
// source bytes as they were before the call, however the two ranges overlap.
void CopyBytesZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, int32_t destOfs);
void CopyBytesZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, HostObject destBlk,
                  int32_t destOfs);
void CopyBytesToMacPtrZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, int32_t destPtr);
void CopyBytesFromMacPtrZKT(HostObject instance, int32_t srcPtr, int32_t numBytes, int32_t destOfs);
void CopyBytesToMacHandleZKT(HostObject instance, int32_t srcOfs, int32_t numBytes,
                             int32_t destHandle);
void CopyBytesFromMacHandleZKT(HostObject instance, int32_t srcHandle, int32_t numBytes,
                               int32_t destOfs);

// A Boolean result whose False means equal: 0 for equal ranges, otherwise the
// instance's byte minus destBlk's at the first difference. A refused compare
// answers 1, so that it never reports ranges as equal.
int32_t BytesEqualZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, HostObject destBlk,
                      int32_t destOfs);

// Strided copies: NumberOfSteps groups taken from `source` and stored packed
// in the instance. Both answer a host Boolean word: 1, or 0 for a refused call.
uint32_t CopyNthBytesZKT(HostObject instance, HostObject source, int32_t sourceOffsetBytes,
                         int32_t destinationOffsetBytes, int32_t byteCount, int32_t stepCount,
                         int32_t numberOfSteps);
uint32_t CopyNthBitsZKT(HostObject instance, HostObject source, int32_t sourceOffsetBits,
                        int32_t destinationOffsetBits, int32_t bitCount, int32_t stepCount,
                        int32_t numberOfSteps);
