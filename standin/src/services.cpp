// The host services, as the plain C functions that the resolver hands out.
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "host_internal.h"
#include "record_layout.h"

namespace standin {

namespace {

const char* IconvNameOf(uint32_t code) {
  switch (code) {
    case encoding::kMacRoman: return "MACINTOSH";
    case encoding::kASCII: return "ASCII";
    case encoding::kUTF8: return "UTF-8";
    default: return nullptr;
  }
}

// Converts with iconv; false when a character has no place in the target.
bool Convert(const char* from, const char* to, const std::vector<uint8_t>& input,
             std::vector<uint8_t>& output) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  output.assign(input.size() * 4 + 16, 0);
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
  char* out = reinterpret_cast<char*>(output.data());
  size_t inLeft = input.size();
  size_t outLeft = output.size();
  const bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
  iconv_close(converter);
  output.resize(output.size() - outLeft);
  return converted && inLeft == 0;
}

}  // namespace

std::array<uint8_t, kFSSpecSize> FSSpecRecordOf(const FolderItemSpec& item) {
  std::array<uint8_t, kFSSpecSize> record{};
  memcpy(record.data(), &item.volume, 2);
  memcpy(record.data() + 2, &item.directory, 4);
  record[6] = static_cast<uint8_t>(item.name.size());
  memcpy(record.data() + 7, item.name.data(), item.name.size());
  return record;
}

FolderItemSpec FolderItemSpecOf(const uint8_t* record) {
  FolderItemSpec item;
  memcpy(&item.volume, record, 2);
  memcpy(&item.directory, record + 2, 4);
  const size_t length = record[6] < 63 ? record[6] : 63;
  item.name.assign(reinterpret_cast<const char*>(record + 7), length);
  return item;
}

std::optional<std::string> ConvertedText(std::string_view text, uint32_t from, uint32_t to) {
  const char* fromName = IconvNameOf(from);
  const char* toName = IconvNameOf(to);
  if (fromName == nullptr || toName == nullptr || from == to) return std::string(text);
  std::vector<uint8_t> converted;
  if (!Convert(fromName, toName, std::vector<uint8_t>(text.begin(), text.end()), converted)) {
    return std::nullopt;
  }
  return std::string(converted.begin(), converted.end());
}

// What a test changes and asks of the resolver.
void Host::RemoveService(const std::string& name) { options_.missingServices.insert(name); }
void Host::RestoreService(const std::string& name) { options_.missingServices.erase(name); }

size_t Host::QueriesFor(std::string_view name) const {
  auto found = resolverQueries_.find(name);
  return found != resolverQueries_.end() ? found->second : 0;
}

void Host::KeepServiceLog(bool keep) {
  if (keep) {
    serviceLog_.emplace();
  } else {
    serviceLog_.reset();
  }
}

std::vector<ServiceEvent> Host::TakeServiceLog() {
  if (!serviceLog_) return {};
  return std::exchange(*serviceLog_, {});
}

size_t Host::CallsOf(std::string_view service) const {
  auto found = serviceCalls_.find(service);
  return found != serviceCalls_.end() ? found->second : 0;
}

