// The scene: host objects and the model's world over the same memory, and
// what only the host knows, answered for the model.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "members/configuration.h"
#include "members/report.h"
#include "standin/top_page.h"

namespace fuzz_members {

// The highest page of memory, or null where it cannot be had.
standin::TopPage* TopOfMemory();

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

  ObjectRef RefOf(ObjectId id) const;
  // An object a service made: the model's may have died in the same call.
  void Name(ObjectId id, ObjectRef ref);

  // --- Building the scene from the input

  void Build();

  std::vector<uint8_t> Bytes(size_t count);

  size_t BlockSize();

  void AddRegion(Address base, const std::vector<uint8_t>& bytes, std::string label);

  ObjectId Keep(ObjectRef ref, ObjectId id, bool inPool = true);

  static Address AddressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

  ObjectId NewGuardedBlock(const std::vector<uint8_t>& bytes, standin::Guard guard, bool inPool,
                           const char* what);

  static uint32_t RefWord(ObjectRef ref);

  ObjectId NewBlockOver(Address data, int32_t size);

  // Memory no block argument shows, for raw pointers.
  void AddRawMemory();

  void AddBlock();
  size_t ShapedSize();
  void AddShapedBlock(standin::Guard guard);
  std::vector<uint8_t> ShapedBytes(size_t count);

  // A region a window, a raw pointer or a master pointer may name: any but
  // an instance's plugin data, whose words only the plugin's class writes.
  std::pair<Address, size_t> SomeRegion();

  // A block over part of a region already there: honest about its size,
  // open-ended, or claiming more bytes than the region holds.
  void AddWindow();

  // The highest page of memory: open-ended over the whole page, or a sized
  // block over its last bytes.
  bool AddTopPageBlock();

  // A master pointer: a word holding an address within some region, or 0,
  // or anything.
  void AddHandle();

  // An address within or at the end of a region, or just outside it.
  Address SomeAddress();

  void AddString();
  // A String of decimal text aimed at the parse's edges, made for one call.
  ObjectId AddDecimalString();
  ObjectId NewString(const std::vector<uint8_t>& text);

  // A run of some region's bytes, so that searches find something.
  std::vector<uint8_t> BytesOfSomeRegion();

  void AddFolderItem();

  ObjectId AddInstance();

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
  ObjectId SomeInstance();
  Address SomeHandle();

  // Objects a call made that outlived it join the scene.
  void Adopt(ObjectId id);

  // --- Reports

  std::string Label(ObjectId id) const;

  std::string RegionLabel(Address base) const;

  // Up to `count` bytes from `data`, as they were before the call, or
  // nothing where no region holds them.
  std::vector<uint8_t> BytesBefore(Address data, size_t count) const;

  // Every object of the scene, as the model sees it.
  std::string DescribeObjects() const;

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
  std::vector<std::vector<uint8_t>> needles_;  // patterns planted in shaped blocks
  bool pageInScene_ = false;
};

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

}  // namespace fuzz_members
