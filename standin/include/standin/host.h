// A stand-in for the plugin's host runtime: it loads a plugin, serves the host
// services the plugin resolves by name, keeps reference-counted host objects,
// reads the registered records and calls members by their declarations.
//
// The services a plugin calls are plain C functions, and they reach the Host
// that is current: the one made last, or the one MakeCurrent() named. Several
// Hosts may be alive, each with a copy of the plugin loaded under its own
// options, but a plugin's calls must reach the Host that loaded it.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standin/bound_member.h"
#include "standin/value.h"

namespace standin {

// Text-encoding codes of the strings the stand-in keeps.
namespace encoding {
constexpr uint32_t kMacRoman = 0;
constexpr uint32_t kASCII = 0x0600;
constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUnknown = 0xFFFF;
// What a String made by REALBuildString carries until someone tags it.
constexpr uint32_t kUntagged = 0xFFFFFFFF;
}  // namespace encoding

// The host String record, as plugins read it: a buffer address at byte 4 whose
// text starts at buffer + 1, and a signed length at byte 12.
struct StringRecord {
  uint32_t references;  // 0: private to the host
  uint8_t* buffer;      // 4
  uint32_t encoding;    // 8: private to the host
  int32_t length;       // 12
};
static_assert(sizeof(void*) == 4, "the stand-in host is a 32-bit process, as its plugins are");

enum class ObjectKind { String, MemoryBlock, FolderItem, Instance };
// "String", "MemoryBlock", "FolderItem" or "instance", for messages.
const char* KindName(ObjectKind kind);

// Where a sized block's inaccessible guard page lies.
enum class Guard { AfterLastByte, BeforeFirstByte };
// For test names and messages: "AfterLastByte" or "BeforeFirstByte".
void PrintTo(Guard guard, std::ostream* out);

// What a FolderItem holds, and what its 70-byte FSSpec record carries:
// volume (2 bytes), parent directory (4 bytes), name as a length byte and up to 63 characters.
struct FolderItemSpec {
  int16_t volume = 0;
  int32_t directory = 0;
  std::string name;
  bool operator==(const FolderItemSpec&) const = default;
};
constexpr size_t kFSSpecSize = 70;

// The record REALFSSpecFromFolderItem fills in for `item`, and the item
// FolderItemFromFSSpec makes of a record.
std::array<uint8_t, kFSSpecSize> FSSpecRecordOf(const FolderItemSpec& item);
FolderItemSpec FolderItemSpecOf(const uint8_t* record);

// What REALConvertString makes of `text` in encoding `from` for encoding
// `to`: the text unchanged where either encoding is one it does not convert,
// or the same, and nullopt when a character has no place in `to`.
std::optional<std::string> ConvertedText(std::string_view text, uint32_t from, uint32_t to);

// When one host service fails: on every call, or on one call alone, picked by
// its number among all calls of that service since the Host was made (the
// count Host::CallsOf gives, from 1). To fail the k-th call a member is about
// to make: `onCall = host.CallsOf(service) + k`.
struct ServiceFault {
  bool always = false;
  size_t onCall = 0;  // 0: no single call is picked

  bool FailsCall(size_t callNumber) const { return always || callNumber == onCall; }
};

// Host failures a test can ask for, one per service that makes something.
// A failed call answers as the service does when it has nothing to give.
struct HostFaults {
  ServiceFault newPtr;                   // NewPtr answers null
  ServiceFault newMemoryBlock;           // newMemoryBlock answers nil
  ServiceFault newMemoryBlockNullData;   // newMemoryBlock answers a block without data
  ServiceFault buildString;              // REALBuildString answers nil
  ServiceFault convertString;            // REALConvertString answers nil
  ServiceFault ptrToMemoryBlock;         // PtrToMemoryBlock answers nil
  ServiceFault folderItemFromFSSpec;     // FolderItemFromFSSpec answers nil
};

// Which of a Mac OS X bundle's dynamic-linker information the loader reads.
enum class MachOFixups {
  // The compressed form (LC_DYLD_INFO) when the file has it, as the loader
  // of 10.6 and later does; else the classic form.
  AsRecorded,
  // The classic form alone (local relocations, the indirect symbol table,
  // the symbol table's exports), as the loaders of 10.4 and 10.5 do: a file
  // that needs LC_DYLD_INFO_ONLY, or imports dyld_stub_binder, is refused,
  // and a file with both forms is read through its classic one.
  Classic,
};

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
  // None: Classic when the environment sets ZKT_MACHO_FIXUPS=classic (so
  // that a whole test run or fuzzer can ask for it), else AsRecorded.
  std::optional<MachOFixups> machOFixups;
};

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

