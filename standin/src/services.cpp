// The host services, as the plain C functions that the resolver hands out.
// Each reaches the current Host: its service table, to count the call, fail
// it as a test asked and log what it did; its object store, for the objects
// it is given and makes; its loaded plugin, for what the plugin registers.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "object_types.h"
#include "record_layout.h"
#include "services.h"
#include "standin/conversions.h"
#include "standin/host.h"

namespace standin {

struct ServiceTable::Handlers {
  static Host& host() { return Host::Current(); }
  static ServiceTable& table() { return host().services_; }
  static ObjectStore& objects() { return host().objects_; }

  // A service as the host serves it: its name, the function that serves it,
  // and the fault a test can make its calls fail with (none for a service
  // that makes nothing). The resolver hands out all but NewPtr, which a
  // plugin finds in the process, as it finds the Mac OS memory manager.
  struct Row {
    const char* name;
    void* handler;
    ServiceFault HostFaults::*fault = nullptr;
    bool foundInProcess = false;
  };

  template <typename Function>
  static void* Handler(Function* function) {
    return reinterpret_cast<void*>(function);
  }

  // Every service the resolver can answer, one row each.
  static std::span<const Row> Rows() {
    static const Row kRows[] = {
        {"REALBuildString", Handler(&BuildString), &HostFaults::buildString},
        {"REALSetStringEncoding", Handler(&SetStringEncoding)},
        {"REALConvertString", Handler(&ConvertString), &HostFaults::convertString},
        {"REALUnlockString", Handler(&UnlockString)},
        {"REALUnlockObject", Handler(&UnlockObject)},
        {"newMemoryBlock", Handler(&NewMemoryBlock), &HostFaults::newMemoryBlock},
        {"memoryBlockGetPtr", Handler(&MemoryBlockGetPtr)},
        {"memoryBlockGetSize", Handler(&MemoryBlockGetSize)},
        {"PtrToMemoryBlock", Handler(&PtrToMemoryBlock), &HostFaults::ptrToMemoryBlock},
        {"FolderItemFromFSSpec", Handler(&FolderItemFromFSSpec), &HostFaults::folderItemFromFSSpec},
        {"REALFSSpecFromFolderItem", Handler(&FSSpecFromFolderItem)},
        {"REALGetRBVersion", Handler(&GetRBVersion)},
        {"RegisterPluginVersion", Handler(&RegisterPluginVersion)},
        {"PluginRegisterClassExtension", Handler(&RegisterClassExtension)},
        {"PluginRegisterClass", Handler(&RegisterClass)},
        {"PluginRegisterMethod", Handler(&RegisterMethod)},
        {"NewPtr", Handler(&NewPtr), &HostFaults::newPtr, true},
    };
    return kRows;
  }

  // The row of the service `handler` serves, found once.
  template <auto handler>
  static const Row& RowOf() {
    static const Row& row = *std::find_if(Rows().begin(), Rows().end(), [](const Row& candidate) {
      return candidate.handler == Handler(handler);
    });
    return row;
  }
  template <auto handler>
  static const char* NameOf() {
    return RowOf<handler>().name;
  }

  // Where a service's calls are counted in the current Host, found by name
  // once per Host: every call of every service counts, and a lookup by name
  // would cost more than most services do.
  class CallCount {
   public:
    explicit CallCount(const char* service) : service_(service) {}

    // Counts one call and gives its number, from 1.
    size_t Next() {
      ServiceTable& current = table();
      if (tableSerial_ != current.serial_) {
        // A map's entries stay where they are as others are added.
        count_ = &current.serviceCalls_[service_];
        tableSerial_ = current.serial_;
      }
      return ++*count_;
    }

   private:
    const char* service_;
    uint64_t tableSerial_ = 0;
    size_t* count_ = nullptr;
  };

  // Counts one call of the service `handler` serves and gives its number, from 1.
  template <auto handler>
  static size_t CountCall() {
    static CallCount count(NameOf<handler>());
    return count.Next();
  }
  // Counts one call; true when the service's fault makes this one fail.
  template <auto handler>
  static bool CallFails() {
    return (table().faults_.*RowOf<handler>().fault).FailsCall(CountCall<handler>());
  }

  template <auto handler>
  static StringObject* StringArgument(void* string) {
    return static_cast<StringObject*>(
        objects().Find(string, ObjectKind::String, NameOf<handler>()));
  }
  template <auto handler>
  static BlockObject* BlockArgument(void* block) {
    return static_cast<BlockObject*>(
        objects().Find(block, ObjectKind::MemoryBlock, NameOf<handler>()));
  }

