// What every member's model shares: the host's services as the plugin
// reaches them, the memory a call touches, and the rules for ranges that
// hold in every group.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "zkt_model/members.h"

namespace zkt_model {

constexpr uint32_t kMacRoman = 0;
constexpr uint32_t kASCII = 0x0600;
constexpr uint32_t kUnknownEncoding = 0xFFFF;

// A range lies below the top of memory when it starts below 2^32 and ends at
// or below it; a range of no bytes must start below it too.
inline bool BelowTop(Address start, uint64_t count) {
  return start < kTopOfMemory && count <= kTopOfMemory - start;
}

// A block as two services report it.
struct View {
  Address data;
  int32_t size;
  bool IsSized() const { return size > 0; }
};

struct Range {
  Address start;
  uint64_t count;
};

// The rule of the in-place transforms and of text: `count` bytes (0 or more)
// from `offset`, which leaves at least `bytesNeeded` bytes before a sized
// block's end, the count cut at that end; an open-ended block takes the
// count whole. Nullopt for a negative offset, an offset too near a sized
// block's end, no data, or a range past the top of memory.
std::optional<Range> CutAtEnd(const View& block, int32_t offset, int64_t count,
                              int64_t bytesNeeded);

class CallContext {
 public:
  CallContext(World& world, HostOracle& oracle, Outcome& outcome)
      : world_(world), oracle_(oracle), outcome_(outcome) {}

  World& world() { return world_; }
  HostOracle& oracle() { return oracle_; }
  void Note(Effect effect) { outcome_.effects.push_back(effect); }

  // --- Memory. A member declares every byte it may touch before it touches
  // any, so that a call over unowned memory is known before it changes a byte.
  void Touch(Address start, uint64_t count);
  uint8_t Read(Address address) { return world_.memory.Read(address); }
  void Write(Address address, uint8_t value) { world_.memory.Write(address, value); }
  std::vector<uint8_t> ReadBytes(Address start, uint64_t count);
  // A little-endian 32-bit word.
  uint32_t ReadWord(Address address);
  void WriteWord(Address address, uint32_t word);

  // --- The services. None is ever handed nil; a service the host lacks
  // gives its neutral answer and is not called.
  int32_t SizeOf(ObjectId block);
  Address DataOf(ObjectId block);
  // Size first, then data, as every member asks; nil reads as no data, size 0.
  View ViewOf(ObjectId block);
  ObjectId NewMemoryBlock(int32_t size);
  ObjectId BuildString(const std::vector<uint8_t>& bytes);
  void SetStringEncoding(ObjectId string, uint32_t encoding);
  ObjectId ConvertString(ObjectId string, uint32_t encoding);
  void UnlockString(ObjectId string);
  void UnlockObject(ObjectId object);
  ObjectId PtrToMemoryBlock(Address address);
  ObjectId FolderItemFromFSSpec(Address record);
  void FSSpecFromFolderItem(Address record, ObjectId folderItem);

  // The text of a String as the plugin reads its record: empty for nil, a
  // null buffer or a length of 0 or less.
  std::vector<uint8_t> TextOf(ObjectId string);
  // Nil for no bytes; else a String of them, tagged.
  ObjectId BuildHostString(const std::vector<uint8_t>& bytes, uint32_t encoding);

 private:
  bool Lacks(Service service) const { return world_.host.Lacks(service); }
  ObjectId Made(Object object);

