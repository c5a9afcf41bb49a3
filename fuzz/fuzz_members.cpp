// Holds every member of the plugin to the reference model (tests/model).
// Each input names a host configuration, a scene of blocks, raw memory,
// handles, Strings, FolderItems and MemoryBlockZKT instances, and a run of
// calls. Each call is given to the model first, over a copy of the scene's
// memory at its real addresses; a call that would touch memory the scene does
// not own is not made. Otherwise the plugin is called as the host calls it,
// and the two must agree on the result, on every byte of every region, on
// the objects made, tagged and released and the records filled, and on every
// object's reference count. A difference ends the run with a report.
//
// A host configuration fixed at start (version, missing services, a failing
// NewPtr) gets a copy of the plugin of its own, loaded once, so that no
// service address the plugin keeps outlives the configuration it was found in.
#include <fuzzer/FuzzedDataProvider.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/address_space_limit.h"
#include "standin/host.h"
#include "standin/top_page.h"
#include "zkt_model/members.h"

namespace {

namespace model = zkt_model;
using model::Address;
using model::Form;
using model::Member;
using model::ObjectId;
using model::Service;
using standin::Host;
using standin::ObjectRef;

// --- Reports

// A difference between the plugin and the model, or a fault of the harness.
struct Mismatch {
  std::string what;
};

std::string HexWord(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) { return standin::Hex({bytes, count}); }

// --- Host configurations, each with its own copy of the plugin

struct Configuration {
  std::optional<double> version = 5.9;
  std::set<Service> lacks;
  uint32_t newPtrCountdown = 0;

  std::string Describe() const {
    std::ostringstream text;
    text << "version ";
    if (!version) {
      text << "none";
    } else {
      text << *version;
    }
    text << ", lacking";
    if (lacks.empty()) text << " nothing";
    for (Service service : lacks) text << " " << model::NameOf(service);
    if (newPtrCountdown != 0) text << ", NewPtr call " << newPtrCountdown << " fails";
    return text.str();
  }
};

// Mostly the usual host. Else one of a fixed few, each of which gets a copy
// of the plugin: an older host (maybe one whose Nth NewPtr fails), one
// without the version service or with one that is not a number, each alone
// or lacking one of the services start uses; or the usual host lacking any
// one service.
Configuration DecodeConfiguration(FuzzedDataProvider& input) {
  static constexpr Service kStartServices[] = {
      Service::REALGetRBVersion, Service::RegisterPluginVersion,
      Service::PluginRegisterClassExtension, Service::PluginRegisterClass,
      Service::PluginRegisterMethod};
  Configuration configuration;
  switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0: {
      static const std::optional<double> kVersions[] = {5.8999, std::nullopt, NAN};
      configuration.version = input.PickValueInArray(kVersions);
      if (!configuration.version || *configuration.version < 5.9) {
        configuration.newPtrCountdown = input.ConsumeIntegralInRange(0, 2);
        if (input.ConsumeBool()) configuration.lacks.insert(input.PickValueInArray(kStartServices));
      }
      return configuration;
    }
    case 1:
      configuration.lacks.insert(
          static_cast<Service>(input.ConsumeIntegralInRange<size_t>(0, model::kServiceCount - 1)));
      return configuration;
    default: return configuration;
  }
}

struct LoadedPlugin {
  std::unique_ptr<Host> host;
  bool hasExtension = false;
  bool hasBufferClass = false;
  bool hasGlobal = false;
  std::vector<Member> members;  // what this host can call
};

// The registered texts and tables must be the model's, word for word.
void CheckStart(const Configuration& configuration, Host& host, LoadedPlugin& plugin) {
  const model::Start start =
      model::StartFor({configuration.version, configuration.lacks, configuration.newPtrCountdown});
  std::vector<std::string> expected;
  if (start.declaresVersion) expected.push_back("RegisterPluginVersion 9");
  for (const model::Registration& registration : start.registrations) {
    expected.push_back(std::string(model::NameOf(registration.service)) + " " + registration.text);
    plugin.hasExtension |= registration.service == Service::PluginRegisterClassExtension;
    plugin.hasBufferClass |= registration.service == Service::PluginRegisterClass;
    plugin.hasGlobal |= registration.service == Service::PluginRegisterMethod;
  }
  if (host.RegistrationLog() != expected) {
    std::string what = "the host received another start than the model's:";
    for (const std::string& line : host.RegistrationLog()) what += "\n  plugin: " + line;
    for (const std::string& line : expected) what += "\n  model:  " + line;
    throw Mismatch{what};
  }
  if (host.ReadsLegacyMethodTables() != start.legacyMethodRecords) {
    throw Mismatch{"the stand-in and the model disagree about the method record size"};
  }

  std::vector<std::string> methods;
  for (const model::MemberInfo& info : model::Members()) {
    if (info.form == Form::Method) methods.push_back(info.declaration);
  }
  if (plugin.hasExtension) {
    const standin::ClassEntry extension = host.Extensions().at(0);
    if (extension.methods.size() != methods.size()) throw Mismatch{"the extension's method count"};
    size_t row = 0;
    for (const model::MemberInfo& info : model::Members()) {
      if (info.form == Form::Method) {
        if (extension.methods[row].declaration != info.declaration) {
          throw Mismatch{"row " + std::to_string(row + 1) + " declares \"" +
                         extension.methods[row].declaration + "\", the model \"" +
                         info.declaration + "\""};
        }
        ++row;
      } else if (info.form == Form::Setter && extension.methods[row - 1].setter == 0) {
        throw Mismatch{std::string(info.name) + " has no setter"};
      }
    }
    if (extension.properties.size() != 1 || extension.properties[0].name != "BytesZKT" ||
        extension.properties[0].type != "Integer") {
      throw Mismatch{"the extension's property"};
    }
  }
  if (plugin.hasBufferClass) {
    const standin::ClassEntry buffer = host.Classes().at(0);
    const bool methodsRight = buffer.methods.size() == 2 &&
                              buffer.methods[0].declaration == "Close" &&
                              buffer.methods[1].declaration == "Create(size as integer) as boolean";
    const bool propertiesRight =
        buffer.properties.size() == 3 && buffer.properties[0].offset == 8 &&
        buffer.properties[1].offset == 4 && buffer.properties[2].offset == 0 &&
        buffer.properties[2].type == "Memoryblock" &&
        std::all_of(buffer.properties.begin(), buffer.properties.end(),
                    [](const auto& p) { return p.getter == standin::kHostReadsField; });
    if (!methodsRight || !propertiesRight) throw Mismatch{"the MemoryBlockZKT class record"};
  }

  for (const model::MemberInfo& info : model::Members()) {
    const bool extensionMember =
        info.form == Form::Method || info.form == Form::Setter || info.form == Form::Getter;
    const bool classMember =
        info.form == Form::ClassMethod || info.form == Form::Field || info.form == Form::Destructor;
    if ((extensionMember && plugin.hasExtension) || (classMember && plugin.hasBufferClass) ||
        (info.form == Form::Global && plugin.hasGlobal)) {
      plugin.members.push_back(info.member);
    }
  }
}

