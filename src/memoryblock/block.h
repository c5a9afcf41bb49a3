// What every group of MemoryBlock members shares: the view of a block, the
// rule for fixed-width fields, the encodings of the Strings they make, and the
// reading of host-language Booleans.
#pragma once

#include <stdint.h>

#include "host/host_api.h"

// A block as the host reports it. A size of 0 or less marks an open-ended
// block, usually one over outside memory; each group says how it treats one.
struct BlockView {
  uint8_t* data;
  int32_t size;

  bool IsSized() const { return size > 0; }
};

// The block's data address as the host reports it, maybe null.
inline uint8_t* BlockData(HostObject block) {
  return static_cast<uint8_t*>(HostApi::memoryBlockGetPtr(block));
}

// Asks the host for the block's size, then its data address. A nil block is
// never handed to the host: it reads as no data and size 0.
BlockView ViewBlock(HostObject block);

// The address of the `width`-byte field at `offset`, or null when the field
// fails: the offset is negative, the field reaches past the end of a sized
// block, or the data address is null. The size is asked for before any
// argument is looked at; an open-ended block passes every offset from 0 up.
uint8_t* FixedWidthField(HostObject block, int32_t offset, int32_t width);

// Text-encoding codes for REALSetStringEncoding and REALConvertString.
constexpr uint32_t TextEncodingMacRoman = 0;
constexpr uint32_t TextEncodingASCII = 0x0600;
constexpr uint32_t TextEncodingUnknown = 0xFFFF;

// A new host String holding a copy of `length` bytes, tagged with `encoding`;
// nil for null bytes, a length of 0, or a host that cannot make the String.
HostString BuildHostString(const void* bytes, int32_t length, uint32_t encoding);

// A host-language Boolean argument is True when its low 8 bits are nonzero.
inline bool IsTrue(uint32_t booleanWord) { return (booleanWord & 0xFF) != 0; }