struct Host::Services {
  static Host& host() { return Host::Current(); }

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
    static const Row& row = *std::find_if(Rows().begin(), Rows().end(),
                                          [](const Row& candidate) { return candidate.handler == Handler(handler); });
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
      Host& current = host();
      if (hostSerial_ != current.serial_) {
        // A map's entries stay where they are as others are added.
        count_ = &current.serviceCalls_[service_];
        hostSerial_ = current.serial_;
      }
      return ++*count_;
    }

   private:
    const char* service_;
    uint64_t hostSerial_ = 0;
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
    return (host().faults_.*RowOf<handler>().fault).FailsCall(CountCall<handler>());
  }

  template <auto handler>
  static StringObject* StringArgument(void* string) {
    return static_cast<StringObject*>(host().Find(string, ObjectKind::String, NameOf<handler>()));
  }
  template <auto handler>
  static Block* BlockArgument(void* block) {
    return static_cast<Block*>(host().Find(block, ObjectKind::MemoryBlock, NameOf<handler>()));
  }

  static void Log(ServiceEvent event) {
    if (host().serviceLog_) host().serviceLog_->push_back(event);
  }

  // An object a service made, adopted by the host and logged.
  static ObjectRef Made(std::unique_ptr<Object> object) {
    return Logged(host().Adopt(std::move(object)));
  }
  static ObjectRef Logged(ObjectRef made) {
    Log({ServiceEvent::Kind::Made, made, host().KindOf(made)});
    return made;
  }

  static void Released(ObjectRef object) {
    Log({ServiceEvent::Kind::Released, object});
    host().Release(object);
  }

  static void* BuildString(const void* bytes, int32_t length) {
    if (CallFails<&BuildString>() || length < 0 || (bytes == nullptr && length > 0)) return nullptr;
    return Made(std::make_unique<StringObject>(static_cast<const uint8_t*>(bytes),
                                               static_cast<size_t>(length), encoding::kUntagged));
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
    return Made(std::make_unique<StringObject>(reinterpret_cast<const uint8_t*>(converted->data()),
                                               converted->size(), code));
  }

  static void UnlockString(void* string) {
    CountCall<&UnlockString>();
    if (StringArgument<&UnlockString>(string) != nullptr) Released(string);
  }

  static void UnlockObject(void* object) {
    CountCall<&UnlockObject>();
    auto found = host().objects_.find(object);
    if (found == host().objects_.end() || found->second->kind == ObjectKind::String) {
      host().ReportMisuse(std::string(NameOf<&UnlockObject>()) +
                          " was given a dead object, an unknown one or a String");
      return;
    }
    Released(object);
  }

  static void* NewMemoryBlock(int32_t size) {
    const size_t call = CountCall<&NewMemoryBlock>();
    const HostFaults& faults = host().faults_;
    if (faults.newMemoryBlock.FailsCall(call) || size < 0) return nullptr;
    auto block = std::make_unique<Block>();
    block->reportedSize = size;
    // The second way this service can fail, counted with its calls.
    if (!faults.newMemoryBlockNullData.FailsCall(call)) {
      block->memory = std::make_unique<BlockMemory>(
          static_cast<size_t>(size), PlacementFor(host().options_.guardPages, Guard::AfterLastByte));
      block->data = block->memory->data();
    }
    return Made(std::move(block));
  }

  static void* MemoryBlockGetPtr(void* block) {
    CountCall<&MemoryBlockGetPtr>();
    if (block == nullptr) return nullptr;
    Block* found = BlockArgument<&MemoryBlockGetPtr>(block);
    return found != nullptr ? found->data : nullptr;
  }

  static int32_t MemoryBlockGetSize(void* block) {
    CountCall<&MemoryBlockGetSize>();
    if (block == nullptr) return 0;
    Block* found = BlockArgument<&MemoryBlockGetSize>(block);
    return found != nullptr ? found->reportedSize : 0;
  }

  static void* PtrToMemoryBlock(void* address) {
    if (CallFails<&PtrToMemoryBlock>()) return nullptr;
    return Logged(host().NewBlockOver(address, 0));
  }

  static void* FolderItemFromFSSpec(const void* record) {
    if (CallFails<&FolderItemFromFSSpec>() || record == nullptr) return nullptr;
    return Logged(host().NewFolderItem(FolderItemSpecOf(static_cast<const uint8_t*>(record))));
  }

  static int32_t FSSpecFromFolderItem(void* record, void* folderItem) {
    CountCall<&FSSpecFromFolderItem>();
    Log({ServiceEvent::Kind::FilledFSSpec, folderItem, ObjectKind::FolderItem, 0, record});
    if (record == nullptr || folderItem == nullptr) return 0;
    auto* found = static_cast<FolderItemObject*>(
        host().Find(folderItem, ObjectKind::FolderItem, NameOf<&FSSpecFromFolderItem>()));
    if (found == nullptr) return 0;
    const std::array<uint8_t, kFSSpecSize> filled = FSSpecRecordOf(found->item);
    memcpy(record, filled.data(), filled.size());
    return 1;
  }

  static double GetRBVersion() {
    CountCall<&GetRBVersion>();
    return *host().options_.version;
  }

  static void RegisterPluginVersion(int32_t version) {
    CountCall<&RegisterPluginVersion>();
    host().registrationLog_.push_back(std::string(NameOf<&RegisterPluginVersion>()) + " " + std::to_string(version));
  }

  static void RegisterClassExtension(uint32_t* record) {
    CountCall<&RegisterClassExtension>();
    host().registrationLog_.push_back(std::string(NameOf<&RegisterClassExtension>()) + " " +
                                      TextIn(record, class_record::kName));
    host().extensionRecords_.push_back(record);
    host().members_.reset();
  }

  static void RegisterClass(uint32_t* record) {
    CountCall<&RegisterClass>();
    record[class_record::kDataOffset] = host().options_.instanceDataOffset;
    host().registrationLog_.push_back(std::string(NameOf<&RegisterClass>()) + " " +
                                      TextIn(record, class_record::kName));
    host().classRecords_.push_back(record);
    host().members_.reset();
  }

  static void RegisterMethod(uint32_t* record) {
    CountCall<&RegisterMethod>();
    host().registrationLog_.push_back(std::string(NameOf<&RegisterMethod>()) + " " +
                                      TextIn(record, method_record::kDeclaration));
    host().methodRecords_.push_back(record);
  }

  // The text that word `word` of a registered record points to.
  static std::string TextIn(const uint32_t* record, size_t word) {
    return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(record[word])));
  }

  static void* NewPtr(int32_t byteCount) {
    if (CallFails<&NewPtr>() || byteCount < 0) return nullptr;
    void* block = calloc(1, byteCount > 0 ? static_cast<size_t>(byteCount) : 1);
    if (block != nullptr) host().newPtrBlocks_.push_back(block);
    return block;
  }

  // The lean host's services (HostOptions::leanServices): each trusts its
  // argument to be a live object of the kind it takes.
  struct Lean {
    static Block& BlockAt(void* block) { return *static_cast<Block*>(static_cast<Object*>(block)); }

    static void* MemoryBlockGetPtr(void* block) {
      return block != nullptr ? BlockAt(block).data : nullptr;
    }
    static int32_t MemoryBlockGetSize(void* block) {
      return block != nullptr ? BlockAt(block).reportedSize : 0;
    }
    static void* BuildString(const void* bytes, int32_t length) {
      if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
      return host().Adopt(std::make_unique<StringObject>(
          static_cast<const uint8_t*>(bytes), static_cast<size_t>(length), encoding::kUntagged));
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

  static void* Resolve(const char* name) {
    Host& current = host();
    ++current.resolverQueries_[name];
    if (current.options_.missingServices.count(name) != 0) return nullptr;
    if (current.options_.leanServices) {
      for (const LeanRow& row : LeanRows()) {
        if (std::string_view(row.name) == name) return row.handler;
      }
    }
    for (const Row& row : Rows()) {
      if (std::string_view(row.name) != name || row.foundInProcess) continue;
      // A host without a version has no service to ask it of.
      if (row.handler == Handler(&GetRBVersion) && !current.options_.version) return nullptr;
      return row.handler;
    }
    return nullptr;
  }
};

void* ResolveService(const char* name) { return Host::Services::Resolve(name); }

std::vector<std::string_view> ServiceNames() {
  std::vector<std::string_view> names;
  for (const Host::Services::Row& row : Host::Services::Rows()) {
    if (!row.foundInProcess) names.push_back(row.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace standin

// The Mac OS memory manager's allocator, which plugins find in the process that loads them.
extern "C" __attribute__((visibility("default"))) void* NewPtr(int32_t byteCount) {
  return standin::Host::Services::NewPtr(byteCount);
}
