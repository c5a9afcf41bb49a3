// Left, Right, both Mids and Append copy into a new block; BytesZKT reports
// the size; NewMemoryBlockFromPtrZKT wraps an address without copying. A
// block that reports a size of 0 or less holds no bytes here.
#include <algorithm>

#include "call_context.h"

namespace zkt_model {

namespace {

Value BlockResult(ObjectId block) { return Value::OfObject(Type::MemoryBlock, block); }

// A new block holding a copy of `length` bytes at `bytes`, or nil.
ObjectId NewBlockFromBytes(CallContext& call, Address bytes, int64_t length) {
  // Every refusal comes before the new block is asked for, so a refused copy leaves no block
  // behind. The length test also makes the later casts to uint64_t well defined in meaning, since
  // a negative length would become a huge one.
  if (bytes == 0 || length <= 0) return 0;
  if (!BelowTop(bytes, static_cast<uint64_t>(length))) return 0;
  call.Touch(bytes, static_cast<uint64_t>(length));
  const ObjectId block = call.NewMemoryBlock(static_cast<int32_t>(length));
  if (block == 0) return 0;
  const Address data = call.DataOf(block);
  // The new block is already held at this point, so it is given up before nil is returned;
  // otherwise nobody could release it.
  if (data == 0) {
    call.UnlockObject(block);
    return 0;
  }
  for (int64_t i = 0; i < length; ++i) call.Write(data + i, call.Read(bytes + i));
  return block;
}

}  // namespace

Value LeftZKT(CallContext& call, ObjectId self, int32_t length) {
  if (self == 0 || length <= 0) return BlockResult(0);
  const View block = call.ViewOf(self);
  // A length past the end is cut: 10 asked of a 4-byte block copies 4. A size of 0 or less becomes
  // the minimum itself, so the next test turns it into nil.
  const int64_t count = std::min<int64_t>(length, block.size);
  if (count <= 0 || block.data == 0) return BlockResult(0);
  return BlockResult(NewBlockFromBytes(call, block.data, count));
}

Value RightZKT(CallContext& call, ObjectId self, int32_t length) {
  if (self == 0 || length <= 0) return BlockResult(0);
  const View block = call.ViewOf(self);
  if (block.size <= 0 || block.data == 0) return BlockResult(0);
  const int64_t count = std::min<int64_t>(length, block.size);
  // The copy starts `count` bytes before the end. With size 10 and length 3 it starts at byte 7;
  // with length 20 the count is cut to 10 and it starts at byte 0.
  return BlockResult(NewBlockFromBytes(call, block.data + (block.size - count), count));
}

Value MidToEndZKT(CallContext& call, ObjectId self, int32_t offset) {
  if (self == 0 || offset < 0) return BlockResult(0);
  const View block = call.ViewOf(self);
  if (block.size <= 0 || offset >= block.size || block.data == 0) return BlockResult(0);
  return BlockResult(NewBlockFromBytes(call, block.data + offset, int64_t{block.size} - offset));
}

Value MidZKT(CallContext& call, ObjectId self, int32_t offset, int32_t length) {
  if (self == 0 || length <= 0 || offset < 0) return BlockResult(0);
  const View block = call.ViewOf(self);
  if (block.size <= 0 || offset >= block.size || block.data == 0) return BlockResult(0);
  int64_t count = length;
  // The sum is taken in 64 bits because offset plus length can pass INT32_MAX. With size 10,
  // offset 8 and length 5, 13 is past the end and 2 bytes are left.
  if (int64_t{offset} + length > block.size) count = int64_t{block.size} - offset;
  return BlockResult(NewBlockFromBytes(call, block.data + offset, count));
}

// Both blocks' sizes and data addresses are asked before a new block is; a
// sized block without data makes none.
Value AppendZKT(CallContext& call, ObjectId self, ObjectId other) {
  if (self == 0 || other == 0) return BlockResult(0);
  const View first = call.ViewOf(self);
  const View second = call.ViewOf(other);
  if (!first.IsSized() && !second.IsSized()) return BlockResult(0);
  // With one sized block the result is a plain copy of it, and a missing data address ends as nil
  // in NewBlockFromBytes.
  if (!second.IsSized()) return BlockResult(NewBlockFromBytes(call, first.data, first.size));
  if (!first.IsSized()) return BlockResult(NewBlockFromBytes(call, second.data, second.size));

  const int64_t total = int64_t{first.size} + second.size;
  // The 64-bit total must fit the int32_t size that NewMemoryBlock is given below.
  if (total > INT32_MAX || first.data == 0 || second.data == 0) return BlockResult(0);
  if (!BelowTop(first.data, first.size) || !BelowTop(second.data, second.size)) {
    return BlockResult(0);
  }
  call.Touch(first.data, first.size);
  call.Touch(second.data, second.size);
  const ObjectId joined = call.NewMemoryBlock(static_cast<int32_t>(total));
  if (joined == 0) return BlockResult(0);
  const Address data = call.DataOf(joined);
  if (data == 0) {
    call.UnlockObject(joined);
    return BlockResult(0);
  }
  for (int32_t i = 0; i < first.size; ++i) call.Write(data + i, call.Read(first.data + i));
  for (int32_t i = 0; i < second.size; ++i) {
    // The second block's bytes follow the first's: with sizes 3 and 2 they go to bytes 3 and 4.
    call.Write(data + first.size + i, call.Read(second.data + i));
  }
  return BlockResult(joined);
}

Value BytesZKT(CallContext& call, ObjectId self) {
  return Value::OfInteger(self != 0 ? call.SizeOf(self) : 0);
}

Value NewMemoryBlockFromPtrZKT(CallContext& call, int32_t ptr) {
  if (ptr == 0) return BlockResult(0);
  // Going through uint32_t keeps the upper half of the address space positive: a ptr of -16 is
  // passed as 0xFFFFFFF0.
  return BlockResult(call.PtrToMemoryBlock(static_cast<uint32_t>(ptr)));
}

}  // namespace zkt_model
