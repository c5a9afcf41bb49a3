// Every range is checked as a whole before the first byte moves, with its sums
// formed in 64 bits, so a refused call has touched nothing.
#include "memoryblock/copying.h"

#include <string.h>

#include "memoryblock/block.h"

namespace {

constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;
constexpr int32_t kEqual = 0;
constexpr int32_t kRefusedCompare = 1;

// True when `count` bytes from `address` end at or below the top of memory,
// rather than wrapping around to its bottom.
bool FitsAddressSpace(const uint8_t* address, int64_t count) {
  return uint64_t{reinterpret_cast<uintptr_t>(address)} + static_cast<uint64_t>(count) <=
         uint64_t{UINTPTR_MAX} + 1;
}

// True when the block may give up `count` bytes at `offset`: it has a data
// address, the range starts at or after its first byte and, for a sized
// block, ends at or before its last. An open-ended block is trusted upward.
// A range of no bytes touches nothing, so passes at any offset from 0 up.
bool HoldsRange(const BlockView& block, int64_t offset, int64_t count) {
  if (block.data == nullptr || offset < 0 || count < 0) return false;
  if (count == 0) return true;
  if (block.IsSized() && offset + count > block.size) return false;
  return FitsAddressSpace(block.data, offset + count);
}

// The same for the bytes that hold bits `firstBit` to `lastBit`.
bool HoldsBits(const BlockView& block, int64_t firstBit, int64_t lastBit) {
  const int64_t firstByte = firstBit / 8;
  return HoldsRange(block, firstByte, lastBit / 8 - firstByte + 1);
}

// Memory that the caller names is trusted, but null is no address.
bool HoldsRawRange(const uint8_t* address, int32_t count) {
  return address != nullptr && FitsAddressSpace(address, count);
}

// The memory of a Mac OS handle: the address its master pointer holds,
// read once, here; null for a null handle.
uint8_t* HandleMemory(int32_t handle) {
  const uint8_t* masterPointer = AddressFromInteger(handle);
  if (masterPointer == nullptr) return nullptr;
  uint8_t* memory;
  memcpy(&memory, masterPointer, sizeof memory);
  return memory;
}

void MoveBlockToRaw(HostObject instance, int32_t srcOfs, int32_t numBytes, uint8_t* destination) {
  if (numBytes <= 0 || !HoldsRawRange(destination, numBytes)) return;
  const BlockView block = ViewBlock(instance);
  if (!HoldsRange(block, srcOfs, numBytes)) return;
  memmove(destination, block.data + srcOfs, static_cast<size_t>(numBytes));
}

void MoveRawToBlock(HostObject instance, const uint8_t* source, int32_t numBytes, int32_t destOfs) {
  if (numBytes <= 0 || !HoldsRawRange(source, numBytes)) return;
  const BlockView block = ViewBlock(instance);
  if (!HoldsRange(block, destOfs, numBytes)) return;
  memmove(block.data + destOfs, source, static_cast<size_t>(numBytes));
}

// Reads bits in increasing order, fetching each byte once, when the first bit
// taken from it is read. A byte stored before that is read as stored.
class BitReader {
 public:
  explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}

  bool Read(int64_t bit) {
    const int64_t index = bit / 8;
    if (index != heldIndex_) {
      held_ = bytes_[index];
      heldIndex_ = index;
    }
    return (held_ & (0x80 >> (bit % 8))) != 0;
  }

 private:
  const uint8_t* bytes_;
  int64_t heldIndex_ = -1;
  uint8_t held_ = 0;
};

// Places bits one after the other and stores each destination byte once:
// when its last bit is placed, or by Finish for a byte left partly placed.
// The bits of a byte that are not placed keep the value they have when the
// byte is stored.
class BitWriter {
 public:
  BitWriter(uint8_t* bytes, int64_t firstBit) : bytes_(bytes), position_(firstBit) {}

  void Write(bool bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (position_ % 8));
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
  int64_t position_;
  uint8_t placed_ = 0;
  uint8_t assembled_ = 0;
};

}  // namespace

void CopyBytesZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, HostObject destBlk,
                  int32_t destOfs) {
  if (numBytes <= 0) return;
  const BlockView source = ViewBlock(instance);
  const BlockView destination = ViewBlock(destBlk);
  if (!HoldsRange(source, srcOfs, numBytes) || !HoldsRange(destination, destOfs, numBytes)) return;
  memmove(destination.data + destOfs, source.data + srcOfs, static_cast<size_t>(numBytes));
}

void CopyBytesZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, int32_t destOfs) {
  CopyBytesZKT(instance, srcOfs, numBytes, instance, destOfs);
}

void CopyBytesToMacPtrZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, int32_t destPtr) {
  MoveBlockToRaw(instance, srcOfs, numBytes, AddressFromInteger(destPtr));
}

void CopyBytesFromMacPtrZKT(HostObject instance, int32_t srcPtr, int32_t numBytes, int32_t destOfs) {
  MoveRawToBlock(instance, AddressFromInteger(srcPtr), numBytes, destOfs);
}