// The plugin file held to the model: the one ZKT_PLUGIN names (the Mac OS X
// bundle's executable, say), or else the ELF plugin of this build.
const char* PluginFile() {
  const char* named = getenv("ZKT_PLUGIN");
  return named != nullptr ? named : ZKT_PLUGIN_PATH;
}

// A fresh copy of the plugin file, so that loading it gives fresh static state.
std::string CopyOfPlugin() {
  static int copies = 0;
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() /
      ("fuzz_members." + std::to_string(getpid()) + "." + std::to_string(copies++) + ".plugin");
  std::filesystem::copy_file(PluginFile(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

LoadedPlugin& PluginFor(const Configuration& configuration) {
  // Never unloaded: a fuzzing run keeps the coverage tables of every copy.
  static auto& plugins = *new std::map<std::string, LoadedPlugin>();
  const std::string key = configuration.Describe();
  auto found = plugins.find(key);
  if (found != plugins.end()) {
    found->second.host->MakeCurrent();
    return found->second;
  }
  standin::HostOptions options;
  options.version = configuration.version;
  for (Service service : configuration.lacks) {
    options.missingServices.insert(model::NameOf(service));
  }
  LoadedPlugin plugin;
  plugin.host = std::make_unique<Host>(options);
  // A fresh host has made no call yet, so the Nth NewPtr call is call N.
  plugin.host->Faults().newPtr.onCall = configuration.newPtrCountdown;
  const std::string path = CopyOfPlugin();
  plugin.host->Load(path);
  std::filesystem::remove(path);
  plugin.host->KeepServiceLog(true);
  CheckStart(configuration, *plugin.host, plugin);
  return plugins.emplace(key, std::move(plugin)).first->second;
}

model::HostConfig ModelConfigurationOf(const Configuration& configuration) {
  model::HostConfig host;
  for (Service service : configuration.lacks) host.lacks[static_cast<size_t>(service)] = true;
  host.untaggedEncoding = standin::encoding::kUntagged;
  return host;
}

// --- The scene: host objects and the model's world over the same memory

standin::TopPage* TopOfMemory() {
  static standin::TopPage* page = new standin::TopPage();
  return page->IsMapped() ? page : nullptr;
}

constexpr int32_t kFailingBufferSize = 1 << 30;

class Scene {
 public:
  Scene(LoadedPlugin& plugin, const Configuration& configuration, FuzzedDataProvider& input)
      : host_(*plugin.host), plugin_(plugin), configuration_(configuration), input_(input) {
    world_.host = ModelConfigurationOf(configuration);
    host_.Faults() = standin::HostFaults{};
    host_.TakeServiceLog();
  }

  model::World& world() { return world_; }
  Host& host() { return host_; }
  FuzzedDataProvider& input() { return input_; }
  const Configuration& configuration() const { return configuration_; }
  const LoadedPlugin& plugin() const { return plugin_; }

  ObjectRef RefOf(ObjectId id) const {
    if (id == 0) return nullptr;
    auto found = refs_.find(id);
    if (found == refs_.end()) {
      throw Mismatch{"the harness has no reference for object " + Label(id)};
    }
    return found->second;
  }
  // An object a service made: the model's may have died in the same call.
  void Name(ObjectId id, ObjectRef ref) {
    refs_[id] = ref;
    if (world_.IsAlive(id)) world_.Identify(id, RefWord(ref));
  }

  // --- Building the scene from the input

  void Build() {
    AddRawMemory();
    for (int blocks = input_.ConsumeIntegralInRange(1, 6); blocks > 0; --blocks) AddBlock();
    for (int handles = input_.ConsumeIntegralInRange(0, 2); handles > 0; --handles) AddHandle();
    for (int strings = input_.ConsumeIntegralInRange(0, 3); strings > 0; --strings) AddString();
    for (int items = input_.ConsumeIntegralInRange(0, 2); items > 0; --items) AddFolderItem();
    if (plugin_.hasBufferClass) {
      for (int instances = input_.ConsumeIntegralInRange(0, 2); instances > 0; --instances) {
        AddInstance();
      }
    }
  }

  std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes = input_.ConsumeBytes<uint8_t>(count);
    // Irregular bytes where the input has run out, so that moves show.
    for (size_t i = bytes.size(); i < count; ++i) {
      bytes.push_back(static_cast<uint8_t>(0x3D * (i + 1) ^ 0xA6));
    }
    return bytes;
  }

  size_t BlockSize() {
    switch (input_.ConsumeIntegralInRange(0, 7)) {
      case 0: return input_.ConsumeIntegralInRange<size_t>(17, 300);
      case 1: return input_.ConsumeIntegralInRange<size_t>(301, 4096);
      default: return input_.ConsumeIntegralInRange<size_t>(1, 16);
    }
  }

  void AddRegion(Address base, const std::vector<uint8_t>& bytes, std::string label) {
    world_.memory.Add(base, bytes);
    regionLabels_[base] = std::move(label);
  }

  ObjectId Keep(ObjectRef ref, ObjectId id, bool inPool = true) {
    refs_[id] = ref;
    if (inPool) blocks_.push_back(id);
    return id;
  }

  static Address AddressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

  ObjectId NewGuardedBlock(const std::vector<uint8_t>& bytes, standin::Guard guard, bool inPool,
                           const char* what) {
    ObjectRef ref = host_.NewBlock(bytes, guard);
    const Address data = AddressOf(host_.DataOf(ref));
    const ObjectId id = world_.AddBlock(data, static_cast<int32_t>(bytes.size()), RefWord(ref));
    AddRegion(data, bytes, std::string(what) + " " + Label(id));
    return Keep(ref, id, inPool);
  }

  static uint32_t RefWord(ObjectRef ref) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ref));
  }

  ObjectId NewBlockOver(Address data, int32_t size) {
    ObjectRef ref = host_.NewBlockOver(reinterpret_cast<void*>(static_cast<uintptr_t>(data)), size);
    return Keep(ref, world_.AddBlock(data, size, RefWord(ref)));
  }

  // Memory no block argument shows, for raw pointers.
  void AddRawMemory() {
    NewGuardedBlock(Bytes(input_.ConsumeIntegralInRange<size_t>(8, 64)),
                    standin::Guard::AfterLastByte, false, "raw memory of");
  }

  void AddBlock() {
    using standin::Guard;
    switch (input_.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1: NewGuardedBlock(Bytes(BlockSize()), Guard::AfterLastByte, true, "block"); return;
      case 2: NewGuardedBlock(Bytes(BlockSize()), Guard::BeforeFirstByte, true, "block"); return;
      case 3:
      case 4: {
        static constexpr int32_t kOpenEndedSizes[] = {0, 0, -1, -16, INT32_MIN};
        const std::vector<uint8_t> bytes = Bytes(BlockSize());
        const int32_t reported = input_.PickValueInArray(kOpenEndedSizes);
        ObjectRef ref = host_.NewOpenEndedBlock(bytes, reported);
        const Address data = AddressOf(host_.DataOf(ref));
        const ObjectId id = world_.AddBlock(data, reported, RefWord(ref));
        AddRegion(data, bytes, "open-ended " + Label(id));
        Keep(ref, id);
        return;
      }
      case 5: {
        static constexpr int32_t kSizes[] = {0, 1, 8, 70, -1, 1 << 30, INT32_MAX};
        NewBlockOver(0, input_.PickValueInArray(kSizes));
        return;
      }
      case 6: AddWindow(); return;
      case 7:
      case 8:
        if (AddTopPageBlock()) return;
        [[fallthrough]];
      default: NewGuardedBlock(Bytes(BlockSize()), Guard::AfterLastByte, true, "block"); return;
    }
  }

  // A region a window, a raw pointer or a master pointer may name: any but
  // an instance's plugin data, whose words only the plugin's class writes.
  std::pair<Address, size_t> SomeRegion() {
    std::vector<std::pair<Address, size_t>> regions;
    for (const auto& [base, bytes] : world_.memory.Regions()) {
      if (base < model::kTopOfMemory && pluginData_.count(base) == 0) {
        regions.emplace_back(base, bytes.size());
      }
    }
    return regions[input_.ConsumeIntegralInRange<size_t>(0, regions.size() - 1)];
  }

  // A block over part of a region already there: honest about its size,
  // open-ended, or claiming more bytes than the region holds.
  void AddWindow() {
    const auto [base, length] = SomeRegion();
    const size_t offset = input_.ConsumeIntegralInRange<size_t>(0, length);
    const int32_t left = static_cast<int32_t>(length - offset);
    int32_t size;
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0: size = 0; break;
      case 1:
        size = input_.ConsumeBool() ? INT32_MAX : left + input_.ConsumeIntegralInRange(1, 8);
        break;
      default: size = input_.ConsumeIntegralInRange(0, left); break;
    }
    NewBlockOver(base + offset, size);
  }

  // The highest page of memory: open-ended over the whole page, or a sized
  // block over its last bytes.
  bool AddTopPageBlock() {
    standin::TopPage* page = TopOfMemory();
    if (page == nullptr) return false;
    const Address base = AddressOf(page->Data());
    if (!pageInScene_) {
      std::vector<uint8_t> bytes(standin::TopPage::kSize);
      const uint8_t seed = input_.ConsumeIntegral<uint8_t>();
      for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((0x3D * i + seed) ^ 0xA6);
      }
      // The page's last bytes from the input, where ranges meet the top.
      const std::vector<uint8_t> tail =
          input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange(0, 16));
      std::copy(tail.begin(), tail.end(), bytes.end() - tail.size());
      memcpy(page->Data(), bytes.data(), bytes.size());
      AddRegion(base, bytes, "the top page");
      pageInScene_ = true;
    }
    if (input_.ConsumeBool()) {
      NewBlockOver(base, input_.ConsumeBool() ? 0 : -1);
    } else {
      const int32_t size = input_.ConsumeIntegralInRange(1, 96);
      NewBlockOver(base + standin::TopPage::kSize - size, size);
    }
    return true;
  }

  // A master pointer: a word holding an address within some region, or 0,
  // or anything.
  void AddHandle() {
    uint32_t masterPointer = 0;
    switch (input_.ConsumeIntegralInRange(0, 5)) {
      case 0: break;
      case 1: masterPointer = input_.ConsumeIntegral<uint32_t>(); break;
      default: masterPointer = static_cast<uint32_t>(SomeAddress()); break;
    }
    std::vector<uint8_t> word(4);
    memcpy(word.data(), &masterPointer, 4);
    const ObjectId handle =
        NewGuardedBlock(word, standin::Guard::AfterLastByte, false, "master pointer of");
    handles_.push_back(world_.Get(handle).block.data);
  }

  // An address within or at the end of a region, or just outside it.
  Address SomeAddress() {
    const auto [base, length] = SomeRegion();
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0: return base;
      case 1:
        return base + length -
               input_.ConsumeIntegralInRange<size_t>(0, std::min<size_t>(length, 8));
      default: return base + input_.ConsumeIntegralInRange<size_t>(0, length);
    }
  }

  void AddString() {
    static constexpr uint32_t kEncodings[] = {
        standin::encoding::kUTF8, standin::encoding::kMacRoman, standin::encoding::kASCII,
        standin::encoding::kUnknown, standin::encoding::kUntagged};
    std::vector<uint8_t> text;
    if (input_.ConsumeIntegralInRange(0, 2) == 0) {
      text = BytesOfSomeRegion();
    } else {
      text = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange(0, 24));
    }
    const uint32_t encoding = input_.PickValueInArray(kEncodings);
    ObjectRef ref =
        host_.NewString({reinterpret_cast<const char*>(text.data()), text.size()}, encoding);
    model::String string{text, static_cast<int32_t>(text.size()), true, encoding};
    switch (input_.ConsumeIntegralInRange(0, 11)) {
      case 0: string.length = -input_.ConsumeIntegralInRange(1, 3); break;
      case 1: string.hasBuffer = false; break;
      default: break;
    }
    host_.RecordOf(ref).length = string.length;
    if (!string.hasBuffer) host_.RecordOf(ref).buffer = nullptr;
    const ObjectId id = world_.AddString(string, RefWord(ref));
    refs_[id] = ref;
    strings_.push_back(id);
  }

  // A run of some region's bytes, so that searches find something.
  std::vector<uint8_t> BytesOfSomeRegion() {
    const std::vector<uint8_t>& bytes = world_.memory.Regions().at(SomeRegion().first);
    const size_t from = input_.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
    const size_t count =
        input_.ConsumeIntegralInRange<size_t>(1, std::min<size_t>(bytes.size() - from, 12));
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
  }

  void AddFolderItem() {
    // A name of at most 63 characters, as the FSSpec record holds.
    standin::FolderItemSpec item{input_.ConsumeIntegral<int16_t>(),
                                 input_.ConsumeIntegral<int32_t>(),
                                 input_.ConsumeRandomLengthString(63)};
    ObjectRef ref = host_.NewFolderItem(item);
    const ObjectId id = world_.AddFolderItem(RefWord(ref));
    refs_[id] = ref;
    folderItems_.push_back(id);
  }

  ObjectId AddInstance() {
    ObjectRef ref = host_.NewInstance("MemoryBlockZKT");
    const Address data = AddressOf(host_.PluginDataOf(ref));
    const ObjectId id = world_.AddInstance(data, RefWord(ref));
    AddRegion(data, std::vector<uint8_t>(12, 0), "plugin data of " + Label(id));
    pluginData_.insert(data);
    refs_[id] = ref;
    instances_.push_back(id);
    return id;
  }

  // --- Picking what a call is given

  template <typename Pool>
  ObjectId LiveFrom(const Pool& pool) {
    std::vector<ObjectId> live;
    for (ObjectId id : pool) {
      if (world_.IsAlive(id)) live.push_back(id);
    }
    if (live.empty()) return 0;
    return live[input_.ConsumeIntegralInRange<size_t>(0, live.size() - 1)];
  }

  ObjectId SomeBlock() { return LiveFrom(blocks_); }
  ObjectId SomeString() { return LiveFrom(strings_); }
  ObjectId SomeFolderItem() { return LiveFrom(folderItems_); }
  ObjectId SomeInstance() {
    ObjectId instance = LiveFrom(instances_);
    if (instance == 0 && instances_.size() < 4) instance = AddInstance();
    return instance;
  }
  Address SomeHandle() {
    if (handles_.empty()) return 0;
    return handles_[input_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1)];
  }

  // Objects a call made that outlived it join the scene.
  void Adopt(ObjectId id) {
    const model::Object& object = world_.Get(id);
    switch (object.kind) {
      case model::ObjectKind::Block:
        blocks_.push_back(id);
        if (object.block.data >= model::kTopOfMemory) {
          const Address data = AddressOf(host_.DataOf(RefOf(id)));
          world_.Place(id, data);
          regionLabels_[data] = "bytes of " + Label(id);
        }
        return;
      case model::ObjectKind::String: strings_.push_back(id); return;
      case model::ObjectKind::FolderItem: folderItems_.push_back(id); return;
      case model::ObjectKind::Instance: return;
    }
  }

  // --- Reports

  std::string Label(ObjectId id) const {
    if (id == 0) return "nil";
    auto found = world_.Objects().find(id);
    const char* kind = "object";
    if (found != world_.Objects().end()) {
      switch (found->second.kind) {
        case model::ObjectKind::Block: kind = "block"; break;
        case model::ObjectKind::String: kind = "String"; break;
        case model::ObjectKind::FolderItem: kind = "FolderItem"; break;
        case model::ObjectKind::Instance: kind = "instance"; break;
      }
    }
    return std::string(kind) + "#" + std::to_string(id);
  }

  std::string RegionLabel(Address base) const {
    auto found = regionLabels_.find(base);
    return found != regionLabels_.end() ? found->second : "the region at " + HexWord(base);
  }

  // Up to `count` bytes from `data`, as they were before the call, or
  // nothing where no region holds them.
  std::vector<uint8_t> BytesBefore(Address data, size_t count) const {
    for (const auto& [base, bytes] : world_.memory.Regions()) {
      if (data < base || data - base >= bytes.size()) continue;
      const std::vector<uint8_t> before = world_.memory.BytesBefore(base);
      const size_t from = data - base;
      return std::vector<uint8_t>(before.begin() + from,
                                  before.begin() + from + std::min(count, before.size() - from));
    }
    return {};
  }

  // Every object of the scene, as the model sees it.
  std::string DescribeObjects() const {
    std::string text;
    for (const auto& [id, object] : world_.Objects()) {
      text += "  " + Label(id) + ": ";
      switch (object.kind) {
        case model::ObjectKind::Block:
          text += "data " + HexWord(object.block.data) + ", size " +
                  std::to_string(object.block.reportedSize);
          break;
        case model::ObjectKind::String:
          text += "\"" + HexBytes(object.string.text.data(), object.string.text.size()) +
                  "\", length " + std::to_string(object.string.length) +
                  (object.string.hasBuffer ? "" : ", null buffer") + ", encoding " +
                  HexWord(object.string.encoding);
          break;
        case model::ObjectKind::FolderItem: text += "a FolderItem"; break;
        case model::ObjectKind::Instance:
          text += "plugin data at " + HexWord(object.instance.pluginData);
          break;
      }
      text += ", " + std::to_string(object.references) + " reference(s)\n";
    }
    return text;
  }

  // --- The end of the input

  // Instances first, whose destruction is the plugin's; then everything the
  // scene and the calls left, as many times as the model counts references.
  template <typename DestroyInstance>
  void Finish(DestroyInstance destroy) {
    for (ObjectId instance : instances_) {
      if (world_.IsAlive(instance)) destroy(instance);
    }
    for (const auto& [id, object] : world_.Objects()) {
      for (int32_t i = 0; i < object.references; ++i) host_.Release(RefOf(id));
    }
    if (host_.LiveCount() != 0) {
      throw Mismatch{std::to_string(host_.LiveCount()) + " host objects outlived the scene"};
    }
    host_.Faults() = standin::HostFaults{};
    host_.TakeServiceLog();
  }

 private:
  Host& host_;
  LoadedPlugin& plugin_;
  const Configuration& configuration_;
  FuzzedDataProvider& input_;
  model::World world_;
  std::map<ObjectId, ObjectRef> refs_;
  std::map<Address, std::string> regionLabels_;
  std::vector<ObjectId> blocks_;
  std::vector<ObjectId> strings_;
  std::vector<ObjectId> folderItems_;
  std::vector<ObjectId> instances_;
  std::vector<Address> handles_;
  std::set<Address> pluginData_;
  bool pageInScene_ = false;
};

