// A stand-in for the plugin's host runtime, made of four parts, each with a
// header of its own that says what it does and what it may touch:
//
//   standin/loaded_plugin.h  the loaded plugin and the records it registered
//   standin/service_table.h  the services it resolves by name, their faults,
//                            and what it did with them (conversions.h: what
//                            they make of what they are given)
//   standin/object_store.h   the reference-counted host objects
//   standin/dispatcher.h     calls of its members by their declarations
//
// A Host holds one of each, wired together, and is the one face that tests,
// benchmarks, fuzzers and zkt-host use: each of its members passes to the
// part named above its group.
//
// The services a plugin calls are plain C functions, and they reach the Host
// that is current: the one made last, or the one MakeCurrent() named. Several
// Hosts may be alive, each with a copy of the plugin loaded under its own
// options, but a plugin's calls must reach the Host that loaded it.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standin/bound_member.h"
#include "standin/conversions.h"
#include "standin/dispatcher.h"
#include "standin/loaded_plugin.h"
#include "standin/object_store.h"
#include "standin/service_table.h"
#include "standin/value.h"

namespace standin {

struct HostOptions {
  // What REALGetRBVersion answers; none: the host lacks the service. A host
  // older than 5.9 reads 12-byte method records.
  std::optional<double> version = 5.9;
  std::set<std::string> missingServices;
  // Where the host puts a plugin class's data inside each of its instances.
  uint32_t instanceDataOffset = 20;
  // Guard pages around the blocks the host owns; benchmarks turn them off.
  bool guardPages = true;
  // Services that cost what a real host's do: the block queries, building a
  // String and tagging it read and write the objects directly, with no
  // count, fault, check or log. For benchmarks of the shortest calls, which
  // would otherwise time the stand-in's bookkeeping more than the plugin.
  bool leanServices = false;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  // Destroys every object still alive (instances through their destructor),
  // then unloads the plugin.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& Current();
  // Makes this Host the one the services reach.
  void MakeCurrent();

  // --- The loaded plugin and its records (LoadedPlugin)
  void Load(const std::string& pluginPath) { plugin_.Load(pluginPath); }
  std::string_view PluginFormat() const { return plugin_.PluginFormat(); }
  const MachOBundle* LoadedBundle() const { return plugin_.LoadedBundle(); }
  std::vector<ClassEntry> Extensions() const { return plugin_.Extensions(); }
  std::vector<ClassEntry> Classes() const { return plugin_.Classes(); }
  std::vector<MethodEntry> GlobalMethods() const { return plugin_.GlobalMethods(); }
  const std::vector<const uint32_t*>& ExtensionRecords() const {
    return plugin_.ExtensionRecords();
  }
  const std::vector<const uint32_t*>& ClassRecords() const { return plugin_.ClassRecords(); }
  const std::vector<const uint32_t*>& MethodRecords() const { return plugin_.MethodRecords(); }
  const std::vector<std::string>& RegistrationLog() const { return plugin_.RegistrationLog(); }

  // --- Services, their faults and what the plugin did with them (ServiceTable)
  void RemoveService(const std::string& name) { services_.RemoveService(name); }
  void RestoreService(const std::string& name) { services_.RestoreService(name); }
  HostFaults& Faults() { return services_.Faults(); }
  bool ReadsLegacyMethodTables() const { return services_.ReadsLegacyMethodTables(); }
  size_t QueriesFor(std::string_view name) const { return services_.QueriesFor(name); }
  const std::map<std::string, size_t, std::less<>>& ServiceCalls() const {
    return services_.ServiceCalls();
  }
  size_t CallsOf(std::string_view service) const { return services_.CallsOf(service); }
  const std::vector<std::string>& Misuse() const { return services_.Misuse(); }
  void KeepServiceLog(bool keep) { services_.KeepServiceLog(keep); }
  std::vector<ServiceEvent> TakeServiceLog() { return services_.TakeServiceLog(); }
  // The address the loaded plugin is handed for the service `name`, as the
  // resolver hands it (for a bundle, an entry that checks the alignment of
  // each call), with no query counted; null for a service the host lacks.
  // It makes this Host the current one, as the services reach that one.
  // Benchmarks call it to time the services alone, as the plugin reaches them.
  void* ServiceAddress(const std::string& name);