// A call with nothing to move leaves the handle unread, so a null one is harmless.
void CopyBytesToMacHandleZKT(HostObject instance, int32_t srcOfs, int32_t numBytes,
                             int32_t destHandle) {
  if (numBytes <= 0) return;
  MoveBlockToRaw(instance, srcOfs, numBytes, HandleMemory(destHandle));
}

void CopyBytesFromMacHandleZKT(HostObject instance, int32_t srcHandle, int32_t numBytes,
                               int32_t destOfs) {
  if (numBytes <= 0) return;
  MoveRawToBlock(instance, HandleMemory(srcHandle), numBytes, destOfs);
}

int32_t BytesEqualZKT(HostObject instance, int32_t srcOfs, int32_t numBytes, HostObject destBlk,
                      int32_t destOfs) {
  const BlockView mine = ViewBlock(instance);
  const BlockView other = ViewBlock(destBlk);
  if (!HoldsRange(mine, srcOfs, numBytes) || !HoldsRange(other, destOfs, numBytes)) {
    return kRefusedCompare;
  }
  if (numBytes == 0) return kEqual;
  const uint8_t* a = mine.data + srcOfs;
  const uint8_t* b = other.data + destOfs;
  for (int32_t i = 0; i < numBytes; ++i) {
    if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
  }
  return kEqual;
}

// Byte by byte in increasing order, each byte read just before it is written:
// with the instance as its own source, bytes already written are read again.
uint32_t CopyNthBytesZKT(HostObject instance, HostObject source, int32_t sourceOffsetBytes,
                         int32_t destinationOffsetBytes, int32_t byteCount, int32_t stepCount,
                         int32_t numberOfSteps) {
  if (byteCount < 0 || numberOfSteps < 0) return kFalse;
  const BlockView from = ViewBlock(source);
  const BlockView to = ViewBlock(instance);
  const int64_t copied = int64_t{byteCount} * numberOfSteps;
  if (!HoldsRange(to, destinationOffsetBytes, copied)) return kFalse;
  if (copied == 0) return HoldsRange(from, sourceOffsetBytes, 0) ? kTrue : kFalse;

  // A negative step takes each group further back than the one before.
  const int64_t lastGroupStart = sourceOffsetBytes + int64_t{numberOfSteps - 1} * stepCount;
  const int64_t lowest = sourceOffsetBytes < lastGroupStart ? sourceOffsetBytes : lastGroupStart;
  const int64_t highest = sourceOffsetBytes < lastGroupStart ? lastGroupStart : sourceOffsetBytes;
  if (!HoldsRange(from, lowest, highest + byteCount - lowest)) return kFalse;

  uint8_t* next = to.data + destinationOffsetBytes;
  for (int32_t group = 0; group < numberOfSteps; ++group) {
    const uint8_t* groupStart = from.data + (sourceOffsetBytes + int64_t{group} * stepCount);
    for (int32_t k = 0; k < byteCount; ++k) *next++ = groupStart[k];
  }
  return kTrue;
}

// StepCount bits are passed over after each group. Only the bytes that hold
// copied bits are fetched, and only the destination bytes that receive them
// are stored.
uint32_t CopyNthBitsZKT(HostObject instance, HostObject source, int32_t sourceOffsetBits,
                        int32_t destinationOffsetBits, int32_t bitCount, int32_t stepCount,
                        int32_t numberOfSteps) {
  if (sourceOffsetBits < 0 || destinationOffsetBits < 0 || bitCount < 0 || stepCount < 0 ||
      numberOfSteps < 0) {
    return kFalse;
  }
  const BlockView from = ViewBlock(source);
  const BlockView to = ViewBlock(instance);
  if (from.data == nullptr || to.data == nullptr) return kFalse;
  const int64_t copiedBits = int64_t{bitCount} * numberOfSteps;
  if (copiedBits == 0) return kTrue;

  // At most 2^63 - 2^33 + 1, so the sum stays within 64 bits.
  const int64_t groupStride = int64_t{bitCount} + stepCount;
  const int64_t lastSourceBit =
      sourceOffsetBits + int64_t{numberOfSteps - 1} * groupStride + bitCount - 1;
  const int64_t lastDestinationBit = destinationOffsetBits + copiedBits - 1;
  if (!HoldsBits(from, sourceOffsetBits, lastSourceBit) ||
      !HoldsBits(to, destinationOffsetBits, lastDestinationBit)) {
    return kFalse;
  }

  BitReader reader(from.data);
  BitWriter writer(to.data, destinationOffsetBits);
  for (int32_t group = 0; group < numberOfSteps; ++group) {
    const int64_t groupStart = sourceOffsetBits + group * groupStride;
    for (int32_t k = 0; k < bitCount; ++k) writer.Write(reader.Read(groupStart + k));
  }
  writer.Finish();
  return kTrue;
}
