// MemoryBlockZKT: each instance's plugin data is three little-endian words,
// Memory at byte 0, Size at 4 and Address at 8, and owns at most one
// zero-filled buffer.
#include <stdexcept>

#include "call_context.h"

namespace zkt_model {

namespace {

constexpr Address kMemoryWord = 0;
constexpr Address kSizeWord = 4;
constexpr Address kAddressWord = 8;
constexpr uint64_t kBufferDataBytes = 12;

Address BufferData(CallContext& call, ObjectId instance) {
  const Address data = call.world().Get(instance).instance.pluginData;
  call.Touch(data, kBufferDataBytes);
  return data;
}

// The live object the host knows by a word of the plugin data.
ObjectId ObjectOf(CallContext& call, uint32_t reference) {
  const ObjectId object = call.world().FindByReference(reference);
  if (object == 0) throw std::logic_error("the Memory word names no live object");
  return object;
}

}  // namespace

// The block goes before the buffer it covers.
void Close(CallContext& call, ObjectId instance) {
  const Address data = BufferData(call, instance);
  const uint32_t memory = call.ReadWord(data + kMemoryWord);
  const uint32_t address = call.ReadWord(data + kAddressWord);
  if (memory != 0) {
    call.UnlockObject(ObjectOf(call, memory));
    call.WriteWord(data + kMemoryWord, 0);
  }
  if (address != 0) {
    call.world().memory.Remove(address);
    call.Note({Effect::Kind::Freed, 0, ObjectKind::Block, 0, address});
    call.WriteWord(data + kAddressWord, 0);
  }
  call.WriteWord(data + kSizeWord, 0);
}

// Whatever the instance owned is released first, whatever happens next.
Value Create(CallContext& call, ObjectId instance, int32_t size) {
  Close(call, instance);
  if (size <= 0) return Value::OfBoolean(0);
  const std::optional<Address> buffer = call.oracle().ZeroFilledBuffer(size);
  if (!buffer) return Value::OfBoolean(0);
  call.world().memory.Add(*buffer, std::vector<uint8_t>(static_cast<size_t>(size), 0));
  call.Note({Effect::Kind::Allocated, 0, ObjectKind::Block, 0, *buffer, size});

  const Address data = BufferData(call, instance);
  call.WriteWord(data + kAddressWord, static_cast<uint32_t>(*buffer));
  call.WriteWord(data + kSizeWord, static_cast<uint32_t>(size));
  // The block is made from the address alone, so it is open-ended; nil stays nil.
  const ObjectId memory = call.PtrToMemoryBlock(*buffer);
  uint32_t reference = 0;
  if (memory != 0) {
    reference = call.oracle().ReferenceOf(memory);
    call.world().Identify(memory, reference);
  }
  call.WriteWord(data + kMemoryWord, reference);
  return Value::OfBoolean(1);
}

void Destructor(CallContext& call, ObjectId instance) {
  Close(call, instance);
  call.world().Forget(instance);
}

Value ReadBufferField(CallContext& call, ObjectId instance, BufferField field) {
  const Address data = BufferData(call, instance);
  switch (field) {
    case BufferField::Memory: {
      const uint32_t memory = call.ReadWord(data + kMemoryWord);
      return Value::OfObject(Type::MemoryBlock, memory != 0 ? ObjectOf(call, memory) : 0);
    }
    case BufferField::Size:
      return Value::OfInteger(static_cast<int32_t>(call.ReadWord(data + kSizeWord)));
    case BufferField::Address:
      return Value::OfInteger(static_cast<int32_t>(call.ReadWord(data + kAddressWord)));
  }
  return Value();
}

}  // namespace zkt_model