// --- What only the host knows, answered for the model

class Oracle final : public model::HostOracle {
 public:
  explicit Oracle(Scene& scene) : scene_(scene) {}

  // What the plugin's own call left, for a Create the plugin ran first.
  void ExpectBuffer(std::optional<Address> buffer, std::vector<ObjectRef> made) {
    buffer_ = buffer;
    made_ = std::move(made);
    nextMade_ = 0;
  }

  std::optional<std::vector<uint8_t>> ConvertedText(ObjectId string, uint32_t encoding) override {
    if (string == 0) return std::nullopt;
    // The host converts its own copy of the text, whatever the record's buffer word says.
    const model::String& held = scene_.world().Get(string).string;
    const size_t length = static_cast<size_t>(std::max(held.length, int32_t{0}));
    const std::optional<std::string> converted = standin::ConvertedText(
        {reinterpret_cast<const char*>(held.text.data()), length}, held.encoding, encoding);
    if (!converted) return std::nullopt;
    return std::vector<uint8_t>(converted->begin(), converted->end());
  }

  std::optional<std::array<uint8_t, 70>> FSSpecRecord(ObjectId folderItem) override {
    if (folderItem == 0) return std::nullopt;
    return standin::FSSpecRecordOf(scene_.host().SpecOf(scene_.RefOf(folderItem)));
  }

