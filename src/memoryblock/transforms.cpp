// Each transform makes one pass over its range, in place, and allocates
// nothing. Multi-byte units may sit at any address, so they are loaded and
// stored through memcpy.
#include "memoryblock/transforms.h"

#include <string.h>

#include "memoryblock/block.h"

namespace {

// The bytes a transform may change; `first` is null when it may change none.
struct ByteRange {
  uint8_t* first;
  int32_t count;
};

// How much of a range of `count` units from `offset` lies in a block of
// `blockLength` units (bytes or bits): 0 when the range does not start inside
// it. A length of 0 or less is an open-ended block, which trusts the count.
int32_t CountWithinBlock(int32_t offset, int32_t count, int64_t blockLength) {
  if (count <= 0 || offset < 0) return 0;
  if (blockLength <= 0) return count;
  if (offset >= blockLength) return 0;
  const int64_t available = blockLength - offset;
  return count > available ? static_cast<int32_t>(available) : count;
}

ByteRange HeldByteRange(const BlockView& block, int32_t offset, int32_t count) {
  count = CountWithinBlock(offset, count, block.size);
  if (count == 0 || block.data == nullptr) return ByteRange{nullptr, 0};
  return ByteRange{block.data + offset, count};
}

ByteRange HeldByteRange(HostObject instance, int32_t offset, int32_t count) {
  return HeldByteRange(ViewBlock(instance), offset, count);
}

uint16_t Load16(const uint8_t* at) {
  uint16_t unit;
  memcpy(&unit, at, sizeof unit);
  return unit;
}

void Store16(uint8_t* at, uint16_t unit) { memcpy(at, &unit, sizeof unit); }

uint32_t Load32(const uint8_t* at) {
  uint32_t unit;
  memcpy(&unit, at, sizeof unit);
  return unit;
}

void Store32(uint8_t* at, uint32_t unit) { memcpy(at, &unit, sizeof unit); }

// Works inward from both ends, a word from each while they do not overlap,
// then a byte from each.
void ReverseBytes(uint8_t* first, int32_t count) {
  uint8_t* low = first;
  uint8_t* high = first + count;  // just past the lowest byte not yet placed from the top
  while (high - low >= 8) {
    high -= 4;
    const uint32_t lowWord = Load32(low);
    const uint32_t highWord = Load32(high);
    Store32(low, __builtin_bswap32(highWord));
    Store32(high, __builtin_bswap32(lowWord));
    low += 4;
  }
  while (high - low >= 2) {
    --high;
    const uint8_t lowByte = *low;
    *low = *high;
    *high = lowByte;
    ++low;
  }
}

uint8_t ReverseBitsOfByte(uint8_t byte) {
  unsigned bits = byte;
  bits = (bits & 0xF0u) >> 4 | (bits & 0x0Fu) << 4;
  bits = (bits & 0xCCu) >> 2 | (bits & 0x33u) << 2;
  bits = (bits & 0xAAu) >> 1 | (bits & 0x55u) << 1;
  return static_cast<uint8_t>(bits);
}

// Bit positions below count from the most significant bit of `bytes[0]`.

// The eight bits from `bit` on, the first of them in the top place.
uint8_t ReadOctet(const uint8_t* bytes, uint32_t bit) {
  const uint8_t* at = bytes + bit / 8;
  const unsigned shift = bit % 8;
  if (shift == 0) return *at;
  return static_cast<uint8_t>(at[0] << shift | at[1] >> (8 - shift));
}

// Writes the eight bits from `bit` on and leaves the bits around them alone.
void WriteOctet(uint8_t* bytes, uint32_t bit, uint8_t octet) {
  uint8_t* at = bytes + bit / 8;
  const unsigned shift = bit % 8;
  if (shift == 0) {
    *at = octet;
    return;
  }
  const unsigned lowMask = 0xFFu >> shift;  // the bits of at[0] from `bit` on
  at[0] = static_cast<uint8_t>((at[0] & ~lowMask) | octet >> shift);
  at[1] = static_cast<uint8_t>((at[1] & lowMask) | (octet << (8 - shift) & 0xFFu));
}

void ExchangeBits(uint8_t* bytes, uint32_t a, uint32_t b) {
  const uint8_t maskA = static_cast<uint8_t>(0x80u >> a % 8);
  const uint8_t maskB = static_cast<uint8_t>(0x80u >> b % 8);
  const bool bitA = (bytes[a / 8] & maskA) != 0;
  const bool bitB = (bytes[b / 8] & maskB) != 0;
  if (bitA == bitB) return;
  bytes[a / 8] ^= maskA;
  bytes[b / 8] ^= maskB;
}

// Reverses bits `first` to `first + count - 1`: eight bits from each end at a
// time while those two octets do not overlap, then single bits. Every octet
// is read before the exchange writes either, and writes keep the bits around
// them, so octets that share a byte come out right.
void ReverseBits(uint8_t* bytes, uint32_t first, uint32_t count) {
  uint32_t low = first;
  uint32_t high = first + count;  // just past the lowest bit not yet placed from the top
  while (high - low >= 16) {
    high -= 8;
    const uint8_t lowOctet = ReadOctet(bytes, low);
    const uint8_t highOctet = ReadOctet(bytes, high);
    WriteOctet(bytes, low, ReverseBitsOfByte(highOctet));
    WriteOctet(bytes, high, ReverseBitsOfByte(lowOctet));
    low += 8;
  }
  while (high - low >= 2) {
    --high;
    ExchangeBits(bytes, low, high);
    ++low;
  }
}

}  // namespace