  static void Log(ServiceEvent event) {
    if (table().serviceLog_) table().serviceLog_->push_back(event);
  }

  // An object a service made, logged.
  static ObjectRef Made(ObjectRef made) {
    Log({ServiceEvent::Kind::Made, made, objects().KindOf(made)});
    return made;
  }

  static void Released(ObjectRef object) {
    Log({ServiceEvent::Kind::Released, object});
    objects().Release(object);
  }

  static void* BuildString(const void* bytes, int32_t length) {
    if (CallFails<&BuildString>() || length < 0 || (bytes == nullptr && length > 0)) return nullptr;
    return Made(objects().NewString({static_cast<const char*>(bytes), static_cast<size_t>(length)},
                                    encoding::kUntagged));
  }

  static void SetStringEncoding(void* string, uint32_t code) {
    CountCall<&SetStringEncoding>();
    if (StringObject* found = StringArgument<&SetStringEncoding>(string)) {
      found->record.encoding = code;
      Log({ServiceEvent::Kind::Tagged, string, ObjectKind::String, code});
    }
  }

  static void* ConvertString(void* string, uint32_t code) {
    if (CallFails<&ConvertString>() || string == nullptr) return nullptr;
    StringObject* source = StringArgument<&ConvertString>(string);
    if (source == nullptr) return nullptr;
    // A test may have made the record's length word negative: no text then.
    const size_t length = static_cast<size_t>(std::max(source->record.length, int32_t{0}));
    const std::optional<std::string> converted =
        ConvertedText({reinterpret_cast<const char*>(source->buffer.data() + 1), length},
                      source->record.encoding, code);
    if (!converted) return nullptr;
    return Made(objects().NewString(*converted, code));
  }

  static void UnlockString(void* string) {
    CountCall<&UnlockString>();
    if (StringArgument<&UnlockString>(string) != nullptr) Released(string);
  }

  static void UnlockObject(void* object) {
    CountCall<&UnlockObject>();
    if (!objects().IsAlive(object) || objects().KindOf(object) == ObjectKind::String) {
      table().ReportMisuse(std::string(NameOf<&UnlockObject>()) +
                           " was given a dead object, an unknown one or a String");
      return;
    }
    Released(object);
  }

  static void* NewMemoryBlock(int32_t size) {
    const size_t call = CountCall<&NewMemoryBlock>();
    const HostFaults& faults = table().faults_;
    if (faults.newMemoryBlock.FailsCall(call) || size < 0) return nullptr;
    // The second way this service can fail, counted with its calls.
    if (faults.newMemoryBlockNullData.FailsCall(call)) {
      return Made(objects().NewBlockOver(nullptr, size));
    }
    return Made(objects().NewZeroedBlock(static_cast<size_t>(size)));
  }

  static void* MemoryBlockGetPtr(void* block) {
    CountCall<&MemoryBlockGetPtr>();
    if (block == nullptr) return nullptr;
    BlockObject* found = BlockArgument<&MemoryBlockGetPtr>(block);
    return found != nullptr ? found->data : nullptr;
  }

  static int32_t MemoryBlockGetSize(void* block) {
    CountCall<&MemoryBlockGetSize>();
    if (block == nullptr) return 0;
    BlockObject* found = BlockArgument<&MemoryBlockGetSize>(block);
    return found != nullptr ? found->reportedSize : 0;
  }

  static void* PtrToMemoryBlock(void* address) {
    if (CallFails<&PtrToMemoryBlock>()) return nullptr;
    return Made(objects().NewBlockOver(address, 0));
  }

  static void* FolderItemFromFSSpec(const void* record) {
    if (CallFails<&FolderItemFromFSSpec>() || record == nullptr) return nullptr;
    return Made(objects().NewFolderItem(FolderItemSpecOf(static_cast<const uint8_t*>(record))));
  }

  static int32_t FSSpecFromFolderItem(void* record, void* folderItem) {
    CountCall<&FSSpecFromFolderItem>();
    Log({ServiceEvent::Kind::FilledFSSpec, folderItem, ObjectKind::FolderItem, 0, record});
    if (record == nullptr || folderItem == nullptr) return 0;
    auto* found = static_cast<FolderItemObject*>(
        objects().Find(folderItem, ObjectKind::FolderItem, NameOf<&FSSpecFromFolderItem>()));
    if (found == nullptr) return 0;
    const std::array<uint8_t, kFSSpecSize> filled = FSSpecRecordOf(found->item);
    memcpy(record, filled.data(), filled.size());
    return 1;
  }

  static double GetRBVersion() {
    CountCall<&GetRBVersion>();
    return *table().version_;
  }

