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

template <typename Unit>
Unit Load(const uint8_t* at) {
  Unit unit;
  memcpy(&unit, at, sizeof unit);
  return unit;
}

template <typename Unit>
void Store(uint8_t* at, Unit unit) {
  memcpy(at, &unit, sizeof unit);
}

uint16_t ByteSwapped(uint16_t unit) { return __builtin_bswap16(unit); }
uint32_t ByteSwapped(uint32_t unit) { return __builtin_bswap32(unit); }

// Reverses the bytes of every whole unit of the range, counted from its first
// byte. The count is rounded down after the cut, so a unit that the block's
// end splits stays as it is.
template <typename Unit>
void SwapBytesOfEachUnit(HostObject instance, int32_t offset, int32_t numBytes) {
  const ByteRange range = HeldByteRange(instance, offset, numBytes);
  if (range.first == nullptr) return;
  constexpr int32_t kUnitSize = sizeof(Unit);
  uint8_t* const end = range.first + (range.count - range.count % kUnitSize);
  for (uint8_t* unit = range.first; unit < end; unit += kUnitSize) {
    Store(unit, ByteSwapped(Load<Unit>(unit)));
  }
}

// Works inward from both ends, a word from each while they do not overlap,
// then a byte from each.
void ReverseBytes(uint8_t* first, int32_t count) {
  uint8_t* low = first;
  uint8_t* high = first + count;  // just past the lowest byte not yet placed from the top
  while (high - low >= 8) {
    high -= 4;
    const uint32_t lowWord = Load<uint32_t>(low);
    const uint32_t highWord = Load<uint32_t>(high);
    Store(low, __builtin_bswap32(highWord));
    Store(high, __builtin_bswap32(lowWord));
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

// The 32 bits in reverse order: the bytes swapped, then the bits of each byte.
uint32_t ReverseBits32(uint32_t bits) {
  bits = __builtin_bswap32(bits);
  bits = (bits & 0xF0F0F0F0u) >> 4 | (bits & 0x0F0F0F0Fu) << 4;
  bits = (bits & 0xCCCCCCCCu) >> 2 | (bits & 0x33333333u) << 2;
  bits = (bits & 0xAAAAAAAAu) >> 1 | (bits & 0x55555555u) << 1;
  return bits;
}

// Bit positions below count from the most significant bit of `bytes[0]`.

// The 32 bits from `bit` on, the first of them in the top place. They span a
// fifth byte when `bit` is not on a byte boundary.
uint32_t ReadBits32(const uint8_t* bytes, uint32_t bit) {
  const uint8_t* at = bytes + bit / 8;
  const unsigned shift = bit % 8;
  const uint32_t word = __builtin_bswap32(Load<uint32_t>(at));
  if (shift == 0) return word;
  return word << shift | at[4] >> (8 - shift);
}

// Writes the 32 bits from `bit` on and leaves the bits around them alone.
void WriteBits32(uint8_t* bytes, uint32_t bit, uint32_t bits) {
  uint8_t* at = bytes + bit / 8;
  const unsigned shift = bit % 8;
  if (shift == 0) {
    Store(at, __builtin_bswap32(bits));
    return;
  }
  const unsigned firstByteMask = 0xFFu >> shift;  // the bits of at[0] from `bit` on
  const uint32_t word = static_cast<uint32_t>(at[0] & ~firstByteMask) << 24 | bits >> shift;
  Store(at, __builtin_bswap32(word));
  at[4] = static_cast<uint8_t>((at[4] & firstByteMask) | (bits << (8 - shift) & 0xFFu));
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

// Reverses bits `first` to `first + count - 1`: 32 bits from each end at a
// time while those two chunks do not overlap, then single bits. Both chunks
// are read before either is written, and writes keep the bits around them,
// so chunks that share a byte come out right.
void ReverseBits(uint8_t* bytes, uint32_t first, uint32_t count) {
  uint32_t low = first;
  uint32_t high = first + count;  // just past the lowest bit not yet placed from the top
  while (high - low >= 64) {
    high -= 32;
    const uint32_t lowChunk = ReadBits32(bytes, low);
    const uint32_t highChunk = ReadBits32(bytes, high);
    WriteBits32(bytes, low, ReverseBits32(highChunk));
    WriteBits32(bytes, high, ReverseBits32(lowChunk));
    low += 32;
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
  SwapBytesOfEachUnit<uint16_t>(instance, offset, numBytes);
}

void SwapBytes32ZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  SwapBytesOfEachUnit<uint32_t>(instance, offset, numBytes);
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
    for (uint8_t* word = range.first; word < end; word += 4) Store(word, ~Load<uint32_t>(word));
  } else {
    for (uint8_t* byte = range.first; byte < end; ++byte) *byte = static_cast<uint8_t>(~*byte);
  }
}
