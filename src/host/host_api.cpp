#include "host/host_api.h"

#include <string.h>

namespace {

HostResolver gResolver;

// Fills `cached` from the resolver unless it already holds an address; a null
// answer is not kept, so the next call asks again.
template <typename Service>
Service Resolve(const char* name, Service& cached) {
  if (cached == nullptr && gResolver != nullptr) {
    cached = reinterpret_cast<Service>(gResolver(name));
  }
  return cached;
}

}  // namespace

void HostApi::SetResolver(HostResolver resolver) { gResolver = resolver; }

void* HostApi::ResolveUncached(const char* serviceName) {
  return gResolver != nullptr ? gResolver(serviceName) : nullptr;
}

HostString HostApi::REALBuildString(const void* bytes, int32_t length) {
  static HostString (*service)(const void*, int32_t);
  return Resolve("REALBuildString", service) ? service(bytes, length) : nullptr;
}

void HostApi::REALSetStringEncoding(HostString string, uint32_t encoding) {
  static void (*service)(HostString, uint32_t);
  if (Resolve("REALSetStringEncoding", service)) service(string, encoding);
}

HostString HostApi::REALConvertString(HostString string, uint32_t encoding) {
  static HostString (*service)(HostString, uint32_t);
  return Resolve("REALConvertString", service) ? service(string, encoding) : nullptr;
}

void HostApi::REALUnlockString(HostString string) {
  static void (*service)(HostString);
  if (Resolve("REALUnlockString", service)) service(string);
}

void HostApi::REALUnlockObject(HostObject object) {
  static void (*service)(HostObject);
  if (Resolve("REALUnlockObject", service)) service(object);
}

HostObject HostApi::newMemoryBlock(int32_t size) {
  static HostObject (*service)(int32_t);
  return Resolve("newMemoryBlock", service) ? service(size) : nullptr;
}

void* HostApi::memoryBlockGetPtr(HostObject block) {
  static void* (*service)(HostObject);
  return Resolve("memoryBlockGetPtr", service) ? service(block) : nullptr;
}

int32_t HostApi::memoryBlockGetSize(HostObject block) {
  static int32_t (*service)(HostObject);
  return Resolve("memoryBlockGetSize", service) ? service(block) : 0;
}

HostObject HostApi::PtrToMemoryBlock(void* address) {
  static HostObject (*service)(void*);
  return Resolve("PtrToMemoryBlock", service) ? service(address) : nullptr;
}

HostObject HostApi::FolderItemFromFSSpec(const void* fsSpec) {
  static HostObject (*service)(const void*);
  return Resolve("FolderItemFromFSSpec", service) ? service(fsSpec) : nullptr;
}

bool HostApi::REALFSSpecFromFolderItem(void* fsSpec, HostObject folderItem) {
  static int32_t (*service)(void*, HostObject);
  return Resolve("REALFSSpecFromFolderItem", service) ? service(fsSpec, folderItem) != 0 : false;
}

double HostApi::REALGetRBVersion() {
  static double (*service)();
  return Resolve("REALGetRBVersion", service) ? service() : 0.0;
}

void HostApi::PluginRegisterClassExtension(ClassRecord* record) {
  static void (*service)(ClassRecord*);
  if (Resolve("PluginRegisterClassExtension", service)) service(record);
}

void HostApi::PluginRegisterClass(ClassRecord* record) {
  static void (*service)(ClassRecord*);
  if (Resolve("PluginRegisterClass", service)) service(record);
}

void HostApi::PluginRegisterMethod(MethodRecord* record) {
  static void (*service)(MethodRecord*);
  if (Resolve("PluginRegisterMethod", service)) service(record);
}

HostText ReadHostText(HostString string) {
  constexpr HostText kEmpty{nullptr, 0};
  if (string == nullptr) return kEmpty;

  // The record is the host's: a buffer address at byte 4 (text from buffer + 1)
  // and a signed length at byte 12. Read it as bytes; nothing guarantees alignment.
  const auto* record = reinterpret_cast<const uint8_t*>(string);
  const uint8_t* buffer;
  int32_t length;
  memcpy(&buffer, record + 4, sizeof buffer);
  memcpy(&length, record + 12, sizeof length);
  if (buffer == nullptr || length <= 0) return kEmpty;
  return HostText{buffer + 1, length};
}