  std::optional<Address> ZeroFilledBuffer(int32_t size) override {
    if (size == kFailingBufferSize) return std::nullopt;
    if (!buffer_) {
      throw Mismatch{"Create(" + std::to_string(size) +
                     ") should own a buffer; the plugin's holds none"};
    }
    return buffer_;
  }

  uint32_t ReferenceOf(ObjectId) override {
    if (nextMade_ >= made_.size()) throw Mismatch{"the model made an object the plugin did not"};
    return Scene::RefWord(made_[nextMade_++]);
  }

 private:
  Scene& scene_;
  std::optional<Address> buffer_;
  std::vector<ObjectRef> made_;
  size_t nextMade_ = 0;
};

// --- Arguments, drawn toward the edges that matter

constexpr int32_t kEdgeIntegers[] = {0,
                                     1,
                                     -1,
                                     2,
                                     3,
                                     4,
                                     7,
                                     8,
                                     16,
                                     70,
                                     71,
                                     INT32_MIN,
                                     INT32_MIN + 1,
                                     INT32_MAX,
                                     INT32_MAX - 1,
                                     INT32_MAX - 3,
                                     INT32_MAX - 7,
                                     INT32_MAX - 69,
                                     1 << 29,
                                     (1 << 29) + 1,
                                     1 << 30,
                                     -(1 << 30),
                                     0x10000000,
                                     0x0FFFFFFF};