void MirrorBytesZKT(HostObject instance, int32_t offsetByte, int32_t lengthByte) {
  const ByteRange range = HeldByteRange(instance, offsetByte, lengthByte);
  if (range.first != nullptr) ReverseBytes(range.first, range.count);
}

void SwapBytesZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  MirrorBytesZKT(instance, offset, numBytes);
}

void SwapBytes16ZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  const ByteRange range = HeldByteRange(instance, offset, numBytes);
  if (range.first == nullptr) return;
  const int32_t wholeUnits = range.count & ~1;  // rounded after the cut, so a cut tail stays
  for (uint8_t* unit = range.first; unit < range.first + wholeUnits; unit += 2) {
    Store16(unit, __builtin_bswap16(Load16(unit)));
  }
}

void SwapBytes32ZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  const ByteRange range = HeldByteRange(instance, offset, numBytes);
  if (range.first == nullptr) return;
  const int32_t wholeUnits = range.count & ~3;
  for (uint8_t* unit = range.first; unit < range.first + wholeUnits; unit += 4) {
    Store32(unit, __builtin_bswap32(Load32(unit)));
  }
}

void MirrorBitsZKT(HostObject instance, int32_t offsetBit, int32_t lengthBit) {
  const BlockView block = ViewBlock(instance);
  const int64_t blockBits = int64_t{block.size} * 8;
  const int32_t count = CountWithinBlock(offsetBit, lengthBit, blockBits);
  if (count == 0 || block.data == nullptr) return;
  // From the byte that holds the first bit, so that positions stay below 2^32.
  ReverseBits(block.data + offsetBit / 8, static_cast<uint32_t>(offsetBit % 8),
              static_cast<uint32_t>(count));
}

void FillBytesZKT(HostObject instance, int32_t offset, int32_t count, int32_t value) {
  const BlockView block = ViewBlock(instance);
  // The whole size, which the cut then ends at the block's end; an open-ended
  // block has no end to fill to.
  if (count <= 0) count = block.size;
  const ByteRange range = HeldByteRange(block, offset, count);
  if (range.first != nullptr) memset(range.first, value & 0xFF, static_cast<size_t>(range.count));
}

void InvertBytesZKT(HostObject instance, int32_t offset, int32_t count) {
  const ByteRange range = HeldByteRange(instance, offset, count);
  if (range.first == nullptr) return;
  uint8_t* const end = range.first + range.count;
  if (range.count % 4 == 0) {
    for (uint8_t* word = range.first; word < end; word += 4) Store32(word, ~Load32(word));
  } else {
    for (uint8_t* byte = range.first; byte < end; ++byte) *byte = static_cast<uint8_t>(~*byte);
  }
}
