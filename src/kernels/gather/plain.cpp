// One byte, and one bit, at a time, with 64-bit bit positions, as the copies
// are defined.
#include "kernels/bits.h"
#include "kernels/gather/gather.h"

namespace kernels::plain {

namespace {

// Reads bits in increasing order, fetching each byte once, when the first bit
// taken from it is read.
class BitReader {
 public:
  explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}

  bool Read(uint64_t bit) {
    const uint64_t index = ByteOfBit(bit);
    if (!holding_ || index != heldIndex_) {
      held_ = bytes_[index];
      heldIndex_ = index;
      holding_ = true;
    }
    return (held_ & MaskOfBit(bit)) != 0;
  }

 private:
  const uint8_t* bytes_;
  bool holding_ = false;
  uint64_t heldIndex_ = 0;
  uint8_t held_ = 0;
};

// Places bits one after the other and stores each destination byte once:
// when its last bit is placed, or by Finish for a byte left partly placed.
class BitWriter {
 public:
  BitWriter(uint8_t* bytes, uint64_t firstBit) : bytes_(bytes), position_(firstBit) {}

  void Write(bool bit) {
    const uint8_t mask = MaskOfBit(position_);
    placed_ |= mask;
    if (bit) assembled_ |= mask;
    if (mask == 0x01) Store();
    ++position_;
  }

  void Finish() {
    if (placed_ != 0) Store();
  }

 private:
  // position_ is still within the byte being stored.
  void Store() {
    uint8_t& byte = bytes_[position_ / 8];
    byte = static_cast<uint8_t>((byte & ~placed_) | assembled_);
    placed_ = 0;
    assembled_ = 0;
  }

  uint8_t* bytes_;
  uint64_t position_;
  uint8_t placed_ = 0;
  uint8_t assembled_ = 0;
};

}  // namespace

void GatherBytes(uint8_t* destination, const ByteGroups& source) {
  // Groups of no bytes name no memory, so no group's address may be formed.
  if (source.groupBytes == 0) return;
  // Counted, not pointed at: the destination may end at the last byte of memory.
  size_t written = 0;
  for (size_t group = 0; group < source.groups; ++group) {
    const uint8_t* groupStart = source.first + static_cast<int64_t>(group) * source.step;
    for (size_t k = 0; k < source.groupBytes; ++k) destination[written++] = groupStart[k];
  }
}

void GatherBits(uint8_t* destination, uint64_t destinationBit, const BitGroups& source) {
  const uint64_t groupStride = uint64_t{source.bitCount} + source.skipBits;
  BitReader reader(source.firstByte);
  BitWriter writer(destination, destinationBit);
  for (uint32_t group = 0; group < source.groups; ++group) {
    const uint64_t groupStart = source.firstBit + group * groupStride;
    for (uint32_t k = 0; k < source.bitCount; ++k) writer.Write(reader.Read(groupStart + k));
  }
  writer.Finish();
}

}  // namespace kernels::plain