  static void RegisterPluginVersion(int32_t version) {
    CountCall<&RegisterPluginVersion>();
    host().plugin_.RegisterVersion(NameOf<&RegisterPluginVersion>(), version);
  }

  static void RegisterClassExtension(uint32_t* record) {
    CountCall<&RegisterClassExtension>();
    host().plugin_.RegisterExtension(NameOf<&RegisterClassExtension>(), record);
  }

  static void RegisterClass(uint32_t* record) {
    CountCall<&RegisterClass>();
    host().plugin_.RegisterClass(NameOf<&RegisterClass>(), record);
  }

  static void RegisterMethod(uint32_t* record) {
    CountCall<&RegisterMethod>();
    host().plugin_.RegisterMethod(NameOf<&RegisterMethod>(), record);
  }

  static void* NewPtr(int32_t byteCount) {
    if (CallFails<&NewPtr>() || byteCount < 0) return nullptr;
    void* block = calloc(1, byteCount > 0 ? static_cast<size_t>(byteCount) : 1);
    if (block != nullptr) table().newPtrBlocks_.push_back(block);
    return block;
  }

  // The lean host's services (HostOptions::leanServices): each trusts its
  // argument to be a live object of the kind it takes.
  struct Lean {
    static BlockObject& BlockAt(void* block) {
      return *static_cast<BlockObject*>(static_cast<ObjectStore::Object*>(block));
    }

    static void* MemoryBlockGetPtr(void* block) {
      return block != nullptr ? BlockAt(block).data : nullptr;
    }
    static int32_t MemoryBlockGetSize(void* block) {
      return block != nullptr ? BlockAt(block).reportedSize : 0;
    }
    static void* BuildString(const void* bytes, int32_t length) {
      if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
      return objects().NewString({static_cast<const char*>(bytes), static_cast<size_t>(length)},
                                 encoding::kUntagged);
    }
    static void SetStringEncoding(void* string, uint32_t code) {
      static_cast<StringRecord*>(string)->encoding = code;
    }
  };

  // The services the lean host serves its own way, each by its name.
  struct LeanRow {
    const char* name;
    void* handler;
  };
  static std::span<const LeanRow> LeanRows() {
    static const LeanRow kRows[] = {
        {"memoryBlockGetPtr", Handler(&Lean::MemoryBlockGetPtr)},
        {"memoryBlockGetSize", Handler(&Lean::MemoryBlockGetSize)},
        {"REALBuildString", Handler(&Lean::BuildString)},
        {"REALSetStringEncoding", Handler(&Lean::SetStringEncoding)},
    };
    return kRows;
  }

  // The handler of the service `name`, or null for none.
  static void* HandlerOf(const ServiceTable& current, const char* name) {
    if (current.missingServices_.count(name) != 0) return nullptr;
    if (current.leanServices_) {
      for (const LeanRow& row : LeanRows()) {
        if (std::string_view(row.name) == name) return row.handler;
      }
    }
    for (const Row& row : Rows()) {
      if (std::string_view(row.name) != name || row.foundInProcess) continue;
      // A host without a version has no service to ask it of.
      if (row.handler == Handler(&GetRBVersion) && !current.version_) return nullptr;
      return row.handler;
    }
    return nullptr;
  }

  // An ELF plugin gets the handler itself; a Mach-O bundle an entry that
  // holds each of its calls to Darwin's stack rule.
  static void* Resolve(const char* name) {
    ++host().services_.resolverQueries_[name];
    return HandedOut(name);
  }
  static void* HandedOut(const char* name) {
    Host& current = host();
    void* handler = HandlerOf(current.services_, name);
    return handler != nullptr ? current.plugin_.CrossingTo(handler, name) : nullptr;
  }
};

// A bundle's entry goes on to the resolver even from a call it reported as
// misaligned, and gcc's code for the lookup may keep SSE values on the
// stack, which must be 16-byte aligned: the resolver aligns its own.
__attribute__((force_align_arg_pointer)) void* ResolveService(const char* name) {
  return ServiceTable::Handlers::Resolve(name);
}

void* HandedOutService(const char* name) { return ServiceTable::Handlers::HandedOut(name); }

std::vector<std::string_view> ServiceNames() {
  std::vector<std::string_view> names;
  for (const ServiceTable::Handlers::Row& row : ServiceTable::Handlers::Rows()) {
    if (!row.foundInProcess) names.push_back(row.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace standin

// The Mac OS memory manager's allocator, which plugins find in the process that loads them.
extern "C" __attribute__((visibility("default"))) void* NewPtr(int32_t byteCount) {
  return standin::ServiceTable::Handlers::NewPtr(byteCount);
}
