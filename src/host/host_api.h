// The plugin's only road to the host: one wrapper per host service, each
// resolved by name on first use. A service the host lacks answers with the
// neutral result noted beside its wrapper, and is looked up again next time.
#pragma once

#include <stdint.h>

#include "host/records.h"

// Opaque references to host objects; nil is null.
struct HostObjectOpaque;
struct HostStringOpaque;
using HostObject = HostObjectOpaque*;  // a MemoryBlock, FolderItem or class instance
using HostString = HostStringOpaque*;

// Maps a service name to the service's address, or to null.
using HostResolver = void* (*)(const char* serviceName);

namespace HostApi {

void SetResolver(HostResolver resolver);

// Asks the resolver directly, bypassing the cache.
void* ResolveUncached(const char* serviceName);

HostString REALBuildString(const void* bytes, int32_t length);  // nil
void REALSetStringEncoding(HostString string, uint32_t encoding);
HostString REALConvertString(HostString string, uint32_t encoding);  // nil
void REALUnlockString(HostString string);
void REALUnlockObject(HostObject object);
HostObject newMemoryBlock(int32_t size);       // nil
void* memoryBlockGetPtr(HostObject block);     // null
int32_t memoryBlockGetSize(HostObject block);  // 0
HostObject PtrToMemoryBlock(void* address);    // nil
HostObject FolderItemFromFSSpec(const void* fsSpec);                 // nil
bool REALFSSpecFromFolderItem(void* fsSpec, HostObject folderItem);  // false
double REALGetRBVersion();  // 0.0, which is older than any version with the service
void PluginRegisterClassExtension(ClassRecord* record);
void PluginRegisterClass(ClassRecord* record);
void PluginRegisterMethod(MethodRecord* record);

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
