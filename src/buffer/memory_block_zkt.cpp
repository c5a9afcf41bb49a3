#include "buffer/memory_block_zkt.h"

#include "host/record_rows.h"

namespace {

// The host reads these three words of each instance's BufferData itself.
const PropertyRecord kBufferProperties[] = {
    FIELD_PROPERTY_ROW("Address", "Integer", offsetof(BufferData, address)),
    FIELD_PROPERTY_ROW("Size", "Integer", offsetof(BufferData, size)),
    FIELD_PROPERTY_ROW("Memory", "Memoryblock", offsetof(BufferData, memory)),
};

const MethodRecord kBufferMethods[] = {
    METHOD_ROW(Close, ""),
    METHOD_ROW(Create, "(size as integer) as boolean"),
};

// The instance's plugin data lies at the offset the host wrote into the class
// record; it is read afresh on every call.
uint8_t* BufferDataAddress(HostObject instance) {
  return reinterpret_cast<uint8_t*>(instance) + gMemoryBlockZKTClass.dataOffset;
}

BufferData LoadBufferData(HostObject instance) {
  BufferData data;
  memcpy(&data, BufferDataAddress(instance), sizeof data);
  return data;
}

void StoreBufferData(HostObject instance, const BufferData& data) {
  memcpy(BufferDataAddress(instance), &data, sizeof data);
}

}  // namespace

ClassRecord gMemoryBlockZKTClass = {
    .version = kPluginInterfaceVersion,
    .name = "MemoryBlockZKT",
    .dataSize = sizeof(BufferData),
    .destructor = PLUGIN_FUNCTION(record_rows::HostCallable(&Close)),
    .properties = kBufferProperties,
    .propertyCount = CountOf(kBufferProperties),
    .methods = kBufferMethods,
    .methodCount = CountOf(kBufferMethods),
    .flags = kClassRecordFlags,
};

void Close(HostObject instance) {
  BufferData data = LoadBufferData(instance);
  // The block goes first: it must never outlive the bytes it shows.
  if (data.memory != nullptr) {
    HostApi::REALUnlockObject(data.memory);
    data.memory = nullptr;
  }
  if (data.address != 0) {
    free(AddressFromInteger(data.address));
    data.address = 0;
  }
  data.size = 0;
  StoreBufferData(instance, data);
}

int32_t Create(HostObject instance, int32_t size) {
  Close(instance);
  if (size <= 0) return 0;
  void* buffer = calloc(1, static_cast<size_t>(size));
  if (buffer == nullptr) return 0;

  // A host that cannot make the block still leaves the buffer described by
  // Address and Size, and owned by the instance.
  StoreBufferData(instance,
                  BufferData{HostApi::PtrToMemoryBlock(buffer), size, IntegerFromAddress(buffer)});
  return 1;
}
