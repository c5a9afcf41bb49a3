#include "kernels/gather/gather.h"

#include "kernels/bits.h"
#include "kernels/byte_order.h"
#include "kernels/gather/spans.h"

namespace kernels {

namespace {

// The most bits taken or placed at once: with up to 7 bits waiting in front
// of them they still fit one 32-bit word.
constexpr uint32_t kChunkBits = 24;

// Reads bits in order from a byte and a bit within it (0 is the 0x80 bit).
// It may read any of the `heldBytes` bytes from there, the last of which
// holds the last bit to be copied. Its place is counted from the first byte,
// so that no pointer is formed past the last: that may be the last byte of
// memory.
class BitSource {
 public:
  BitSource(const uint8_t* byte, uint32_t bit, size_t heldBytes)
      : first_(byte), bit_(bit), heldBytes_(heldBytes) {}

  // The next `count` bits, 1 to kChunkBits, the first of them the highest.
  uint32_t Take(uint32_t count) {
    const uint32_t bits = (WordAtByte() << bit_) >> (32 - count);
    Advance(count);
    return bits;
  }

  // Passes over `bytes` bytes and `bits` bits (below 8) to the next group.
  void Skip(uint32_t bytes, uint32_t bits) {
    offset_ += bytes;
    Advance(bits);
  }

 private:
  // The four bytes from the current one on, the first in the top place; near
  // the end fewer remain, and the places past them are 0.
  uint32_t WordAtByte() const {
    const uint8_t* const byte = first_ + offset_;
    const size_t left = heldBytes_ - offset_;
    if (left >= 4) return ByteSwapped(Load<uint32_t>(byte));
    uint32_t word = 0;
    for (size_t i = 0; i < left; ++i) word |= uint32_t{byte[i]} << (24 - 8 * i);
    return word;
  }

  void Advance(uint32_t bits) {
    bit_ += bits;
    offset_ += bit_ / 8;
    bit_ %= 8;
  }

  const uint8_t* first_;
  size_t offset_ = 0;
  uint32_t bit_;
  size_t heldBytes_;
};

// Places bits one after the other from a byte and a bit within it, storing
// each byte as soon as its last bit is placed. The bits of the first byte in
// front of the run and those of the last byte after it keep their values.
// The bytes stored are counted from the first, as BitSource counts its own.
class BitSink {
 public:
  BitSink(uint8_t* byte, uint32_t bit)
      : first_(byte),
        waiting_(uint32_t{static_cast<uint8_t>(*byte & BitsBefore(bit))} << 24),
        waitingCount_(bit) {}

  // Places the low `count` bits of `bits`, 1 to kChunkBits, the highest first.
  void Put(uint32_t bits, uint32_t count) {
    waiting_ |= bits << (32 - waitingCount_ - count);
    waitingCount_ += count;
    while (waitingCount_ >= 8) {
      first_[stored_++] = static_cast<uint8_t>(waiting_ >> 24);
      waiting_ <<= 8;
      waitingCount_ -= 8;
    }
  }

  // Stores a byte left partly placed.
  void Finish() {
    if (waitingCount_ == 0) return;
    uint8_t& byte = first_[stored_];
    byte = static_cast<uint8_t>((waiting_ >> 24) | (byte & BitsFrom(waitingCount_)));
  }

 private:
  uint8_t* first_;
  size_t stored_ = 0;
  uint32_t waiting_;  // bits placed in the byte after those stored, from the top
  uint32_t waitingCount_;
};

// `bits` is 1 or more.
void CopyRun(BitSource& source, BitSink& sink, uint32_t bits) {
  for (; bits > kChunkBits; bits -= kChunkBits) sink.Put(source.Take(kChunkBits), kChunkBits);
  sink.Put(source.Take(bits), bits);
}

// Groups with no bits between them make one run, copied a long stretch at a
// time so that the count stays within 32 bits.
void CopyAdjacentGroups(BitSource& source, BitSink& sink, uint32_t bitCount, uint32_t groups) {
  constexpr uint32_t kStretch = 1u << 16;
  uint64_t bits = uint64_t{bitCount} * groups;
  for (; bits > kStretch; bits -= kStretch) CopyRun(source, sink, kStretch);
  CopyRun(source, sink, static_cast<uint32_t>(bits));
}

void CopyGroups(BitSource& source, BitSink& sink, uint32_t bitCount, uint32_t skipBits,
                uint32_t groups) {
  CopyRun(source, sink, bitCount);
  for (uint32_t group = 1; group < groups; ++group) {
    source.Skip(skipBits / 8, skipBits % 8);
    CopyRun(source, sink, bitCount);
  }
}

}  // namespace

void words::GatherBits(uint8_t* destination, uint64_t destinationBit, const BitGroups& source) {
  if (source.bitCount == 0 || source.groups == 0) return;
  if (!gather::BitGroupsApart(destination, destinationBit, source)) {
    plain::GatherBits(destination, destinationBit, source);
    return;
  }
  // Fewer than 2^32 bytes: the first lies at an address above 0.
  BitSource from(source.firstByte, source.firstBit,
                 static_cast<size_t>(source.endAddress - AddressOf(source.firstByte)));
  BitSink to(destination + static_cast<size_t>(destinationBit / 8), destinationBit % 8);
  if (source.skipBits == 0) {
    CopyAdjacentGroups(from, to, source.bitCount, source.groups);
  } else {
    CopyGroups(from, to, source.bitCount, source.skipBits, source.groups);
  }
  to.Finish();
}

}  // namespace kernels