constexpr double kEdgeDoubles[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   -0.5,
                                   2.9,
                                   -2.9,
                                   3.99,
                                   -1.9,
                                   NAN,
                                   INFINITY,
                                   -INFINITY,
                                   2147483648.0,
                                   4294967295.0,
                                   4294967296.0,
                                   4294967297.7,
                                   9007199254740992.0,
                                   9007199254740994.0,
                                   9223372036854774784.0,
                                   9223372036854775808.0,
                                   -9223372036854775808.0,
                                   -9223372036854777856.0,
                                   18446744073709549568.0,
                                   18446744073709551616.0,
                                   1e19,
                                   1e30,
                                   -1e30,
                                   16909060.0};

enum class IntegerRole { Plain, Pointer, Handle };

IntegerRole RoleOf(Member member, size_t argument) {
  switch (member) {
    case Member::CopyBytesToMacPtrZKT:
      return argument == 2 ? IntegerRole::Pointer : IntegerRole::Plain;
    case Member::CopyBytesFromMacPtrZKT:
      return argument == 0 ? IntegerRole::Pointer : IntegerRole::Plain;
    case Member::CopyBytesToMacHandleZKT:
      return argument == 2 ? IntegerRole::Handle : IntegerRole::Plain;
    case Member::CopyBytesFromMacHandleZKT:
      return argument == 0 ? IntegerRole::Handle : IntegerRole::Plain;
    case Member::NewMemoryBlockFromPtrZKT: return IntegerRole::Pointer;
    default: return IntegerRole::Plain;
  }
}

class Arguments {
 public:
  Arguments(Scene& scene, ObjectId self) : scene_(scene), input_(scene.input()), self_(self) {}

  model::Value Of(Member member, size_t index, model::Type type) {
    switch (type) {
      case model::Type::Integer: {
        if (member == Member::Create) return model::Value::OfInteger(BufferSize());
        return model::Value::OfInteger(Integer(RoleOf(member, index)));
      }
      case model::Type::Boolean: return model::Value::OfBoolean(BooleanWord());
      case model::Type::Double: return model::Value::OfDouble(Double());
      case model::Type::String:
        return model::Value::OfObject(
            type, input_.ConsumeIntegralInRange(0, 7) == 0 ? 0 : scene_.SomeString());
      case model::Type::MemoryBlock: return model::Value::OfObject(type, Block());
      case model::Type::FolderItem:
        return model::Value::OfObject(
            type, input_.ConsumeIntegralInRange(0, 5) == 0 ? 0 : scene_.SomeFolderItem());
      case model::Type::Nothing: break;
    }
    throw Mismatch{"no argument of this type"};
  }

 private:
  int32_t Integer(IntegerRole role) {
    if (role == IntegerRole::Handle && input_.ConsumeIntegralInRange(0, 4) != 0) {
      return static_cast<int32_t>(scene_.SomeHandle());
    }
    if (role == IntegerRole::Pointer && input_.ConsumeIntegralInRange(0, 4) != 0) {
      return static_cast<int32_t>(scene_.SomeAddress());
    }
    switch (input_.ConsumeIntegralInRange(0, 9)) {
      case 0: return input_.ConsumeIntegralInRange(-3, 20);
      case 1: return input_.PickValueInArray(kEdgeIntegers);
      case 2: return input_.ConsumeIntegral<int32_t>();
      case 3:
        return static_cast<int32_t>(scene_.SomeAddress()) + input_.ConsumeIntegralInRange(-2, 2);
      case 4: return RoomToTheTop();
      case 5: return input_.ConsumeIntegralInRange(0, 80);
      default: return NearASize();
    }
  }

  // A block's size, or its size in bits, a little off either way.
  int32_t NearASize() {
    const ObjectId block = input_.ConsumeBool() && self_ != 0 ? self_ : scene_.SomeBlock();
    int64_t size = block != 0 && scene_.world().IsAlive(block)
                       ? scene_.world().Get(block).block.reportedSize
                       : 0;
    if (input_.ConsumeIntegralInRange(0, 3) == 0) size *= 8;
    return static_cast<int32_t>(size + input_.ConsumeIntegralInRange(-9, 9));
  }

  // Offsets that reach the top of memory from the top page, in bytes or bits.
  int32_t RoomToTheTop() {
    standin::TopPage* page = TopOfMemory();
    if (page == nullptr) return input_.PickValueInArray(kEdgeIntegers);
    int64_t room = page->Room();
    if (input_.ConsumeIntegralInRange(0, 3) == 0) room *= 8;
    return static_cast<int32_t>(room + input_.ConsumeIntegralInRange(-80, 8));
  }

  uint32_t BooleanWord() {
    static constexpr uint32_t kWords[] = {0, 1, 0x100, 0xFF, 0x80000000, 0x101};
    return input_.ConsumeBool() ? input_.PickValueInArray(kWords)
                                : input_.ConsumeIntegral<uint32_t>();
  }

  double Double() {
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0: return input_.ConsumeFloatingPoint<double>();
      case 1: return static_cast<double>(input_.ConsumeIntegral<int64_t>());
      default: return input_.PickValueInArray(kEdgeDoubles);
    }
  }

  ObjectId Block() {
    switch (input_.ConsumeIntegralInRange(0, 9)) {
      case 0: return 0;
      case 1:
      case 2:
      case 3: return self_ != 0 ? self_ : scene_.SomeBlock();
      default: return scene_.SomeBlock();
    }
  }

  // Sizes a test may ask calloc for: none, small ones, and one it cannot give.
  int32_t BufferSize() {
    switch (input_.ConsumeIntegralInRange(0, 9)) {
      case 0: return 0;
      case 1: return input_.PickValueInArray({-1, INT32_MIN});
      case 2: return kFailingBufferSize;
      case 3: return input_.ConsumeIntegralInRange(65, 4096);
      default: return input_.ConsumeIntegralInRange(1, 64);
    }
  }

  Scene& scene_;
  FuzzedDataProvider& input_;
  ObjectId self_;
};

// --- One call, made on both

struct PluginResult {
  standin::Value value;
  std::vector<standin::ServiceEvent> events;
};

const char* EventName(standin::ServiceEvent::Kind kind) {
  switch (kind) {
    case standin::ServiceEvent::Kind::Made: return "made";
    case standin::ServiceEvent::Kind::Released: return "released";
    case standin::ServiceEvent::Kind::Tagged: return "tagged";
    case standin::ServiceEvent::Kind::FilledFSSpec: return "filled an FSSpec record from";
  }
  return "?";
}

class CallRun {
 public:
  CallRun(Scene& scene, Oracle& oracle, Member member, ObjectId self,
          std::vector<model::Value> arguments)
      : scene_(scene),
        oracle_(oracle),
        info_(model::InfoOf(member)),
        self_(self),
        arguments_(std::move(arguments)) {}