class MachOBundle;

// What the plugin did to host objects through the services, for harnesses
// that hold it to a model: each object a service made, each reference the
// plugin released, each String it tagged and each FSSpec record it asked the
// host to fill. Queries of sizes and data addresses are not kept.
struct ServiceEvent {
  enum class Kind { Made, Released, Tagged, FilledFSSpec };
  Kind kind;
  ObjectRef object;              // for FilledFSSpec, the FolderItem given (maybe nil)
  ObjectKind objectKind{};       // Made
  uint32_t encoding = 0;         // Tagged
  const void* record = nullptr;  // FilledFSSpec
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

  // Loads the plugin and calls its REALPluginMain; throws on failure. A file
  // that starts with a Mach-O magic number is loaded as the host loads a
  // Mac OS X bundle's executable (a 32-bit x86 MH_BUNDLE); any other is dlopen()ed.
  void Load(const std::string& pluginPath);
  // What Load loaded: "ELF shared object" or "Mach-O i386 bundle"; empty before.
  std::string_view PluginFormat() const;

  // --- Services and faults
  // The resolver answers null for a removed service from then on. A plugin
  // that found the service earlier may keep calling the address it cached;
  // for a host that never had it, use HostOptions::missingServices.
  void RemoveService(const std::string& name);
  void RestoreService(const std::string& name);
  HostFaults& Faults() { return faults_; }
  bool ReadsLegacyMethodTables() const;
  // How often the plugin asked the resolver for `name`.
  size_t QueriesFor(std::string_view name) const;
  // How often the plugin called each service (NewPtr included), by name; a
  // service never called is absent.
  const std::map<std::string, size_t, std::less<>>& ServiceCalls() const { return serviceCalls_; }
  size_t CallsOf(std::string_view service) const;
  // The registration services called, with what they were given, in order.
  const std::vector<std::string>& RegistrationLog() const { return registrationLog_; }
  // Misuse by the plugin (a dead or unknown object, a double release), one line each.
  const std::vector<std::string>& Misuse() const { return misuse_; }
  // Starts keeping the service events (or stops, dropping them), in order.
  void KeepServiceLog(bool keep);
  // The events kept since the last call, which are then forgotten.
  std::vector<ServiceEvent> TakeServiceLog();

  // --- Objects
  ObjectRef NewString(std::string_view bytes, uint32_t encoding = encoding::kUTF8);
  StringRecord& RecordOf(ObjectRef string);
  std::string TextOf(ObjectRef string);
  uint32_t EncodingOf(ObjectRef string);

  // A sized block over host-owned bytes, with a guard page at one end.
  ObjectRef NewBlock(std::span<const uint8_t> bytes, Guard guard = Guard::AfterLastByte);
  ObjectRef NewBlock(std::initializer_list<uint8_t> bytes, Guard guard = Guard::AfterLastByte) {
    return NewBlock(std::span<const uint8_t>(bytes.begin(), bytes.size()), guard);
  }
  // An open-ended block (reported size 0 or less) over host-owned bytes,
  // followed by a guard page.
  ObjectRef NewOpenEndedBlock(std::span<const uint8_t> bytes, int32_t reportedSize = 0);
  ObjectRef NewOpenEndedBlock(std::initializer_list<uint8_t> bytes, int32_t reportedSize = 0) {
    return NewOpenEndedBlock(std::span<const uint8_t>(bytes.begin(), bytes.size()), reportedSize);
  }
  // A block over memory the host does not own (null included), of any reported size.
  ObjectRef NewBlockOver(void* data, int32_t reportedSize);
  uint8_t* DataOf(ObjectRef block);
  int32_t SizeOf(ObjectRef block);
  // The bytes of a sized block, or the first `count` bytes of any block.
  std::vector<uint8_t> BytesOf(ObjectRef block);
  std::vector<uint8_t> BytesOf(ObjectRef block, size_t count);

  ObjectRef NewFolderItem(FolderItemSpec item);
  const FolderItemSpec& SpecOf(ObjectRef folderItem);

  ObjectRef NewInstance(std::string_view className);
  uint8_t* PluginDataOf(ObjectRef instance);

  void Retain(ObjectRef object);
  void Release(ObjectRef object);
  bool IsAlive(ObjectRef object) const;
  ObjectKind KindOf(ObjectRef object) const;
  int32_t ReferencesOf(ObjectRef object) const;  // 0 when dead
  // Every live object with its reference count.
  std::map<ObjectRef, int32_t> Census() const;
  size_t LiveCount() const;
  size_t LiveCount(ObjectKind kind) const;

