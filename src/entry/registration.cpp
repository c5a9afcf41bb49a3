// The static records that describe the plugin to the host. The host keeps
// their addresses for the life of the process, so they are never moved or freed.
#include "entry/registration.h"

#include <stddef.h>

#include "buffer/memory_block_zkt.h"
#include "host/host_api.h"
#include "host/records.h"
#include "memoryblock/copying.h"
#include "memoryblock/decimal_text.h"
#include "memoryblock/numeric_fields.h"
#include "memoryblock/searching.h"
#include "memoryblock/slicing.h"
#include "memoryblock/text_fields.h"
#include "memoryblock/transforms.h"

// The Mac OS memory manager, provided by the process that loads the plugin.
extern "C" __attribute__((visibility("default"))) void* NewPtr(int32_t byteCount);

// A plain address constant, so that the tables need no code to initialise them.
#define PLUGIN_FUNCTION(function) reinterpret_cast<PluginFunction>(function)

namespace {

using OffsetSlice = HostObject (*)(HostObject, int32_t);
using OffsetLengthSlice = HostObject (*)(HostObject, int32_t, int32_t);
using CopyWithinBlock = void (*)(HostObject, int32_t, int32_t, int32_t);
using CopyToBlock = void (*)(HostObject, int32_t, int32_t, HostObject, int32_t);

template <typename Record, uint32_t count>
constexpr uint32_t CountOf(const Record (&)[count]) {
  return count;
}

const PropertyRecord kMemoryBlockProperties[] = {
    {0, "BytesZKT", "Integer", kPropertyRecordFlags, PLUGIN_FUNCTION(BytesZKT), nullptr, 0, {}},
};

const MethodRecord kMemoryBlockMethods[] = {
    {PLUGIN_FUNCTION(MirrorBytesZKT), nullptr,
     "MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)", kMethodRecordFlags},
    {PLUGIN_FUNCTION(MirrorBitsZKT), nullptr,
     "MirrorBitsZKT(offsetBit as Integer, lengthBit as integer)", kMethodRecordFlags},
    {PLUGIN_FUNCTION(AddressZKT), nullptr, "AddressZKT(offset as Integer) as Integer",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(OSTypeZKT), PLUGIN_FUNCTION(SetOSTypeZKT),
     "OSTypeZKT(offset as Integer) as String", kMethodRecordFlags},
    {PLUGIN_FUNCTION(GetStringZKT), nullptr,
     "GetStringZKT(offset as Integer, numBytes as Integer) as String", kMethodRecordFlags},
    {PLUGIN_FUNCTION(SetStringZKT), nullptr, "SetStringZKT(str as String, offset as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(ULongZKT), PLUGIN_FUNCTION(SetULongZKT),
     "ULongZKT(offset as Integer) as Double", kMethodRecordFlags},
    {PLUGIN_FUNCTION(Int64StrZKT), PLUGIN_FUNCTION(SetInt64StrZKT),
     "Int64StrZKT(offset as Integer) as String", kMethodRecordFlags},
    {PLUGIN_FUNCTION(Int64DoubleZKT), PLUGIN_FUNCTION(SetInt64DoubleZKT),
     "Int64DoubleZKT(offset as Integer) as Double", kMethodRecordFlags},
    {PLUGIN_FUNCTION(UInt64StrZKT), PLUGIN_FUNCTION(SetUInt64StrZKT),
     "UInt64StrZKT(offset as Integer) as String", kMethodRecordFlags},
    {PLUGIN_FUNCTION(UInt64DoubleZKT), PLUGIN_FUNCTION(SetUInt64DoubleZKT),
     "UInt64DoubleZKT(offset as Integer) as Double", kMethodRecordFlags},
    {PLUGIN_FUNCTION(ULongEndianZKT), PLUGIN_FUNCTION(SetULongEndianZKT),
     "ULongEndianZKT(offset as Integer, LittleEndian as boolean) as Double", kMethodRecordFlags},
    {PLUGIN_FUNCTION(Int64StrEndianZKT), PLUGIN_FUNCTION(SetInt64StrEndianZKT),
     "Int64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String", kMethodRecordFlags},
    {PLUGIN_FUNCTION(Int64DoubleEndianZKT), PLUGIN_FUNCTION(SetInt64DoubleEndianZKT),
     "Int64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(UInt64StrEndianZKT), PLUGIN_FUNCTION(SetUInt64StrEndianZKT),
     "UInt64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(UInt64DoubleEndianZKT), PLUGIN_FUNCTION(SetUInt64DoubleEndianZKT),
     "UInt64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(SwapBytesZKT), nullptr, "SwapBytesZKT(offset as Integer, numBytes as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(SwapBytes16ZKT), nullptr,
     "SwapBytes16ZKT(offset as Integer, numBytes as Integer)", kMethodRecordFlags},
    {PLUGIN_FUNCTION(SwapBytes32ZKT), nullptr,
     "SwapBytes32ZKT(offset as Integer, numBytes as Integer)", kMethodRecordFlags},
    {PLUGIN_FUNCTION(BytesEqualZKT), nullptr,
     "BytesEqualZKT(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer) as Boolean",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(static_cast<CopyWithinBlock>(CopyBytesZKT)), nullptr,
     "CopyBytesZKT(srcOfs as Integer, numBytes as Integer, destOfs as Integer)", kMethodRecordFlags},
    {PLUGIN_FUNCTION(static_cast<CopyToBlock>(CopyBytesZKT)), nullptr,
     "CopyBytesZKT(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(CopyBytesToMacPtrZKT), nullptr,
     "CopyBytesToMacPtrZKT(srcOfs as Integer, numBytes as Integer, destPtr as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(CopyBytesFromMacPtrZKT), nullptr,
     "CopyBytesFromMacPtrZKT(srcPtr as Integer, numBytes as Integer, destOfs as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(CopyBytesToMacHandleZKT), nullptr,
     "CopyBytesToMacHandleZKT(srcOfs as Integer, numBytes as Integer, destHandle as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(CopyBytesFromMacHandleZKT), nullptr,
     "CopyBytesFromMacHandleZKT(srcHandle as Integer, numBytes as Integer, destOfs as Integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(FindStringZKT), nullptr,
     "FindStringZKT(srcOfs as Integer, maxBytes as Integer, target as String) as Integer",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(FindBytesZKT), nullptr,
     "FindBytesZKT(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as "
     "Integer, targLen as Integer) as Integer",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(FSSpecZKT), PLUGIN_FUNCTION(SetFSSpecZKT),
     "FSSpecZKT(offset as Integer) as FolderItem", kMethodRecordFlags},
    {PLUGIN_FUNCTION(static_cast<OffsetSlice>(MidZKT)), nullptr,
     "MidZKT(offset as integer) as Memoryblock", kMethodRecordFlags},
    {PLUGIN_FUNCTION(static_cast<OffsetLengthSlice>(MidZKT)), nullptr,
     "MidZKT(offset As Integer, length As Integer) as Memoryblock", kMethodRecordFlags},
    {PLUGIN_FUNCTION(LeftZKT), nullptr, "LeftZKT(length as integer) as Memoryblock",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(RightZKT), nullptr, "RightZKT(length As Integer) as Memoryblock",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(AppendZKT), nullptr, "AppendZKT(other as Memoryblock) as Memoryblock",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(FillBytesZKT), nullptr,
     "FillBytesZKT(offset as integer, count as integer, value as integer)", kMethodRecordFlags},
    {PLUGIN_FUNCTION(InvertBytesZKT), nullptr, "InvertBytesZKT(offset as integer, count as integer)",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(CopyNthBytesZKT), nullptr,
     "CopyNthBytesZKT(source as memoryblock, SourceOffsetBytes as integer, DestinationOffsetBytes "
     "as integer, ByteCount as integer, StepCount as integer, NumberOfSteps as integer) as boolean",
     kMethodRecordFlags},
    {PLUGIN_FUNCTION(CopyNthBitsZKT), nullptr,
     "CopyNthBitsZKT(source as memoryblock, SourceOffsetBits as integer, DestinationOffsetBits as "
     "integer, BitCount as integer, StepCount as integer, NumberOfSteps as integer) as boolean",
     kMethodRecordFlags},
};

ClassRecord gMemoryBlockExtension = {
    .version = kPluginInterfaceVersion,
    .name = "MemoryBlock",
    .properties = kMemoryBlockProperties,
    .propertyCount = CountOf(kMemoryBlockProperties),
    .methods = kMemoryBlockMethods,
    .methodCount = CountOf(kMemoryBlockMethods),
    .flags = kClassRecordFlags,
};

// The host reads these three words of each instance's BufferData itself.
const PropertyRecord kBufferProperties[] = {
    {0, "Address", "Integer", kPropertyRecordFlags, HOST_READS_FIELD, nullptr,
     offsetof(BufferData, address), {}},
    {0, "Size", "Integer", kPropertyRecordFlags, HOST_READS_FIELD, nullptr,
     offsetof(BufferData, size), {}},
    {0, "Memory", "Memoryblock", kPropertyRecordFlags, HOST_READS_FIELD, nullptr,
     offsetof(BufferData, memory), {}},
};

const MethodRecord kBufferMethods[] = {
    {PLUGIN_FUNCTION(Close), nullptr, "Close", kMethodRecordFlags},
    {PLUGIN_FUNCTION(Create), nullptr, "Create(size as integer) as boolean", kMethodRecordFlags},
};

ClassRecord gBufferClass = {
    .version = kPluginInterfaceVersion,
    .name = "MemoryBlockZKT",
    .dataSize = sizeof(BufferData),
    .destructor = PLUGIN_FUNCTION(Close),
    .properties = kBufferProperties,
    .propertyCount = CountOf(kBufferProperties),
    .methods = kBufferMethods,
    .methodCount = CountOf(kBufferMethods),
    .flags = kClassRecordFlags,
};

MethodRecord gNewMemoryBlockFromPtr = {
    PLUGIN_FUNCTION(NewMemoryBlockFromPtrZKT), nullptr,
    "NewMemoryBlockFromPtrZKT(ptr as integer) as memoryblock", kMethodRecordFlags};

// A host older than 5.9 reads 12-byte method records. The copy lives as long
// as the process, as the host expects of every table it is given.
bool UseLegacyMethodTable(ClassRecord& record) {
  const int64_t bytes = int64_t{record.methodCount} * sizeof(LegacyMethodRecord);
  auto* legacy = static_cast<LegacyMethodRecord*>(NewPtr(static_cast<int32_t>(bytes)));
  if (legacy == nullptr) return false;
  const auto* methods = static_cast<const MethodRecord*>(record.methods);
  for (uint32_t i = 0; i < record.methodCount; ++i) {
    legacy[i] = LegacyMethodRecord{methods[i].function, methods[i].setter, methods[i].declaration};
  }
  record.methods = legacy;
  return true;
}

// Gives the record to `registerService` in the form this host reads. A record
// whose legacy table cannot be had is not registered: an older host would
// misread the 16-byte one.
void RegisterClassRecord(ClassRecord& record, void (*registerService)(ClassRecord*)) {
  const bool hostIsOlderThan59 = HostApi::REALGetRBVersion() < 5.9;
  if (hostIsOlderThan59 && !UseLegacyMethodTable(record)) return;
  registerService(&record);
}

}  // namespace

uint32_t MemoryBlockZKTDataOffset() { return gBufferClass.dataOffset; }

void RegisterPlugin() {
  RegisterClassRecord(gMemoryBlockExtension, HostApi::PluginRegisterClassExtension);
  RegisterClassRecord(gBufferClass, HostApi::PluginRegisterClass);
  HostApi::PluginRegisterMethod(&gNewMemoryBlockFromPtr);
}
