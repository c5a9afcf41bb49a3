// The in-place transforms: a range that starts inside the block, cut at the
// end of a sized block, trusted on an open-ended one; bytes one at a time,
// bits one at a time.
#include <optional>

#include "call_context.h"

namespace zkt_model {

namespace {

// The range rule, in bytes: a count of 1 or more, starting inside the
// block; nullopt when the call changes nothing. A fill first takes a count
// of 0 or less as the block's size.
std::optional<Range> TransformRange(CallContext& call, ObjectId self, int32_t offset, int32_t count,
                                    bool countOfNoneFillsToTheEnd) {
  if (self == 0) return std::nullopt;
  const View block = call.ViewOf(self);
  int64_t length = count;
  if (countOfNoneFillsToTheEnd && length <= 0) length = block.size;
  if (length <= 0) return std::nullopt;
  return CutAtEnd(block, offset, length, 1);
}

void Exchange(CallContext& call, Address a, Address b) {
  const uint8_t atA = call.Read(a);
  const uint8_t atB = call.Read(b);
  call.Write(a, atB);
  call.Write(b, atA);
}

void ReverseBytes(CallContext& call, Address start, uint64_t count) {
  for (uint64_t i = 0; i < count / 2; ++i) Exchange(call, start + i, start + count - 1 - i);
}

// Bit k is the bit with mask 0x80 >> (k mod 8) of byte k div 8.
bool BitAt(CallContext& call, Address data, uint64_t bit) {
  return (call.Read(data + bit / 8) & (0x80u >> bit % 8)) != 0;
}

void SetBit(CallContext& call, Address data, uint64_t bit, bool set) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> bit % 8);
  const uint8_t byte = call.Read(data + bit / 8);
  call.Write(data + bit / 8, static_cast<uint8_t>(set ? byte | mask : byte & ~mask));
}

}  // namespace

void TransformBytes(CallContext& call, Transform transform, ObjectId self, int32_t offset,
                    int32_t count, int32_t value) {
  const std::optional<Range> range =
      TransformRange(call, self, offset, count, transform == Transform::Fill);
  if (!range) return;
  const Address start = range->start;
  uint64_t length = range->count;
  // Units are counted from the range's first byte; a short tail stays.
  if (transform == Transform::SwapBytes16) length -= length % 2;
  if (transform == Transform::SwapBytes32) length -= length % 4;
  call.Touch(start, length);
  switch (transform) {
    case Transform::MirrorBytes:
      ReverseBytes(call, start, length);
      return;
    case Transform::SwapBytes16:
      for (uint64_t unit = 0; unit < length; unit += 2) ReverseBytes(call, start + unit, 2);
      return;
    case Transform::SwapBytes32:
      for (uint64_t unit = 0; unit < length; unit += 4) ReverseBytes(call, start + unit, 4);
      return;
    case Transform::Fill:
      for (uint64_t i = 0; i < length; ++i) {
        call.Write(start + i, static_cast<uint8_t>(value & 0xFF));
      }
      return;
    case Transform::Invert:
      for (uint64_t i = 0; i < length; ++i) call.Write(start + i, call.Read(start + i) ^ 0xFF);
      return;
  }
}

// The same rule in bits: a sized block holds 8 * size of them, and the
// bytes that hold the range must lie below the top of memory.
void MirrorBitsZKT(CallContext& call, ObjectId self, int32_t offsetBit, int32_t lengthBit) {
  if (self == 0) return;
  const View block = call.ViewOf(self);
  int64_t count = lengthBit;
  if (count <= 0 || offsetBit < 0) return;
  if (block.IsSized()) {
    const int64_t bits = int64_t{block.size} * 8;
    if (offsetBit >= bits) return;
    if (count > bits - offsetBit) count = bits - offsetBit;
  }
  if (block.data == 0) return;
  const uint64_t firstByte = static_cast<uint64_t>(offsetBit) / 8;
  const uint64_t lastByte = (static_cast<uint64_t>(offsetBit) + count - 1) / 8;
  if (!BelowTop(block.data + firstByte, lastByte - firstByte + 1)) return;
  call.Touch(block.data + firstByte, lastByte - firstByte + 1);
  for (int64_t i = 0; i < count / 2; ++i) {
    const uint64_t low = static_cast<uint64_t>(offsetBit) + i;
    const uint64_t high = static_cast<uint64_t>(offsetBit) + count - 1 - i;
    const bool lowBit = BitAt(call, block.data, low);
    const bool highBit = BitAt(call, block.data, high);
    SetBit(call, block.data, low, highBit);
    SetBit(call, block.data, high, lowBit);
  }
}

}  // namespace zkt_model
