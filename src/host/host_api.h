// The plugin's only road to the host: one wrapper per host service, made from
// one row of HOST_SERVICES below. Each is resolved by name on first use and
// kept once found; a service the host lacks answers with its row's neutral
// result (or does nothing) and is looked up again on the next call.
#pragma once

#include "host/records.h"
#include "platform/libc.h"

// Opaque references to host objects; nil is null.
struct HostObjectOpaque;
struct HostStringOpaque;
using HostObject = HostObjectOpaque*;  // a MemoryBlock, FolderItem or class instance
using HostString = HostStringOpaque*;

// Maps a service name to the service's address, or to null.
using HostResolver = void* (*)(const char* serviceName);

// Each host service: its name, its signature, and what it answers when the
// host lacks it. A service without a result does nothing then.
#define HOST_SERVICES(SERVICE)                                                          \
  SERVICE(REALBuildString, HostString(const void* bytes, int32_t length), nullptr)      \
  SERVICE(REALSetStringEncoding, void(HostString string, uint32_t encoding))            \
  SERVICE(REALConvertString, HostString(HostString string, uint32_t encoding), nullptr) \
  SERVICE(REALUnlockString, void(HostString string))                                    \
  SERVICE(REALUnlockObject, void(HostObject object))                                    \
  SERVICE(newMemoryBlock, HostObject(int32_t size), nullptr)                            \
  SERVICE(memoryBlockGetPtr, void*(HostObject block), nullptr)                          \
  SERVICE(memoryBlockGetSize, int32_t(HostObject block), 0)                             \
  SERVICE(PtrToMemoryBlock, HostObject(void* address), nullptr)                         \
  SERVICE(FolderItemFromFSSpec, HostObject(const void* fsSpec), nullptr)                \
  SERVICE(REALFSSpecFromFolderItem, int32_t(void* fsSpec, HostObject folderItem), 0)    \
  /* 0.0 is older than any version that has the service */                              \
  SERVICE(REALGetRBVersion, double(), 0.0)                                              \
  SERVICE(PluginRegisterClassExtension, void(ClassRecord * record))                     \
  SERVICE(PluginRegisterClass, void(ClassRecord * record))                              \
  SERVICE(PluginRegisterMethod, void(MethodRecord * record))

namespace HostApi {

void SetResolver(HostResolver resolver);

// Asks the resolver directly, bypassing every cache.
void* ResolveUncached(const char* serviceName);

// A service's address, looked up until it is found and kept from then on.
class ServiceAddress {
 public:
  constexpr explicit ServiceAddress(const char* name) : name_(name) {}

  template <typename Function>
  Function Get() {
    if (address_ == nullptr) address_ = ResolveUncached(name_);
    return reinterpret_cast<Function>(address_);
  }

 private:
  const char* name_;
  void* address_ = nullptr;
};

template <typename Signature>
class Service;

template <typename Result, typename... Parameters>
class Service<Result(Parameters...)> {
 public:
  constexpr Service(const char* name, Result neutral) : address_(name), neutral_(neutral) {}

  Result operator()(Parameters... arguments) {
    const auto function = address_.Get<Result (*)(Parameters...)>();
    return function != nullptr ? function(arguments...) : neutral_;
  }

 private:
  ServiceAddress address_;
  Result neutral_;
};

template <typename... Parameters>
class Service<void(Parameters...)> {
 public:
  constexpr explicit Service(const char* name) : address_(name) {}

  void operator()(Parameters... arguments) {
    const auto function = address_.Get<void (*)(Parameters...)>();
    if (function != nullptr) function(arguments...);
  }

 private:
  ServiceAddress address_;
};

#define DECLARE_HOST_SERVICE(name, signature, ...) extern Service<signature> name;
HOST_SERVICES(DECLARE_HOST_SERVICE)
#undef DECLARE_HOST_SERVICE

}  // namespace HostApi

// A host Integer carries an address's 32 bits; in a 32-bit process addresses
// above 2^31 arrive as negative Integers and are addresses all the same.
inline uint8_t* AddressFromInteger(int32_t integer) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(integer)));
}
inline int32_t IntegerFromAddress(const void* address) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}

// The text of a host String, read straight from the host's record. A nil
// String, a negative length or a null buffer reads as empty text.
struct HostText {
  const uint8_t* bytes;
  int32_t length;
};
HostText ReadHostText(HostString string);
