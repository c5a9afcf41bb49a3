// Byte moves, compares and strided copies. Every range is judged whole
// before anything moves, and a refused call touches nothing: a block's range
// lies from its first byte on and, in a sized block, up to its last; a block
// that reports a size of 0 or less is trusted upward. Raw pointers and
// handles are trusted but for null. No range may run past the top of memory.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "call_context.h"

namespace zkt_model {

namespace {

constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

// The start of `count` bytes at `offset` of the block, when they lie in it.
// A range of no bytes passes at any offset from 0 up, also past the end of
// a sized block, as long as it starts below the top of memory.
std::optional<Address> WholeRange(const View& block, int64_t offset, int64_t count) {
  if (block.data == 0 || offset < 0 || count < 0) return std::nullopt;
  if (block.IsSized() && count > 0 && offset + count > block.size) return std::nullopt;
  const Address start = block.data + static_cast<uint64_t>(offset);
  if (!BelowTop(start, static_cast<uint64_t>(count))) return std::nullopt;
  return start;
}

// Raw memory at an address the caller names.
std::optional<Address> TrustedRange(Address address, int64_t count) {
  if (address == 0 || !BelowTop(address, static_cast<uint64_t>(count))) return std::nullopt;
  return address;
}

// The destination gets the source's bytes as they were before the call.
void Move(CallContext& call, std::optional<Address> to, std::optional<Address> from,
          int32_t count) {
  if (!to || !from) return;
  call.Touch(*from, count);
  call.Touch(*to, count);
  const std::vector<uint8_t> bytes = call.ReadBytes(*from, count);
  for (int32_t i = 0; i < count; ++i) call.Write(*to + i, bytes[i]);
}

// The memory of a handle: what its master pointer holds now.
Address HandleMemory(CallContext& call, int32_t handle) {
  const Address masterPointer = static_cast<uint32_t>(handle);
  if (masterPointer == 0) return 0;
  call.Touch(masterPointer, 4);
  return call.ReadWord(masterPointer);
}

}  // namespace

// A count of 0 moves nothing and a negative one is refused; neither reads a
// pointer or handle.
void CopyBytesZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                  ObjectId destBlk, int32_t destOfs) {
  if (numBytes <= 0) return;
  const std::optional<Address> from = WholeRange(call.ViewOf(self), srcOfs, numBytes);
  const std::optional<Address> to = WholeRange(call.ViewOf(destBlk), destOfs, numBytes);
  Move(call, to, from, numBytes);
}

void CopyBytesToMacPtrZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                          int32_t destPtr) {
  if (numBytes <= 0) return;
  const std::optional<Address> from = WholeRange(call.ViewOf(self), srcOfs, numBytes);
  Move(call, TrustedRange(static_cast<uint32_t>(destPtr), numBytes), from, numBytes);
}

void CopyBytesFromMacPtrZKT(CallContext& call, ObjectId self, int32_t srcPtr, int32_t numBytes,
                            int32_t destOfs) {
  if (numBytes <= 0) return;
  const std::optional<Address> to = WholeRange(call.ViewOf(self), destOfs, numBytes);
  Move(call, to, TrustedRange(static_cast<uint32_t>(srcPtr), numBytes), numBytes);
}

// The master pointer is read once, when the call has bytes to move.
void CopyBytesToMacHandleZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                             int32_t destHandle) {
  if (numBytes <= 0) return;
  const Address memory = HandleMemory(call, destHandle);
  const std::optional<Address> from = WholeRange(call.ViewOf(self), srcOfs, numBytes);
  Move(call, TrustedRange(memory, numBytes), from, numBytes);
}

void CopyBytesFromMacHandleZKT(CallContext& call, ObjectId self, int32_t srcHandle,
                               int32_t numBytes, int32_t destOfs) {
  if (numBytes <= 0) return;
  const Address memory = HandleMemory(call, srcHandle);
  const std::optional<Address> to = WholeRange(call.ViewOf(self), destOfs, numBytes);
  Move(call, to, TrustedRange(memory, numBytes), numBytes);
}

// False (0) for equal ranges; else the instance's byte minus the other's at
// the first difference. A refused compare answers 1, True, never "equal".
Value BytesEqualZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                    ObjectId destBlk, int32_t destOfs) {
  const std::optional<Address> mine = WholeRange(call.ViewOf(self), srcOfs, numBytes);
  const std::optional<Address> other = WholeRange(call.ViewOf(destBlk), destOfs, numBytes);
  if (!mine || !other) return Value::OfBoolean(1);
  call.Touch(*mine, numBytes);
  call.Touch(*other, numBytes);
  for (int32_t i = 0; i < numBytes; ++i) {
    const int32_t a = call.Read(*mine + i);
    const int32_t b = call.Read(*other + i);
    if (a != b) return Value::OfBoolean(static_cast<uint32_t>(a - b));
  }
  return Value::OfBoolean(0);
}