  World& world_;
  HostOracle& oracle_;
  Outcome& outcome_;
};

// --- The members of each group, by the file that models them.

// Slicing and new blocks.
Value LeftZKT(CallContext& call, ObjectId self, int32_t length);
Value RightZKT(CallContext& call, ObjectId self, int32_t length);
Value MidToEndZKT(CallContext& call, ObjectId self, int32_t offset);
Value MidZKT(CallContext& call, ObjectId self, int32_t offset, int32_t length);
Value AppendZKT(CallContext& call, ObjectId self, ObjectId other);
Value BytesZKT(CallContext& call, ObjectId self);
Value NewMemoryBlockFromPtrZKT(CallContext& call, int32_t ptr);

// In-place transforms.
enum class Transform { MirrorBytes, SwapBytes16, SwapBytes32, Fill, Invert };
void TransformBytes(CallContext& call, Transform transform, ObjectId self, int32_t offset,
                    int32_t count, int32_t value);
void MirrorBitsZKT(CallContext& call, ObjectId self, int32_t offsetBit, int32_t lengthBit);

// Copying and comparing.
void CopyBytesZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                  ObjectId destBlk, int32_t destOfs);
void CopyBytesToMacPtrZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                          int32_t destPtr);
void CopyBytesFromMacPtrZKT(CallContext& call, ObjectId self, int32_t srcPtr, int32_t numBytes,
                            int32_t destOfs);
void CopyBytesToMacHandleZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                             int32_t destHandle);
void CopyBytesFromMacHandleZKT(CallContext& call, ObjectId self, int32_t srcHandle,
                               int32_t numBytes, int32_t destOfs);
Value BytesEqualZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t numBytes,
                    ObjectId destBlk, int32_t destOfs);
Value CopyNthBytesZKT(CallContext& call, ObjectId self, ObjectId source, int32_t sourceOffset,
                      int32_t destinationOffset, int32_t byteCount, int32_t stepCount,
                      int32_t numberOfSteps);
Value CopyNthBitsZKT(CallContext& call, ObjectId self, ObjectId source, int32_t sourceOffsetBits,
                     int32_t destinationOffsetBits, int32_t bitCount, int32_t stepCount,
                     int32_t numberOfSteps);

// Searching.
Value FindStringZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t maxBytes,
                    ObjectId target);
Value FindBytesZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t maxBytes,
                   ObjectId target, int32_t targOfs, int32_t targLen);

// Numeric fields and their decimal text: a field of 4 or 8 bytes, in either
// byte order, read or written as a Double or as decimal text.
enum class FieldFormat { UInt32, Int64, UInt64 };
Value ReadNumber(CallContext& call, ObjectId self, int32_t offset, FieldFormat format,
                 bool littleEndian);
void WriteNumber(CallContext& call, ObjectId self, int32_t offset, FieldFormat format,
                 bool littleEndian, double value);
Value ReadDecimal(CallContext& call, ObjectId self, int32_t offset, bool isSigned,
                  bool littleEndian);
void WriteDecimal(CallContext& call, ObjectId self, int32_t offset, bool isSigned,
                  bool littleEndian, ObjectId text);

// Text, four-character codes, addresses and folder items.
Value AddressZKT(CallContext& call, ObjectId self, int32_t offset);
Value GetStringZKT(CallContext& call, ObjectId self, int32_t offset, int32_t numBytes);
void SetStringZKT(CallContext& call, ObjectId self, ObjectId str, int32_t offset);
Value OSTypeZKT(CallContext& call, ObjectId self, int32_t offset);
void SetOSTypeZKT(CallContext& call, ObjectId self, int32_t offset, ObjectId value);
Value FSSpecZKT(CallContext& call, ObjectId self, int32_t offset);
void SetFSSpecZKT(CallContext& call, ObjectId self, int32_t offset, ObjectId value);

// The MemoryBlockZKT class.
void Close(CallContext& call, ObjectId instance);
Value Create(CallContext& call, ObjectId instance, int32_t size);
void Destructor(CallContext& call, ObjectId instance);
enum class BufferField { Memory, Size, Address };
Value ReadBufferField(CallContext& call, ObjectId instance, BufferField field);

// The fixed-width field rule (numeric fields, decimal text, four-character
// codes, FSSpec records): the address of the `width` bytes at `offset`, all
// of them declared touched, or nullopt when the field fails.
std::optional<Address> FixedWidthField(CallContext& call, ObjectId block, int32_t offset,
                                       int32_t width);

}  // namespace zkt_model
