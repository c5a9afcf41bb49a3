// What the reference model of the plugin works on: a copy of the memory the
// harness owns, at its real 32-bit addresses, the host objects a call may
// name, and what the host is configured to do. The model shares no code
// with the plugin: it is written from the rules, a byte at a time.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zkt_model {

// Addresses are exact: a sum that passes 2^32 stays past it, so the model
// sees every range that would run over the top of memory.
using Address = uint64_t;
constexpr Address kTopOfMemory = Address{1} << 32;

// A byte the call would touch that lies in no region the harness owns.
struct UnownedMemory {
  Address address;
};

struct Change {
  Address address;
  uint8_t before;
};

// Regions of bytes at their addresses. No two overlap.
class Memory {
 public:
  void Add(Address base, std::vector<uint8_t> bytes);
  void Remove(Address base);
  // Moves a region to another base, bytes and all.
  void Move(Address from, Address to);

  // Whether every byte of the range lies in some region.
  bool Holds(Address start, uint64_t count) const;
  // Both throw UnownedMemory for a byte no region holds.
  uint8_t Read(Address address) const;
  void Write(Address address, uint8_t value);

  const std::map<Address, std::vector<uint8_t>>& Regions() const { return regions_; }
  // Every byte written since the last ForgetChanges, with its value before,
  // in the order written.
  const std::vector<Change>& Changes() const { return changes_; }
  void ForgetChanges() { changes_.clear(); }
  // A region's bytes as they were before the changes.
  std::vector<uint8_t> BytesBefore(Address base) const;

 private:
  std::map<Address, std::vector<uint8_t>> regions_;
  std::vector<Change> changes_;
};

using ObjectId = uint32_t;  // 0 is nil
enum class ObjectKind { Block, String, FolderItem, Instance };

struct Block {
  Address data = 0;  // 0: the host reports no data
  int32_t reportedSize = 0;
};

// A host String as the plugin reads its record: a buffer word and a length word.
struct String {
  std::vector<uint8_t> text;  // the buffer's bytes after the host's first byte
  int32_t length = 0;         // the record's length word, which may be negative
  bool hasBuffer = true;      // false: the record's buffer word is null
  uint32_t encoding = 0;
};

struct FolderItem {
  // The FSSpec record the host made it from; none for one the harness made.
  std::optional<std::array<uint8_t, 70>> madeFrom;
};

// A MemoryBlockZKT instance: its plugin data, three words, lies in memory.
struct Instance {
  Address pluginData = 0;
};

struct Object {
  ObjectKind kind = ObjectKind::Block;
  int32_t references = 1;
  uint32_t hostReference = 0;  // what the host calls it, as a word in memory holds it
  Block block;
  String string;
  FolderItem folderItem;
  Instance instance;
};

// The host services, by the names the plugin resolves.
enum class Service {
  REALBuildString,
  REALSetStringEncoding,
  REALConvertString,
  REALUnlockString,
  REALUnlockObject,
  newMemoryBlock,
  memoryBlockGetPtr,
  memoryBlockGetSize,
  PtrToMemoryBlock,
  FolderItemFromFSSpec,
  REALFSSpecFromFolderItem,
  REALGetRBVersion,
  RegisterPluginVersion,
  PluginRegisterClassExtension,
  PluginRegisterClass,
  PluginRegisterMethod,
};
constexpr size_t kServiceCount = 16;
const char* NameOf(Service service);

// A countdown as the host keeps one: set to N, the Nth call of its service
// from then on fails; every call counts. 0 fails none.
struct Countdown {
  uint32_t callsLeft = 0;
  // Counts one call; true for the call that fails.
  bool CountsDownToFailure();
};

struct HostConfig {
  std::array<bool, kServiceCount> lacks{};
  Countdown newMemoryBlock;
  Countdown buildString;
  Countdown convertString;
  Countdown ptrToMemoryBlock;
  Countdown folderItemFromFSSpec;
  // newMemoryBlock gives blocks whose data address is null.
  bool newBlocksHaveNoData = false;
  // What a String made by REALBuildString carries until it is tagged.
  uint32_t untaggedEncoding = 0xFFFFFFFF;

  bool Lacks(Service service) const { return lacks[static_cast<size_t>(service)]; }
};

// What only the host and the C library know, asked of the harness when the
// model needs it.
class HostOracle {
 public:
  virtual ~HostOracle() = default;
  // The text of the String REALConvertString makes of `string` for
  // `encoding`, or nullopt when it makes none (nil included).
  virtual std::optional<std::vector<uint8_t>> ConvertedText(ObjectId string, uint32_t encoding) = 0;
  // The 70 bytes REALFSSpecFromFolderItem fills in from `folderItem` (maybe
  // nil), or nullopt when it writes nothing.
  virtual std::optional<std::array<uint8_t, 70>> FSSpecRecord(ObjectId folderItem) = 0;
  // Where calloc places a buffer of `size` bytes, or nullopt when it fails.
  virtual std::optional<Address> ZeroFilledBuffer(int32_t size) = 0;
  // The reference the host gave an object made during the call.
  virtual uint32_t ReferenceOf(ObjectId made) = 0;
};

class World {
 public:
  Memory memory;
  HostConfig host;

  ObjectId AddBlock(Address data, int32_t reportedSize, uint32_t hostReference);
  ObjectId AddString(String string, uint32_t hostReference);
  ObjectId AddFolderItem(uint32_t hostReference);
  // An instance whose 12 bytes of plugin data lie at `pluginData`, already a region.
  ObjectId AddInstance(Address pluginData, uint32_t hostReference);

  bool IsAlive(ObjectId id) const { return objects_.count(id) != 0; }
  Object& Get(ObjectId id);
  const Object& Get(ObjectId id) const;
  const std::map<ObjectId, Object>& Objects() const { return objects_; }
  // The live object the host knows by `hostReference`, or 0.
  ObjectId FindByReference(uint32_t hostReference) const;

  // For the host's services: an object it makes, and one it releases.
  ObjectId Make(Object object);
  void Release(ObjectId id);
  // A new block's bytes, which lie where the host chose until Place says where.
  Address UnplacedRegion(int32_t size);
  // After a call: the host's reference of an object it made, and the real
  // address of a made block's bytes.
  void Identify(ObjectId id, uint32_t hostReference);
  void Place(ObjectId block, Address data);
  // The host forgets a destroyed instance and its plugin data.
  void Forget(ObjectId instance);

 private:
  std::map<ObjectId, Object> objects_;
  ObjectId nextId_ = 1;
  uint32_t unplacedRegions_ = 0;
};

}  // namespace zkt_model
