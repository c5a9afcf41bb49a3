// What the object store keeps of each kind of object, shared by the store and
// the services, which read and change the objects the plugin hands them.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "guarded_memory.h"
#include "standin/object_store.h"

namespace standin {

struct ObjectStore::Object {
  explicit Object(ObjectKind objectKind) : kind(objectKind) {}
  virtual ~Object() = default;
  virtual ObjectRef Ref() { return this; }

  ObjectKind kind;
  int32_t references = 1;
};

struct StringObject final : ObjectStore::Object {
  StringObject(const uint8_t* bytes, size_t length, uint32_t encoding);
  ObjectRef Ref() override { return &record; }

  // Byte 0 of the buffer is the host's own; the text follows, then a zero byte.
  std::vector<uint8_t> buffer;
  StringRecord record{};
};

struct BlockObject final : ObjectStore::Object {
  BlockObject() : Object(ObjectKind::MemoryBlock) {}
  std::unique_ptr<BlockMemory> memory;  // null over outside memory
  uint8_t* data = nullptr;
  int32_t reportedSize = 0;
};

struct FolderItemObject final : ObjectStore::Object {
  explicit FolderItemObject(FolderItemSpec givenItem)
      : Object(ObjectKind::FolderItem), item(std::move(givenItem)) {}
  FolderItemSpec item;
};

struct InstanceObject final : ObjectStore::Object {
  InstanceObject(const uint32_t* classRecord, uint32_t dataOffset, uint32_t dataSize);
  ~InstanceObject() override;
  ObjectRef Ref() override { return memory; }

  const uint32_t* classRecord;
  uint8_t* memory;
};

}  // namespace standin