  // Makes the call on both, unless the model says it touches unowned memory.
  void Run() {
    model::Outcome outcome;
    PluginResult plugin;
    if (info_.member == Member::Create) {
      // The allocator and the host choose the buffer and the block: the
      // plugin goes first, and the model is told what they chose.
      plugin = CallPlugin();
      const Address data = Scene::AddressOf(scene_.host().PluginDataOf(scene_.RefOf(self_)));
      uint32_t address;
      memcpy(&address, reinterpret_cast<void*>(static_cast<uintptr_t>(data + 8)), 4);
      std::vector<ObjectRef> made;
      for (const auto& event : plugin.events) {
        if (event.kind == standin::ServiceEvent::Kind::Made) made.push_back(event.object);
      }
      oracle_.ExpectBuffer(address != 0 ? std::optional<Address>(address) : std::nullopt, made);
      outcome = CallModel();
    } else {
      outcome = CallModel();
      if (outcome.unownedByte) return;
      plugin = CallPlugin();
    }
    Compare(outcome, plugin);
  }

  // The blocks the call names, with their first bytes before the call.
  std::string DescribeBlocks() const {
    std::vector<ObjectId> blocks;
    if (info_.form == Form::Method || info_.form == Form::Setter || info_.form == Form::Getter) {
      blocks.push_back(self_);
    }
    for (const model::Value& argument : arguments_) {
      if (argument.type == model::Type::MemoryBlock) blocks.push_back(argument.object);
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    std::string text;
    for (ObjectId block : blocks) {
      if (block == 0 || !scene_.world().IsAlive(block)) continue;
      const model::Block& held = scene_.world().Get(block).block;
      const size_t shown = held.reportedSize > 0 ? std::min<size_t>(held.reportedSize, 64) : 64;
      const std::vector<uint8_t> before = scene_.BytesBefore(held.data, shown);
      text += "\n  " + scene_.Label(block) + " (data " + HexWord(held.data) + ", size " +
              std::to_string(held.reportedSize) +
              ") before the call: " + HexBytes(before.data(), before.size());
    }
    return text;
  }

  std::string Describe() const {
    std::string text = info_.name;
    if (info_.form != Form::Global && info_.form != Form::Destructor) {
      text = scene_.Label(self_) + "." + text;
    }
    if (info_.form == Form::Destructor) return "the destruction of " + scene_.Label(self_);
    size_t declared = arguments_.size();
    if (info_.form == Form::Setter) --declared;
    if (info_.form == Form::Getter || info_.form == Form::Field) return text;
    text += "(";
    for (size_t i = 0; i < declared; ++i) text += (i ? ", " : "") + DescribeValue(arguments_[i]);
    text += ")";
    if (info_.form == Form::Setter) text += " = " + DescribeValue(arguments_.back());
    return text;
  }

 private:
  model::Outcome CallModel() {
    try {
      return model::Call(scene_.world(), oracle_, info_.member, self_, arguments_);
    } catch (const std::logic_error& fault) {
      throw Mismatch{std::string("the model could not make the call: ") + fault.what()};
    }
  }

  standin::Value HostValue(const model::Value& value) const {
    switch (value.type) {
      case model::Type::Integer: return standin::Value(value.integer);
      case model::Type::Boolean: return standin::Value::Boolean(value.word);
      case model::Type::Double: return standin::Value(value.number);
      case model::Type::String:
        return standin::Value::Object(standin::ValueType::String, scene_.RefOf(value.object));
      case model::Type::MemoryBlock:
        return standin::Value::Object(standin::ValueType::MemoryBlock, scene_.RefOf(value.object));
      case model::Type::FolderItem:
        return standin::Value::Object(standin::ValueType::FolderItem, scene_.RefOf(value.object));
      case model::Type::Nothing: break;
    }
    return standin::Value();
  }

  PluginResult CallPlugin() {
    Host& host = scene_.host();
    std::vector<standin::Value> values;
    for (const model::Value& argument : arguments_) values.push_back(HostValue(argument));
    const ObjectRef self = scene_.RefOf(self_);
    PluginResult result;
    switch (info_.form) {
      case Form::Method:
      case Form::ClassMethod:
        if (info_.member == Member::Create && values[0].AsInteger() == kFailingBufferSize) {
          standin::AddressSpaceLimit limit;
          result.value = host.Call(self, info_.name, values);
        } else {
          result.value = host.Call(self, info_.name, values);
        }
        break;
      case Form::Setter: {
        const standin::Value assigned = values.back();
        values.pop_back();
        host.Assign(self, info_.name, values, assigned);
        break;
      }
      case Form::Getter:
      case Form::Field: result.value = host.Get(self, info_.name); break;
      case Form::Global: result.value = host.CallGlobal(info_.name, values); break;
      case Form::Destructor: host.Release(self); break;
    }
    result.events = host.TakeServiceLog();
    if (!host.Misuse().empty()) {
      throw Mismatch{"the plugin misused a host object: " + host.Misuse()[0]};
    }
    return result;
  }

  // --- Comparing

  void Compare(const model::Outcome& outcome, const PluginResult& plugin) {
    CompareEvents(outcome, plugin);
    CompareResult(outcome.result, plugin.value);
    CompareMemory();
    CompareMadeObjects(outcome);
    CompareCensus();
    for (const model::Effect& effect : outcome.effects) {
      if (effect.kind == model::Effect::Kind::Made && scene_.world().IsAlive(effect.object)) {
        scene_.Adopt(effect.object);
      }
    }
  }

  [[noreturn]] void Differ(const std::string& what) { throw Mismatch{what}; }

  void CompareResult(const model::Value& expected, const standin::Value& actual) {
    std::string modelText = DescribeValue(expected);
    std::string pluginText;
    bool same = true;
    switch (expected.type) {
      case model::Type::Nothing:
        same = actual.IsNothing();
        pluginText = actual.IsNothing() ? "nothing" : "a value";
        break;
      case model::Type::Integer:
        same = actual.AsInteger() == expected.integer;
        pluginText = std::to_string(actual.AsInteger());
        break;
      case model::Type::Boolean:
        same = actual.BooleanWord() == expected.word;
        pluginText = "Boolean word " + HexWord(actual.BooleanWord());
        break;
      case model::Type::Double: {
        const double number = actual.AsDouble();
        same = memcmp(&number, &expected.number, sizeof number) == 0;
        pluginText = DescribeDouble(number);
        break;
      }
      default:
        same = actual.AsObject() == scene_.RefOf(expected.object);
        pluginText =
            actual.AsObject() == nullptr
                ? "nil"
                : "the object at " + HexWord(reinterpret_cast<uintptr_t>(actual.AsObject()));
        break;
    }
    if (!same) Differ("the results differ: model " + modelText + ", plugin " + pluginText);
  }

  // The object-level effects, in order: what was made, released, tagged and filled.
  void CompareEvents(const model::Outcome& outcome, const PluginResult& plugin) {
    std::vector<model::Effect> expected;
    for (const model::Effect& effect : outcome.effects) {
      if (effect.kind != model::Effect::Kind::Allocated &&
          effect.kind != model::Effect::Kind::Freed) {
        expected.push_back(effect);
      }
    }
    for (size_t i = 0; i < std::max(expected.size(), plugin.events.size()); ++i) {
      if (i >= expected.size() || i >= plugin.events.size() ||
          !SameEvent(expected[i], plugin.events[i])) {
        std::string what = "the host effects differ at effect " + std::to_string(i + 1) + ":";
        for (const model::Effect& effect : expected) {
          what += "\n    model:  " + DescribeEffect(effect);
        }
        for (const auto& event : plugin.events) what += "\n    plugin: " + DescribeEvent(event);
        Differ(what);
      }
    }
  }

  static standin::ObjectKind HostKindOf(model::ObjectKind kind) {
    switch (kind) {
      case model::ObjectKind::Block: return standin::ObjectKind::MemoryBlock;
      case model::ObjectKind::String: return standin::ObjectKind::String;
      case model::ObjectKind::FolderItem: return standin::ObjectKind::FolderItem;
      case model::ObjectKind::Instance: return standin::ObjectKind::Instance;
    }
    return standin::ObjectKind::Instance;
  }

  // A Made event names the model's new object from then on.
  bool SameEvent(const model::Effect& effect, const standin::ServiceEvent& event) {
    using Kind = standin::ServiceEvent::Kind;
    switch (effect.kind) {
      case model::Effect::Kind::Made:
        if (event.kind != Kind::Made || event.objectKind != HostKindOf(effect.objectKind)) {
          return false;
        }
        scene_.Name(effect.object, event.object);
        return true;
      case model::Effect::Kind::Released:
        return event.kind == Kind::Released && event.object == scene_.RefOf(effect.object);
      case model::Effect::Kind::Tagged:
        return event.kind == Kind::Tagged && event.object == scene_.RefOf(effect.object) &&
               event.encoding == effect.encoding;
      case model::Effect::Kind::FilledFSSpec:
        return event.kind == Kind::FilledFSSpec && event.object == scene_.RefOf(effect.object) &&
               Scene::AddressOf(event.record) == effect.address;
      default: return false;
    }
  }

  // Every byte of every region the scene owns.
  void CompareMemory() {
    const model::Memory& memory = scene_.world().memory;
    for (const auto& [base, bytes] : memory.Regions()) {
      if (base >= model::kTopOfMemory) continue;  // a made block's, compared with the block
      const auto* real = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base));
      if (memcmp(real, bytes.data(), bytes.size()) == 0) continue;
      size_t at = 0;
      while (real[at] == bytes[at]) ++at;
      Differ(DescribeDifference(scene_.RegionLabel(base), base, memory.BytesBefore(base), bytes,
                                std::vector<uint8_t>(real, real + bytes.size()), at));
    }
  }

  static std::string DescribeDifference(const std::string& label, Address base,
                                        const std::vector<uint8_t>& before,
                                        const std::vector<uint8_t>& expected,
                                        const std::vector<uint8_t>& actual, size_t at) {
    const size_t from = at >= 16 ? at - 16 : 0;
    const size_t count = std::min<size_t>(expected.size() - from, 48);
    char line[160];
    snprintf(line, sizeof line,
             "the first differing byte is byte %zu of %s, at %s: model %02X, plugin %02X", at,
             label.c_str(), HexWord(base + at).c_str(), expected[at], actual[at]);
    std::string text = line;
    text += "\n    bytes " + std::to_string(from) + " to " + std::to_string(from + count - 1) +
            " of " + std::to_string(expected.size()) + ":";
    text += "\n    before: " + HexBytes(before.data() + from, count);
    text += "\n    model:  " + HexBytes(expected.data() + from, count);
    text += "\n    plugin: " + HexBytes(actual.data() + from, count);
    return text;
  }

  // What the call made and kept: blocks with their size and bytes, Strings
  // with their text and tag, FolderItems with what they hold.
  void CompareMadeObjects(const model::Outcome& outcome) {
    Host& host = scene_.host();
    for (const model::Effect& effect : outcome.effects) {
      if (effect.kind != model::Effect::Kind::Made || !scene_.world().IsAlive(effect.object)) {
        continue;
      }
      const model::Object& object = scene_.world().Get(effect.object);
      const ObjectRef ref = scene_.RefOf(effect.object);
      const std::string label = "the new " + scene_.Label(effect.object);
      switch (object.kind) {
        case model::ObjectKind::Block: {
          if (host.SizeOf(ref) != object.block.reportedSize) {
            Differ(label + " reports size " + std::to_string(host.SizeOf(ref)) + ", the model's " +
                   std::to_string(object.block.reportedSize));
          }
          const Address data = Scene::AddressOf(host.DataOf(ref));
          if (object.block.data < model::kTopOfMemory) {
            if (data != object.block.data) {
              Differ(label + " lies at " + HexWord(data) + ", the model's at " +
                     HexWord(object.block.data));
            }
          } else {
            const std::vector<uint8_t>& bytes =
                scene_.world().memory.Regions().at(object.block.data);
            const std::vector<uint8_t> actual = host.BytesOf(ref, bytes.size());
            if (actual != bytes) {
              size_t at = 0;
              while (actual[at] == bytes[at]) ++at;
              Differ(DescribeDifference(label, data, std::vector<uint8_t>(bytes.size()), bytes,
                                        actual, at));
            }
          }
          break;
        }
        case model::ObjectKind::String: {
          const std::vector<uint8_t>& text = object.string.text;
          const std::string actual = host.TextOf(ref);
          if (actual != std::string(text.begin(), text.end()) ||
              host.EncodingOf(ref) != object.string.encoding) {
            Differ(label + " holds \"" +
                   standin::Hex({reinterpret_cast<const uint8_t*>(actual.data()), actual.size()}) +
                   "\" tagged " + HexWord(host.EncodingOf(ref)) + ", the model's \"" +
                   HexBytes(text.data(), text.size()) + "\" tagged " +
                   HexWord(object.string.encoding));
          }
          break;
        }
        case model::ObjectKind::FolderItem:
          if (!(host.SpecOf(ref) ==
                standin::FolderItemSpecOf(object.folderItem.madeFrom->data()))) {
            Differ(label + " is not the item of the record it was made from");
          }
          break;
        case model::ObjectKind::Instance: Differ("a service made an instance");
      }
    }
  }

  // Every live object and its references, on both.
  void CompareCensus() {
    std::map<ObjectRef, int32_t> expected;
    for (const auto& [id, object] : scene_.world().Objects()) {
      expected[scene_.RefOf(id)] = object.references;
    }
    if (expected != scene_.host().Census()) {
      std::string what = "the host's objects and reference counts differ from the model's:";
      for (const auto& [ref, count] : scene_.host().Census()) {
        what += "\n    plugin: " + HexWord(reinterpret_cast<uintptr_t>(ref)) + " with " +
                std::to_string(count);
      }
      for (const auto& [ref, count] : expected) {
        what += "\n    model:  " + HexWord(reinterpret_cast<uintptr_t>(ref)) + " with " +
                std::to_string(count);
      }
      Differ(what);
    }
  }

  // --- Descriptions

  static std::string DescribeDouble(double number) {
    char text[64];
    uint64_t bits;
    memcpy(&bits, &number, sizeof bits);
    snprintf(text, sizeof text, "%.17g (%016llX)", number, static_cast<unsigned long long>(bits));
    return text;
  }

  std::string DescribeValue(const model::Value& value) const {
    switch (value.type) {
      case model::Type::Nothing: return "nothing";
      case model::Type::Integer:
        return std::to_string(value.integer) + " (" +
               HexWord(static_cast<uint32_t>(value.integer)) + ")";
      case model::Type::Boolean: return "Boolean word " + HexWord(value.word);
      case model::Type::Double: return DescribeDouble(value.number);
      default: return scene_.Label(value.object);
    }
  }

  std::string DescribeEffect(const model::Effect& effect) const {
    switch (effect.kind) {
      case model::Effect::Kind::Made: return "made " + scene_.Label(effect.object);
      case model::Effect::Kind::Released: return "released " + scene_.Label(effect.object);
      case model::Effect::Kind::Tagged:
        return "tagged " + scene_.Label(effect.object) + " " + HexWord(effect.encoding);
      case model::Effect::Kind::FilledFSSpec:
        return "filled the record at " + HexWord(effect.address) + " from " +
               scene_.Label(effect.object);
      default: return "?";
    }
  }

  static std::string DescribeEvent(const standin::ServiceEvent& event) {
    std::string text = std::string(EventName(event.kind)) + " " +
                       HexWord(reinterpret_cast<uintptr_t>(event.object));
    if (event.kind == standin::ServiceEvent::Kind::Tagged) text += " " + HexWord(event.encoding);
    if (event.kind == standin::ServiceEvent::Kind::FilledFSSpec) {
      text += " at " + HexWord(reinterpret_cast<uintptr_t>(event.record));
    }
    return text;
  }

  Scene& scene_;
  Oracle& oracle_;
  const model::MemberInfo& info_;
  ObjectId self_;
  std::vector<model::Value> arguments_;
};

