// The host objects a stand-in Host keeps: reference-counted Strings,
// MemoryBlocks (over bytes the store owns, with a guard page at one end, or
// over memory it does not own), FolderItems and instances of the plugin's
// classes. The store knows nothing of services or calls: the services make
// and find objects through it for the plugin, tests through the Host. The one
// plugin code it runs is an instance's destructor, which its class record names.
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

class ObjectStore {
 public:
  // Told of each misuse of an object: a dead, unknown or wrong kind of
  // object handed to a service, or a release of a dead one.
  using MisuseReport = std::function<void(std::string)>;

  // `guardPages`: whether the blocks the store owns have a guard page;
  // benchmarks turn them off.
  ObjectStore(bool guardPages, MisuseReport reportMisuse);
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  ObjectRef NewString(std::string_view bytes, uint32_t encoding = encoding::kUTF8);
  StringRecord& RecordOf(ObjectRef string);
  std::string TextOf(ObjectRef string);
  uint32_t EncodingOf(ObjectRef string);

  // A sized block over host-owned bytes, with a guard page at one end.
  ObjectRef NewBlock(std::span<const uint8_t> bytes, Guard guard = Guard::AfterLastByte);
  // A sized block of `size` zero bytes, guarded after the last, as newMemoryBlock makes.
  ObjectRef NewZeroedBlock(size_t size);
  // An open-ended block (reported size 0 or less) over host-owned bytes,
  // followed by a guard page.
  ObjectRef NewOpenEndedBlock(std::span<const uint8_t> bytes, int32_t reportedSize = 0);
  // A block over memory the host does not own (null included), of any reported size.
  ObjectRef NewBlockOver(void* data, int32_t reportedSize);
  uint8_t* DataOf(ObjectRef block);
  int32_t SizeOf(ObjectRef block);
  // The bytes of a sized block, or the first `count` bytes of any block.
  std::vector<uint8_t> BytesOf(ObjectRef block);
  std::vector<uint8_t> BytesOf(ObjectRef block, size_t count);

  ObjectRef NewFolderItem(FolderItemSpec item);
  const FolderItemSpec& SpecOf(ObjectRef folderItem);

  // An instance of the class a registered class record describes: the
  // host's own words, then the class's plugin data, all zero.
  ObjectRef NewInstance(const uint32_t* classRecord);
  uint8_t* PluginDataOf(ObjectRef instance);
  const uint32_t* ClassRecordOf(ObjectRef instance) const;

  void Retain(ObjectRef object);
  void Release(ObjectRef object);
  bool IsAlive(ObjectRef object) const;
  ObjectKind KindOf(ObjectRef object) const;
  int32_t ReferencesOf(ObjectRef object) const;  // 0 when dead
  // Every live object with its reference count.
  std::map<ObjectRef, int32_t> Census() const;
  size_t LiveCount() const;
  size_t LiveCount(ObjectKind kind) const;

  // Destroys every object: instances first, as their destructors are plugin
  // code that may release other objects.
  void DestroyAll();

  // What the store keeps of an object (standin/src/object_types.h).
  struct Object;
  // For the services: the live object of `kind` handed to `service`, or
  // null, with the misuse reported.
  Object* Find(ObjectRef object, ObjectKind kind, const char* service);

 private:
  // A live object of `kind` that a test named; throws for any other.
  Object& Expect(ObjectRef object, ObjectKind kind) const;
  ObjectRef Adopt(std::unique_ptr<Object> object);
  void Destroy(ObjectRef object);

  bool guardPages_;
  MisuseReport reportMisuse_;
  std::map<ObjectRef, std::unique_ptr<Object>> objects_;
};

}  // namespace standin
