// The static records that describe the plugin to the host. The host keeps
// their addresses for the life of the process, so they are never moved or freed.
#include "entry/registration.h"

#include "buffer/memory_block_zkt.h"
#include "host/host_api.h"
#include "host/record_rows.h"
#include "memoryblock/copying.h"
#include "memoryblock/decimal_text.h"
#include "memoryblock/numeric_fields.h"
#include "memoryblock/searching.h"
#include "memoryblock/slicing.h"
#include "memoryblock/text_fields.h"
#include "memoryblock/transforms.h"

// The Mac OS memory manager, provided by the process that loads the plugin.
extern "C" __attribute__((visibility("default"))) void* NewPtr(int32_t byteCount);

namespace {

using OffsetSlice = HostObject (*)(HostObject, int32_t);
using OffsetLengthSlice = HostObject (*)(HostObject, int32_t, int32_t);
using CopyWithinBlock = void (*)(HostObject, int32_t, int32_t, int32_t);
using CopyToBlock = void (*)(HostObject, int32_t, int32_t, HostObject, int32_t);

// The getter is a function the host calls, not HOST_READS_FIELD as in the MemoryBlockZKT class,
// because the extension declares no plugin data of its own and so has no field the host could
// read. PROPERTY_ROW leaves the setter null, so the property cannot be assigned.
const PropertyRecord kMemoryBlockProperties[] = {
    PROPERTY_ROW(BytesZKT, "Integer"),
};

// In the order the host shows them. The declarations' texts are the host
// language's, case included.
const MethodRecord kMemoryBlockMethods[] = {
    METHOD_ROW(MirrorBytesZKT, "(offsetByte as Integer, lengthByte as integer)"),
    METHOD_ROW(MirrorBitsZKT, "(offsetBit as Integer, lengthBit as integer)"),
    METHOD_ROW(AddressZKT, "(offset as Integer) as Integer"),
    ASSIGNABLE_ROW(OSTypeZKT, "(offset as Integer) as String"),
    METHOD_ROW(GetStringZKT, "(offset as Integer, numBytes as Integer) as String"),
    METHOD_ROW(SetStringZKT, "(str as String, offset as Integer)"),
    ASSIGNABLE_ROW(ULongZKT, "(offset as Integer) as Double"),
    ASSIGNABLE_ROW(Int64StrZKT, "(offset as Integer) as String"),
    ASSIGNABLE_ROW(Int64DoubleZKT, "(offset as Integer) as Double"),
    ASSIGNABLE_ROW(UInt64StrZKT, "(offset as Integer) as String"),
    ASSIGNABLE_ROW(UInt64DoubleZKT, "(offset as Integer) as Double"),
    ASSIGNABLE_ROW(ULongEndianZKT, "(offset as Integer, LittleEndian as boolean) as Double"),
    ASSIGNABLE_ROW(Int64StrEndianZKT, "(offset as Integer, LittleEndian as boolean) as String"),
    ASSIGNABLE_ROW(Int64DoubleEndianZKT, "(offset as Integer, LittleEndian as boolean) as Double"),
    ASSIGNABLE_ROW(UInt64StrEndianZKT, "(offset as Integer, LittleEndian as boolean) as String"),
    ASSIGNABLE_ROW(UInt64DoubleEndianZKT, "(offset as Integer, LittleEndian as boolean) as Double"),
    METHOD_ROW(SwapBytesZKT, "(offset as Integer, numBytes as Integer)"),
    METHOD_ROW(SwapBytes16ZKT, "(offset as Integer, numBytes as Integer)"),
    METHOD_ROW(SwapBytes32ZKT, "(offset as Integer, numBytes as Integer)"),
    METHOD_ROW(BytesEqualZKT,
               "(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as "
               "Integer) as Boolean"),
    OVERLOAD_ROW(CopyBytesZKT, CopyWithinBlock,
                 "(srcOfs as Integer, numBytes as Integer, destOfs as Integer)"),
    OVERLOAD_ROW(CopyBytesZKT, CopyToBlock,
                 "(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as "
                 "Integer)"),
    METHOD_ROW(CopyBytesToMacPtrZKT,
               "(srcOfs as Integer, numBytes as Integer, destPtr as Integer)"),
    METHOD_ROW(CopyBytesFromMacPtrZKT,
               "(srcPtr as Integer, numBytes as Integer, destOfs as Integer)"),
    METHOD_ROW(CopyBytesToMacHandleZKT,
               "(srcOfs as Integer, numBytes as Integer, destHandle as Integer)"),
    METHOD_ROW(CopyBytesFromMacHandleZKT,
               "(srcHandle as Integer, numBytes as Integer, destOfs as Integer)"),
    METHOD_ROW(FindStringZKT,
               "(srcOfs as Integer, maxBytes as Integer, target as String) as Integer"),
    METHOD_ROW(FindBytesZKT,
               "(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as "
               "Integer, targLen as Integer) as Integer"),
    ASSIGNABLE_ROW(FSSpecZKT, "(offset as Integer) as FolderItem"),
    OVERLOAD_ROW(MidZKT, OffsetSlice, "(offset as integer) as Memoryblock"),
    OVERLOAD_ROW(MidZKT, OffsetLengthSlice,
                 "(offset As Integer, length As Integer) as Memoryblock"),
    METHOD_ROW(LeftZKT, "(length as integer) as Memoryblock"),
    METHOD_ROW(RightZKT, "(length As Integer) as Memoryblock"),
    METHOD_ROW(AppendZKT, "(other as Memoryblock) as Memoryblock"),
    METHOD_ROW(FillBytesZKT, "(offset as integer, count as integer, value as integer)"),
    METHOD_ROW(InvertBytesZKT, "(offset as integer, count as integer)"),
    METHOD_ROW(CopyNthBytesZKT,
               "(source as memoryblock, SourceOffsetBytes as integer, DestinationOffsetBytes as "
               "integer, ByteCount as integer, StepCount as integer, NumberOfSteps as integer) "
               "as boolean"),
    METHOD_ROW(CopyNthBitsZKT,
               "(source as memoryblock, SourceOffsetBits as integer, DestinationOffsetBits as "
               "integer, BitCount as integer, StepCount as integer, NumberOfSteps as integer) as "
               "boolean"),
};

// Not const, because UseLegacyMethodTable may replace `methods` before registration. The words not
// named here are zero: there is no plugin data, and no destructor to run when a block goes away.
ClassRecord gMemoryBlockExtension = {
    .version = kPluginInterfaceVersion,
    .name = "MemoryBlock",
    .properties = kMemoryBlockProperties,
    .propertyCount = CountOf(kMemoryBlockProperties),
    .methods = kMemoryBlockMethods,
    .methodCount = CountOf(kMemoryBlockMethods),
    .flags = kClassRecordFlags,
};

// Stands alone rather than in a class record's table, so RegisterPlugin hands it over by its own
// address.
MethodRecord gNewMemoryBlockFromPtr =
    METHOD_ROW(NewMemoryBlockFromPtrZKT, "(ptr as integer) as memoryblock");

// A host older than 5.9 reads 12-byte method records. The copy lives as long
// as the process, as the host expects of every table it is given.
bool UseLegacyMethodTable(ClassRecord& record) {
  // The count is widened before multiplying, so the product is formed in 64 bits. Two methods, as
  // in MemoryBlockZKT, need 2 * 12 = 24 bytes, where the 16-byte records take 32.
  const int64_t bytes = int64_t{record.methodCount} * sizeof(LegacyMethodRecord);
  auto* legacy = static_cast<LegacyMethodRecord*>(NewPtr(static_cast<int32_t>(bytes)));
  // Nothing in the record has changed yet, so on failure it still points at the 16-byte table and
  // the caller must not register it with an older host.
  if (legacy == nullptr) return false;
  // `methods` is untyped, so this cast holds only while the record still has its original table.
  // Run a second time on the same record, the loop would step by 16 bytes through 12-byte entries.
  const auto* methods = static_cast<const MethodRecord*>(record.methods);
  for (uint32_t i = 0; i < record.methodCount; ++i) {
    // Dropping `flags` puts the second entry at byte 12. In the 16-byte table that place holds the
    // first entry's flags, 4, which an older host would take for a function address. The
    // declaration pointers are shared with the original rows, whose text is static.
    legacy[i] = LegacyMethodRecord{methods[i].function, methods[i].setter, methods[i].declaration};
  }
  // Swapped in only once every entry is filled. `methodCount` stays right because the copy has one
  // entry for each original.
  record.methods = legacy;
  return true;
}

// Gives the record to `registerService` in the form this host reads. A record
// whose legacy table cannot be had is not registered: an older host would
// misread the 16-byte one.
void RegisterClassRecord(ClassRecord& record,
                         HostApi::Service<void(ClassRecord*)>& registerService) {
  // A host without the version service answers 0.0 and so counts as older; exactly 5.9 keeps the
  // 16-byte table.
  const bool hostIsOlderThan59 = HostApi::REALGetRBVersion() < 5.9;
  // The && makes the copy only for an older host; a newer one gets the static table untouched.
  if (hostIsOlderThan59 && !UseLegacyMethodTable(record)) return;
  // Must follow the table swap, since the host reads the record from here on. It gets the global
  // itself, not a copy: the data offset it writes has to land where BufferDataAddress reads it.
  registerService(&record);
}

}  // namespace

// The resolver must be set before this runs. Without it every service lookup gives null and all
// three registrations silently do nothing.
void RegisterPlugin() {
  RegisterClassRecord(gMemoryBlockExtension, HostApi::PluginRegisterClassExtension);
  // Until this call `dataOffset` is 0, so Close and Create can find an instance's data only after
  // the host has registered the class.
  RegisterClassRecord(gMemoryBlockZKTClass, HostApi::PluginRegisterClass);
  // Needs no legacy copy: a single record has no following entry to misplace, and its first three
  // words lie at bytes 0, 4 and 8 in both layouts.
  HostApi::PluginRegisterMethod(&gNewMemoryBlockFromPtr);
}
