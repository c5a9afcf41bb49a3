// The host services, as the plain C functions that the resolver hands out.
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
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

// A service's name as a template argument, so that each service keeps its
// own count.
template <size_t length>
struct ServiceName {
  constexpr ServiceName(const char (&name)[length]) {
    for (size_t i = 0; i < length; ++i) text[i] = name[i];
  }
  char text[length];
};

struct Host::Services {
  static Host& host() { return Host::Current(); }

  static StringObject* StringArgument(void* string, const char* service) {
    return static_cast<StringObject*>(host().Find(string, ObjectKind::String, service));
  }
  static Block* BlockArgument(void* block, const char* service) {
    return static_cast<Block*>(host().Find(block, ObjectKind::MemoryBlock, service));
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

  // Counts one call of the service `name` and gives its number, from 1.
  template <ServiceName name>
  static size_t CountCall() {
    static CallCount count(name.text);
    return count.Next();
  }
  // Counts one call of the service `name`; true when `fault` makes this one fail.
  template <ServiceName name>
  static bool CallFails(const ServiceFault& fault) {
    return fault.FailsCall(CountCall<name>());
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
    if (CallFails<"REALBuildString">(host().faults_.buildString) || length < 0 ||
        (bytes == nullptr && length > 0)) {
      return nullptr;
    }
    return Made(std::make_unique<StringObject>(static_cast<const uint8_t*>(bytes),
                                               static_cast<size_t>(length), encoding::kUntagged));
  }

  static void SetStringEncoding(void* string, uint32_t code) {
    CountCall<"REALSetStringEncoding">();
    if (StringObject* found = StringArgument(string, "REALSetStringEncoding")) {
      found->record.encoding = code;
      Log({ServiceEvent::Kind::Tagged, string, ObjectKind::String, code});
    }
  }

  static void* ConvertString(void* string, uint32_t code) {
    if (CallFails<"REALConvertString">(host().faults_.convertString) || string == nullptr) {
      return nullptr;
    }
    StringObject* source = StringArgument(string, "REALConvertString");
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
    CountCall<"REALUnlockString">();
    if (StringArgument(string, "REALUnlockString") != nullptr) Released(string);
  }

  static void UnlockObject(void* object) {
    CountCall<"REALUnlockObject">();
    auto found = host().objects_.find(object);
    if (found == host().objects_.end() || found->second->kind == ObjectKind::String) {
      host().ReportMisuse("REALUnlockObject was given a dead object, an unknown one or a String");
      return;
    }
    Released(object);
  }

  static void* NewMemoryBlock(int32_t size) {
    const size_t call = CountCall<"newMemoryBlock">();
    const HostFaults& faults = host().faults_;
    if (faults.newMemoryBlock.FailsCall(call) || size < 0) return nullptr;
    auto block = std::make_unique<Block>();
    block->reportedSize = size;
    if (!faults.newMemoryBlockNullData.FailsCall(call)) {
      block->memory = std::make_unique<BlockMemory>(
          static_cast<size_t>(size), PlacementFor(host().options_.guardPages, Guard::AfterLastByte));
      block->data = block->memory->data();
    }
    return Made(std::move(block));
  }

  static void* MemoryBlockGetPtr(void* block) {
    CountCall<"memoryBlockGetPtr">();
    if (block == nullptr) return nullptr;
    Block* found = BlockArgument(block, "memoryBlockGetPtr");
    return found != nullptr ? found->data : nullptr;
  }

  static int32_t MemoryBlockGetSize(void* block) {
    CountCall<"memoryBlockGetSize">();
    if (block == nullptr) return 0;
    Block* found = BlockArgument(block, "memoryBlockGetSize");
    return found != nullptr ? found->reportedSize : 0;
  }

  static void* PtrToMemoryBlock(void* address) {
    if (CallFails<"PtrToMemoryBlock">(host().faults_.ptrToMemoryBlock)) return nullptr;
    return Logged(host().NewBlockOver(address, 0));
  }

  static void* FolderItemFromFSSpec(const void* record) {
    const bool fails = CallFails<"FolderItemFromFSSpec">(host().faults_.folderItemFromFSSpec);
    if (fails || record == nullptr) return nullptr;
    return Logged(host().NewFolderItem(FolderItemSpecOf(static_cast<const uint8_t*>(record))));
  }

  static int32_t FSSpecFromFolderItem(void* record, void* folderItem) {
    CountCall<"REALFSSpecFromFolderItem">();
    Log({ServiceEvent::Kind::FilledFSSpec, folderItem, ObjectKind::FolderItem, 0, record});
    if (record == nullptr || folderItem == nullptr) return 0;
    auto* found = static_cast<FolderItemObject*>(
        host().Find(folderItem, ObjectKind::FolderItem, "REALFSSpecFromFolderItem"));
    if (found == nullptr) return 0;
    const std::array<uint8_t, kFSSpecSize> filled = FSSpecRecordOf(found->item);
    memcpy(record, filled.data(), filled.size());
    return 1;
  }

  static double GetRBVersion() {
    CountCall<"REALGetRBVersion">();
    return *host().options_.version;
  }

  static void RegisterPluginVersion(int32_t version) {
    CountCall<"RegisterPluginVersion">();
    host().registrationLog_.push_back("RegisterPluginVersion " + std::to_string(version));
  }

  static void RegisterClassExtension(uint32_t* record) {
    CountCall<"PluginRegisterClassExtension">();
    host().registrationLog_.push_back("PluginRegisterClassExtension " +
                                      TextIn(record, class_record::kName));
    host().extensionRecords_.push_back(record);
    host().members_.reset();
  }

  static void RegisterClass(uint32_t* record) {
    CountCall<"PluginRegisterClass">();
    record[class_record::kDataOffset] = host().options_.instanceDataOffset;
    host().registrationLog_.push_back("PluginRegisterClass " + TextIn(record, class_record::kName));
    host().classRecords_.push_back(record);
    host().members_.reset();
  }

  static void RegisterMethod(uint32_t* record) {
    CountCall<"PluginRegisterMethod">();
    host().registrationLog_.push_back("PluginRegisterMethod " +
                                      TextIn(record, method_record::kDeclaration));
    host().methodRecords_.push_back(record);
  }

  // The text that word `word` of a registered record points to.
  static std::string TextIn(const uint32_t* record, size_t word) {
    return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(record[word])));
  }

  static void* NewPtr(int32_t byteCount) {
    if (CallFails<"NewPtr">(host().faults_.newPtr) || byteCount < 0) return nullptr;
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

  static const std::map<std::string_view, void*>& LeanTable() {
    static const std::map<std::string_view, void*> kServices = {
        {"memoryBlockGetPtr", reinterpret_cast<void*>(&Lean::MemoryBlockGetPtr)},
        {"memoryBlockGetSize", reinterpret_cast<void*>(&Lean::MemoryBlockGetSize)},
        {"REALBuildString", reinterpret_cast<void*>(&Lean::BuildString)},
        {"REALSetStringEncoding", reinterpret_cast<void*>(&Lean::SetStringEncoding)},
    };
    return kServices;
  }

  // Every service the resolver can answer, by name.
  static const std::map<std::string_view, void*>& Table() {
    static const std::map<std::string_view, void*> kServices = {
        {"REALBuildString", reinterpret_cast<void*>(&BuildString)},
        {"REALSetStringEncoding", reinterpret_cast<void*>(&SetStringEncoding)},
        {"REALConvertString", reinterpret_cast<void*>(&ConvertString)},
        {"REALUnlockString", reinterpret_cast<void*>(&UnlockString)},
        {"REALUnlockObject", reinterpret_cast<void*>(&UnlockObject)},
        {"newMemoryBlock", reinterpret_cast<void*>(&NewMemoryBlock)},
        {"memoryBlockGetPtr", reinterpret_cast<void*>(&MemoryBlockGetPtr)},
        {"memoryBlockGetSize", reinterpret_cast<void*>(&MemoryBlockGetSize)},
        {"PtrToMemoryBlock", reinterpret_cast<void*>(&PtrToMemoryBlock)},
        {"FolderItemFromFSSpec", reinterpret_cast<void*>(&FolderItemFromFSSpec)},
        {"REALFSSpecFromFolderItem", reinterpret_cast<void*>(&FSSpecFromFolderItem)},
        {"REALGetRBVersion", reinterpret_cast<void*>(&GetRBVersion)},
        {"RegisterPluginVersion", reinterpret_cast<void*>(&RegisterPluginVersion)},
        {"PluginRegisterClassExtension", reinterpret_cast<void*>(&RegisterClassExtension)},
        {"PluginRegisterClass", reinterpret_cast<void*>(&RegisterClass)},
        {"PluginRegisterMethod", reinterpret_cast<void*>(&RegisterMethod)},
    };
    return kServices;
  }

  static void* Resolve(const char* name) {
    Host& current = host();
    ++current.resolverQueries_[name];
    if (current.options_.missingServices.count(name) != 0) return nullptr;
    if (std::string_view(name) == "REALGetRBVersion" && !current.options_.version) return nullptr;

    if (current.options_.leanServices) {
      auto lean = LeanTable().find(name);
      if (lean != LeanTable().end()) return lean->second;
    }
    auto found = Table().find(name);
    return found != Table().end() ? found->second : nullptr;
  }
};

void* ResolveService(const char* name) { return Host::Services::Resolve(name); }

std::vector<std::string_view> ServiceNames() {
  std::vector<std::string_view> names;
  for (const auto& [name, address] : Host::Services::Table()) names.push_back(name);
  return names;
}

}  // namespace standin

// The Mac OS memory manager's allocator, which plugins find in the process that loads them.
extern "C" __attribute__((visibility("default"))) void* NewPtr(int32_t byteCount) {
  return standin::Host::Services::NewPtr(byteCount);
}