  // --- The registered interface
  std::vector<ClassEntry> Extensions() const;  // in order of registration
  std::vector<ClassEntry> Classes() const;
  std::vector<MethodEntry> GlobalMethods() const;
  // The raw records, in order of registration.
  const std::vector<const uint32_t*>& ExtensionRecords() const { return extensionRecords_; }
  const std::vector<const uint32_t*>& ClassRecords() const { return classRecords_; }
  const std::vector<const uint32_t*>& MethodRecords() const { return methodRecords_; }

  // --- Calls, by name and arguments as a host program makes them. A nil self
  // calls a MemoryBlock extension member.
  Value Call(ObjectRef self, std::string_view member, const std::vector<Value>& arguments = {});
  // Assigns to an assignable method: the setter gets the arguments, then `assigned`.
  void Assign(ObjectRef self, std::string_view member, const std::vector<Value>& arguments,
              Value assigned);
  Value Get(ObjectRef self, std::string_view property);
  Value CallGlobal(std::string_view member, const std::vector<Value>& arguments = {});

  // --- Members resolved once, to be called many times without a lookup
  // (standin/bound_member.h). Each finds its member as the call above of the
  // same name does; the arguments given choose among overloads, and later
  // calls need not repeat them. BindAssign's are those before the assigned value.
  BoundMember BindCall(ObjectRef self, std::string_view member,
                       const std::vector<Value>& arguments = {});
  BoundMember BindAssign(ObjectRef self, std::string_view member,
                         const std::vector<Value>& arguments);
  BoundMember BindGet(ObjectRef self, std::string_view property);
  BoundMember BindGlobal(std::string_view member, const std::vector<Value>& arguments = {});
  // A registered entry as it is, e.g. one of Extensions()' methods. A Setter
  // of a method that is not assignable is refused.
  BoundMember Bind(const MethodEntry& method, MemberRole role);
  BoundMember Bind(const PropertyEntry& property);

  // The host's own bookkeeping, defined where the services and the Host meet.
  struct Services;
  struct Object;
  struct Block;

 private:

  // A live object of `kind` handed to `service`, or null, with the misuse noted.
  Object* Find(ObjectRef object, ObjectKind kind, const char* service);
  // A live object of `kind` that a test named; throws for any other.
  Object& Expect(ObjectRef object, ObjectKind kind) const;
  Block& BlockOf(ObjectRef block);
  ObjectRef Adopt(std::unique_ptr<Object> object);
  void Destroy(ObjectRef object);
  void ReportMisuse(std::string what);
  std::vector<ClassEntry> Entries(const std::vector<const uint32_t*>& records, bool extensions) const;
  std::string ClassNameOf(ObjectRef self) const;
  // Extensions and classes alike, read once after the last registration.
  const std::vector<ClassEntry>& Members() const;
  const Declaration& DeclarationOf(const std::string& text) const;
  const MethodEntry& FindMethod(std::string_view className, std::string_view member,
                                const std::vector<Value>& arguments) const;

  HostOptions options_;
  HostFaults faults_;
  void* library_ = nullptr;
  std::unique_ptr<MachOBundle> bundle_;
  std::map<ObjectRef, std::unique_ptr<Object>> objects_;
  std::map<std::string, size_t, std::less<>> resolverQueries_;
  std::map<std::string, size_t, std::less<>> serviceCalls_;
  // Tells this Host from every other one made in the process, so that a
  // service can keep where its count lies in the current Host.
  uint64_t serial_;
  std::optional<std::vector<ServiceEvent>> serviceLog_;
  std::vector<std::string> registrationLog_;
  std::vector<std::string> misuse_;
  std::vector<const uint32_t*> extensionRecords_;
  std::vector<const uint32_t*> classRecords_;
  std::vector<const uint32_t*> methodRecords_;
  std::vector<void*> newPtrBlocks_;
  mutable std::optional<std::vector<ClassEntry>> members_;
  mutable std::map<std::string, Declaration, std::less<>> declarations_;
  // Expires with the Host: the members it bound hold weak references to it.
  std::shared_ptr<Host* const> lifetime_ = std::make_shared<Host* const>(this);
};

// "01 02 0A": bytes as upper-case hex, for messages and zkt-host.
std::string Hex(std::span<const uint8_t> bytes);

// The name of every service the resolver can answer, sorted byte by byte;
// HostOptions::missingServices takes them away.
std::vector<std::string_view> ServiceNames();

}  // namespace standin
