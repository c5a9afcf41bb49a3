// The plugin a Host loaded and the records it registered. Loading takes an
// ELF shared object through dlopen() or a Mac OS X bundle's executable
// through standin/macho_bundle.h, then calls REALPluginMain with the
// resolver; the registration services add each record the plugin hands them,
// and the records are read word by word, as the host reads them, into the
// entries that calls, tests and sessions go by. Of the service table it asks
// only how long a method record is, and it reports the bundle's misaligned
// calls there as misuse.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class MachOBundle;
class ServiceTable;

// A registered record, read word by word as the host reads it.
struct MethodEntry {
  std::string declaration;
  uint32_t function;
  uint32_t setter;
};
struct PropertyEntry {
  std::string name;
  std::string type;
  uint32_t getter;  // 0xFFFFFFFF: the host reads the word at `offset` itself
  uint32_t setter;
  uint32_t offset;
};
struct ClassEntry {
  const uint32_t* record;  // the 32 words as the plugin laid them out
  bool isExtension;
  std::string name;
  std::vector<PropertyEntry> properties;
  std::vector<MethodEntry> methods;  // read with this host's record size
};
constexpr uint32_t kHostReadsField = 0xFFFFFFFF;

class LoadedPlugin {
 public:
  // `instanceDataOffset`: where the host puts a plugin class's data inside
  // each of its instances, which it writes into each class record.
  LoadedPlugin(ServiceTable& services, uint32_t instanceDataOffset);
  // Unloads the plugin.
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Loads the plugin and calls its REALPluginMain; throws on failure. A file
  // that starts with a Mach-O magic number is loaded as the host loads a
  // Mac OS X bundle's executable (a 32-bit x86 MH_BUNDLE, standin/macho_bundle.h),
  // whose calls of the resolver, the services and its imports go through
  // entries that report misaligned arguments as misuse; any other is dlopen()ed.
  void Load(const std::string& pluginPath);
  // What Load loaded: "ELF shared object" or "Mach-O i386 bundle"; empty before.
  std::string_view PluginFormat() const;
  // The Mach-O bundle Load loaded; null for an ELF plugin, or before.
  const MachOBundle* LoadedBundle() const { return bundle_.get(); }
  // What the plugin is handed to call `target`, named `callee` in reports:
  // `target` itself for an ELF plugin, for a bundle an entry that checks the
  // alignment of each call.
  void* CrossingTo(void* target, std::string_view callee);

  std::vector<ClassEntry> Extensions() const;  // in order of registration
  std::vector<ClassEntry> Classes() const;
  std::vector<MethodEntry> GlobalMethods() const;
  // Extensions and classes alike, read once after the last registration.
  const std::vector<ClassEntry>& Members() const;
  // The raw records, in order of registration.
  const std::vector<const uint32_t*>& ExtensionRecords() const { return extensionRecords_; }
  const std::vector<const uint32_t*>& ClassRecords() const { return classRecords_; }
  const std::vector<const uint32_t*>& MethodRecords() const { return methodRecords_; }
  // The record of the class registered as `className`, in any case; throws for none.
  const uint32_t* ClassRecordNamed(std::string_view className) const;
  // The registration services called, with what they were given, in order.
  const std::vector<std::string>& RegistrationLog() const { return registrationLog_; }

  // --- For the registration services: each keeps what the plugin registered
  // and logs it under the name of the service that was called.
  void RegisterVersion(const char* service, int32_t version);
  void RegisterExtension(const char* service, uint32_t* record);
  // Also writes into the record where an instance's plugin data starts.
  void RegisterClass(const char* service, uint32_t* record);
  void RegisterMethod(const char* service, uint32_t* record);

 private:
  std::vector<ClassEntry> Entries(const std::vector<const uint32_t*>& records,
                                  bool extensions) const;
  void LogRegistration(const char* service, const std::string& what);

  ServiceTable& services_;
  uint32_t instanceDataOffset_;
  void* library_ = nullptr;
  std::unique_ptr<MachOBundle> bundle_;
  std::vector<const uint32_t*> extensionRecords_;
  std::vector<const uint32_t*> classRecords_;
  std::vector<const uint32_t*> methodRecords_;
  std::vector<std::string> registrationLog_;
  mutable std::optional<std::vector<ClassEntry>> members_;
};

}  // namespace standin