Value CopyNthBytesZKT(CallContext& call, ObjectId self, ObjectId source, int32_t sourceOffset,
                      int32_t destinationOffset, int32_t byteCount, int32_t stepCount,
                      int32_t numberOfSteps) {
  if (source == 0 || self == 0 || byteCount < 0 || numberOfSteps < 0) {
    return Value::OfBoolean(kFalse);
  }
  const View from = call.ViewOf(source);
  const View to = call.ViewOf(self);
  if (byteCount == 0 || numberOfSteps == 0) {
    // Nothing is copied, but both offsets still name ranges of no bytes.
    const bool accepted = WholeRange(from, sourceOffset, 0) && WholeRange(to, destinationOffset, 0);
    return Value::OfBoolean(accepted ? kTrue : kFalse);
  }
  // Group g lies at sourceOffset + g * stepCount; the groups lie at regular
  // intervals, so the first and the last bound them all.
  const int64_t lastGroup = sourceOffset + int64_t{numberOfSteps - 1} * stepCount;
  const int64_t total = int64_t{byteCount} * numberOfSteps;
  const std::optional<Address> destination = WholeRange(to, destinationOffset, total);
  if (!WholeRange(from, sourceOffset, byteCount) || !WholeRange(from, lastGroup, byteCount) ||
      !destination) {
    return Value::OfBoolean(kFalse);
  }
  call.Touch(*destination, static_cast<uint64_t>(total));
  for (int32_t g = 0; g < numberOfSteps; ++g) {
    call.Touch(from.data + sourceOffset + int64_t{g} * stepCount, byteCount);
  }
  // One byte at a time, each read just before it is written.
  Address next = *destination;
  for (int32_t g = 0; g < numberOfSteps; ++g) {
    const Address group = from.data + sourceOffset + int64_t{g} * stepCount;
    for (int32_t k = 0; k < byteCount; ++k) call.Write(next++, call.Read(group + k));
  }
  return Value::OfBoolean(kTrue);
}

namespace {

// The copied bits bound for one destination byte, each with its mask.
struct PendingByte {
  Address address = 0;
  std::vector<std::pair<uint8_t, bool>> bits;
};

// A destination byte takes its copied bits in one store, when its last bit
// (mask 0x01) has been placed or the copy has ended; every other bit keeps
// the value the byte holds then.
void Store(CallContext& call, PendingByte& pending) {
  if (pending.bits.empty()) return;
  uint8_t value = call.Read(pending.address);
  for (const auto& [mask, set] : pending.bits) {
    value = static_cast<uint8_t>(set ? value | mask : value & ~mask);
  }
  call.Write(pending.address, value);
  pending.bits.clear();
}

// The bytes that hold bits `first` to `last` of the block, when all lie in it.
std::optional<Address> WholeBits(const View& block, int64_t first, int64_t last) {
  return WholeRange(block, first / 8, last / 8 - first / 8 + 1);
}

}  // namespace

Value CopyNthBitsZKT(CallContext& call, ObjectId self, ObjectId source, int32_t sourceOffsetBits,
                     int32_t destinationOffsetBits, int32_t bitCount, int32_t stepCount,
                     int32_t numberOfSteps) {
  if (source == 0 || self == 0 || sourceOffsetBits < 0 || destinationOffsetBits < 0 ||
      bitCount < 0 || stepCount < 0 || numberOfSteps < 0) {
    return Value::OfBoolean(kFalse);
  }
  const View from = call.ViewOf(source);
  const View to = call.ViewOf(self);
  if (bitCount == 0 || numberOfSteps == 0) {
    // No bits: nothing is stored, but both offsets still name bytes.
    const bool accepted =
        WholeRange(from, sourceOffsetBits / 8, 0) && WholeRange(to, destinationOffsetBits / 8, 0);
    return Value::OfBoolean(accepted ? kTrue : kFalse);
  }
  // StepCount bits are passed over after each group; those after the last
  // group are never read.
  const int64_t stride = int64_t{bitCount} + stepCount;
  const int64_t lastSourceBit =
      sourceOffsetBits + int64_t{numberOfSteps - 1} * stride + bitCount - 1;
  const int64_t lastDestinationBit = destinationOffsetBits + int64_t{numberOfSteps} * bitCount - 1;
  if (!WholeBits(from, sourceOffsetBits, lastSourceBit) ||
      !WholeBits(to, destinationOffsetBits, lastDestinationBit)) {
    return Value::OfBoolean(kFalse);
  }
  const uint64_t firstStored = static_cast<uint64_t>(destinationOffsetBits) / 8;
  call.Touch(to.data + firstStored,
             static_cast<uint64_t>(lastDestinationBit) / 8 - firstStored + 1);
  for (int32_t g = 0; g < numberOfSteps; ++g) {
    const int64_t first = sourceOffsetBits + int64_t{g} * stride;
    const int64_t last = first + bitCount - 1;
    call.Touch(from.data + first / 8, static_cast<uint64_t>(last / 8 - first / 8 + 1));
  }

  // Each source byte is fetched once, when the first bit taken from it is
  // read; a byte stored before then is read as stored.
  std::map<uint64_t, uint8_t> fetched;
  PendingByte pending;
  uint64_t destinationBit = static_cast<uint64_t>(destinationOffsetBits);
  for (int32_t g = 0; g < numberOfSteps; ++g) {
    for (int32_t k = 0; k < bitCount; ++k, ++destinationBit) {
      const uint64_t bit = static_cast<uint64_t>(sourceOffsetBits + int64_t{g} * stride + k);
      auto byte = fetched.find(bit / 8);
      if (byte == fetched.end()) {
        byte = fetched.emplace(bit / 8, call.Read(from.data + bit / 8)).first;
      }
      pending.address = to.data + destinationBit / 8;
      pending.bits.emplace_back(static_cast<uint8_t>(0x80u >> destinationBit % 8),
                                (byte->second & (0x80u >> bit % 8)) != 0);
      if (destinationBit % 8 == 7) Store(call, pending);
    }
  }
  Store(call, pending);
  return Value::OfBoolean(kTrue);
}

}  // namespace zkt_model