// An allocating service that a call may find failing, in the host and in
// the model alike.
struct FailingService {
  const char* name;
  standin::ServiceFault standin::HostFaults::*hostFault;
  model::Countdown model::HostConfig::*modelCountdown;
};

constexpr FailingService kFailingServices[] = {
    {"newMemoryBlock", &standin::HostFaults::newMemoryBlock, &model::HostConfig::newMemoryBlock},
    {"REALBuildString", &standin::HostFaults::buildString, &model::HostConfig::buildString},
    {"REALConvertString", &standin::HostFaults::convertString, &model::HostConfig::convertString},
    {"PtrToMemoryBlock", &standin::HostFaults::ptrToMemoryBlock,
     &model::HostConfig::ptrToMemoryBlock},
    {"FolderItemFromFSSpec", &standin::HostFaults::folderItemFromFSSpec,
     &model::HostConfig::folderItemFromFSSpec},
};

// Faults for one call: a failing allocation some calls on, or new blocks
// without data; the countdowns run on, in the host and the model alike.
void DecodeFaults(Scene& scene) {
  FuzzedDataProvider& input = scene.input();
  standin::HostFaults& faults = scene.host().Faults();
  model::HostConfig& modelHost = scene.world().host;
  faults.newMemoryBlockNullData.always = modelHost.newBlocksHaveNoData = false;
  const size_t choice = input.ConsumeIntegralInRange<size_t>(0, 23);
  const uint32_t calls = input.ConsumeIntegralInRange<uint32_t>(1, 3);
  if (choice < std::size(kFailingServices)) {
    const FailingService& failing = kFailingServices[choice];
    // The host numbers every call of a service; the model counts down.
    faults.*failing.hostFault = {false, scene.host().CallsOf(failing.name) + calls};
    (modelHost.*failing.modelCountdown).callsLeft = calls;
  } else if (choice == std::size(kFailingServices)) {
    faults.newMemoryBlockNullData.always = modelHost.newBlocksHaveNoData = true;
  }
}

