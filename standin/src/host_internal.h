// The objects a Host keeps, shared by the Host and the C services, and the
// helpers more than one of the stand-in's sources needs.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "guarded_memory.h"
#include "standin/host.h"

namespace standin {

// The resolver a plugin is given: a service's address by name, or null.
void* ResolveService(const char* name);

// Reads the NUL-terminated text that a record word points to; empty for 0.
std::string TextAt(uint32_t address);

inline BlockMemory::Placement PlacementFor(bool guardPages, Guard guard) {
  if (!guardPages) return BlockMemory::Placement::Unguarded;
  return guard == Guard::BeforeFirstByte ? BlockMemory::Placement::GuardBefore
                                         : BlockMemory::Placement::GuardAfter;
}

struct Host::Object {
  explicit Object(ObjectKind objectKind) : kind(objectKind) {}
  virtual ~Object() = default;
  virtual ObjectRef Ref() { return this; }

  ObjectKind kind;
  int32_t references = 1;
};

struct StringObject final : Host::Object {
  StringObject(const uint8_t* bytes, size_t length, uint32_t encoding);
  ObjectRef Ref() override { return &record; }

  // Byte 0 of the buffer is the host's own; the text follows, then a zero byte.
  std::vector<uint8_t> buffer;
  StringRecord record{};
};

struct Host::Block final : Host::Object {
  Block() : Object(ObjectKind::MemoryBlock) {}
  std::unique_ptr<BlockMemory> memory;  // null over outside memory
  uint8_t* data = nullptr;
  int32_t reportedSize = 0;
};

struct FolderItemObject final : Host::Object {
  explicit FolderItemObject(FolderItemSpec givenItem)
      : Object(ObjectKind::FolderItem), item(std::move(givenItem)) {}
  FolderItemSpec item;
};

struct InstanceObject final : Host::Object {
  InstanceObject(const uint32_t* classRecord, size_t dataOffset, size_t dataSize);
  ~InstanceObject() override;
  ObjectRef Ref() override { return memory; }

  const uint32_t* classRecord;
  uint8_t* memory;
};

}  // namespace standin