  // --- Objects (ObjectStore)
  ObjectRef NewString(std::string_view bytes, uint32_t encoding = encoding::kUTF8) {
    return objects_.NewString(bytes, encoding);
  }
  StringRecord& RecordOf(ObjectRef string) { return objects_.RecordOf(string); }
  std::string TextOf(ObjectRef string) { return objects_.TextOf(string); }
  uint32_t EncodingOf(ObjectRef string) { return objects_.EncodingOf(string); }
  ObjectRef NewBlock(std::span<const uint8_t> bytes, Guard guard = Guard::AfterLastByte) {
    return objects_.NewBlock(bytes, guard);
  }
  ObjectRef NewBlock(std::initializer_list<uint8_t> bytes, Guard guard = Guard::AfterLastByte) {
    return objects_.NewBlock(std::span<const uint8_t>(bytes.begin(), bytes.size()), guard);
  }
  ObjectRef NewOpenEndedBlock(std::span<const uint8_t> bytes, int32_t reportedSize = 0) {
    return objects_.NewOpenEndedBlock(bytes, reportedSize);
  }
  ObjectRef NewOpenEndedBlock(std::initializer_list<uint8_t> bytes, int32_t reportedSize = 0) {
    return objects_.NewOpenEndedBlock(std::span<const uint8_t>(bytes.begin(), bytes.size()),
                                      reportedSize);
  }
  ObjectRef NewBlockOver(void* data, int32_t reportedSize) {
    return objects_.NewBlockOver(data, reportedSize);
  }
  uint8_t* DataOf(ObjectRef block) { return objects_.DataOf(block); }
  int32_t SizeOf(ObjectRef block) { return objects_.SizeOf(block); }
  std::vector<uint8_t> BytesOf(ObjectRef block) { return objects_.BytesOf(block); }
  std::vector<uint8_t> BytesOf(ObjectRef block, size_t count) {
    return objects_.BytesOf(block, count);
  }
  ObjectRef NewFolderItem(FolderItemSpec item) { return objects_.NewFolderItem(std::move(item)); }
  const FolderItemSpec& SpecOf(ObjectRef folderItem) { return objects_.SpecOf(folderItem); }
  // An instance of the plugin class registered as `className`.
  ObjectRef NewInstance(std::string_view className) {
    return objects_.NewInstance(plugin_.ClassRecordNamed(className));
  }
  uint8_t* PluginDataOf(ObjectRef instance) { return objects_.PluginDataOf(instance); }
  void Retain(ObjectRef object) { objects_.Retain(object); }
  void Release(ObjectRef object) { objects_.Release(object); }
  bool IsAlive(ObjectRef object) const { return objects_.IsAlive(object); }
  ObjectKind KindOf(ObjectRef object) const { return objects_.KindOf(object); }
  int32_t ReferencesOf(ObjectRef object) const { return objects_.ReferencesOf(object); }
  std::map<ObjectRef, int32_t> Census() const { return objects_.Census(); }
  size_t LiveCount() const { return objects_.LiveCount(); }
  size_t LiveCount(ObjectKind kind) const { return objects_.LiveCount(kind); }

  // --- Calls by declaration, and members bound once (Dispatcher)
  Value Call(ObjectRef self, std::string_view member, const std::vector<Value>& arguments = {}) {
    return calls_.Call(self, member, arguments);
  }
  void Assign(ObjectRef self, std::string_view member, const std::vector<Value>& arguments,
              Value assigned) {
    calls_.Assign(self, member, arguments, assigned);
  }
  Value Get(ObjectRef self, std::string_view property) { return calls_.Get(self, property); }
  Value CallGlobal(std::string_view member, const std::vector<Value>& arguments = {}) {
    return calls_.CallGlobal(member, arguments);
  }
  BoundMember BindCall(ObjectRef self, std::string_view member,
                       const std::vector<Value>& arguments = {}) {
    return calls_.BindCall(self, member, arguments);
  }
  BoundMember BindAssign(ObjectRef self, std::string_view member,
                         const std::vector<Value>& arguments) {
    return calls_.BindAssign(self, member, arguments);
  }
  BoundMember BindGet(ObjectRef self, std::string_view property) {
    return calls_.BindGet(self, property);
  }
  BoundMember BindGlobal(std::string_view member, const std::vector<Value>& arguments = {}) {
    return calls_.BindGlobal(member, arguments);
  }
  BoundMember Bind(const MethodEntry& method, MemberRole role) { return calls_.Bind(method, role); }
  BoundMember Bind(const PropertyEntry& property) { return calls_.Bind(property); }

 private:
  // The services reach the current Host's parts.
  friend struct ServiceTable::Handlers;

  // In the order they depend on one another: each is made after, and
  // destroyed before, the parts it holds references to.
  ServiceTable services_;
  LoadedPlugin plugin_;
  ObjectStore objects_;
  Dispatcher calls_;
};

// "01 02 0A": bytes as upper-case hex, for messages and zkt-host.
std::string Hex(std::span<const uint8_t> bytes);

}  // namespace standin