ObjectId SelfFor(Scene& scene, const model::MemberInfo& info) {
  switch (info.form) {
    case Form::Method:
    case Form::Setter:
    case Form::Getter:
      return scene.input().ConsumeIntegralInRange(0, 15) == 0 ? 0 : scene.SomeBlock();
    case Form::ClassMethod:
    case Form::Field:
    case Form::Destructor: return scene.SomeInstance();
    case Form::Global: return 0;
  }
  return 0;
}

void MakeOneCall(Scene& scene, Oracle& oracle) {
  const std::vector<Member>& members = scene.plugin().members;
  if (members.empty()) return;
  const Member member =
      members[scene.input().ConsumeIntegralInRange<size_t>(0, members.size() - 1)];
  const model::MemberInfo& info = model::InfoOf(member);
  const ObjectId self = SelfFor(scene, info);
  if (self == 0 && (info.form == Form::ClassMethod || info.form == Form::Field ||
                    info.form == Form::Destructor)) {
    return;
  }
  Arguments arguments(scene, self);
  std::vector<model::Value> values;
  for (size_t i = 0; i < info.parameters.size(); ++i) {
    values.push_back(arguments.Of(member, i, info.parameters[i]));
  }
  DecodeFaults(scene);
  CallRun call(scene, oracle, member, self, std::move(values));
  try {
    call.Run();
  } catch (const Mismatch& mismatch) {
    throw Mismatch{"the call " + call.Describe() + ": " + mismatch.what + call.DescribeBlocks()};
  }
}

[[noreturn]] void Report(const Configuration& configuration, const Scene* scene,
                         const std::string& what) {
  fprintf(stderr, "\nfuzz_members: the plugin and the model differ\n  host: %s\n  %s\n",
          configuration.Describe().c_str(), what.c_str());
  if (scene != nullptr) {
    fprintf(stderr, "  the scene's objects, as the model holds them after the call:\n%s",
            scene->DescribeObjects().c_str());
  }
  abort();
}

}  // namespace

// Under AddressSanitizer an allocation that cannot be had returns null, as
// the C library's does, so that the plugin's Create sees it fail; and freed
// memory is held back from reuse up to 16 MiB, which keeps the resident size
// of a fuzzing run near 200 MiB.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Configuration configuration = DecodeConfiguration(input);
  LoadedPlugin* plugin;
  try {
    plugin = &PluginFor(configuration);
  } catch (const Mismatch& mismatch) {
    Report(configuration, nullptr, mismatch.what);
  }
  Scene scene(*plugin, configuration, input);
  Oracle oracle(scene);
  try {
    scene.Build();
    for (int calls = 0; calls < 16 && input.remaining_bytes() > 0; ++calls) {
      MakeOneCall(scene, oracle);
    }
    scene.Finish([&](ObjectId instance) {
      CallRun destruction(scene, oracle, Member::Destructor, instance, {});
      try {
        destruction.Run();
      } catch (const Mismatch& mismatch) {
        throw Mismatch{destruction.Describe() + ": " + mismatch.what};
      }
    });
  } catch (const Mismatch& mismatch) {
    Report(configuration, &scene, mismatch.what);
  }
  return 0;
}
