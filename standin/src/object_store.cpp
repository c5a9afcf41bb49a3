// The reference-counted objects a Host keeps: Strings, MemoryBlocks,
// FolderItems and plugin-class instances, and their lifetimes.
#include "standin/object_store.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "invoke.h"
#include "object_types.h"
#include "record_layout.h"

namespace standin {

// Keeps the objects in one map, objects_, keyed by the address handed out for each: a String's
// record, an instance's memory, otherwise the object itself. The New functions build an object and
// pass it to Adopt, which files it with the one reference it starts with. Release counts down, and
// at zero Destroy runs an instance's plugin destructor and erases the entry. Typed reads go
// through Expect, which throws, while Find reports misuse and answers null. DestroyAll has to run
// before the store goes away if plugin destructors are to be called, since the store's own
// destructor calls none.
StringObject::StringObject(const uint8_t* bytes, size_t length, uint32_t encoding)
    : Object(ObjectKind::String), buffer(length + 2, 0) {
  // The leading byte holds the length capped at 255, so a text of 300 bytes stores 255 here and
  // 300 in record.length. For 5 bytes the buffer is 7 long: this byte, the text at 1 to 5, and a
  // zero at 6.
  buffer[0] = static_cast<uint8_t>(length < 255 ? length : 255);
  // An empty text may come with a null pointer, which memcpy must not be given even for no bytes.
  if (length != 0) memcpy(buffer.data() + 1, bytes, length);
  // The record points into the vector's storage, so the buffer must not be resized while the
  // record is in use.
  record.buffer = buffer.data();
  record.encoding = encoding;
  record.length = static_cast<int32_t>(length);
}

namespace {

// An instance's memory: the host's `dataOffset` bytes, then the plugin's
// `dataSize`. The sizes come from the plugin's class record, so their sum
// may be more than this machine can hold. At least one byte, so that the
// instance has an address of its own.
uint8_t* InstanceMemory(uint32_t dataOffset, uint32_t dataSize) {
  // Added in 64 bits so that the sum cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010, which a
  // 32-bit size_t cannot hold and the next line turns into a failure, where a 32-bit sum would
  // give 0x10 and a far too small block.
  const uint64_t bytes = uint64_t{dataOffset} + dataSize;
  void* memory = bytes <= SIZE_MAX ? malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes)) : nullptr;
  if (memory == nullptr) {
    throw std::runtime_error("no memory for an instance of " + std::to_string(bytes) + " bytes");
  }
  return static_cast<uint8_t*>(memory);
}

}  // namespace

// If the allocation throws, the destructor does not run and there is nothing to free. The class
// record is kept by pointer, so it must outlive the instance.
InstanceObject::InstanceObject(const uint32_t* record, uint32_t dataOffset, uint32_t dataSize)
    : Object(ObjectKind::Instance),
      classRecord(record),
      memory(InstanceMemory(dataOffset, dataSize)) {
  // The host's own words are noise to a plugin; its data starts at zero.
  memset(memory, 0xA5, dataOffset);
  memset(memory + dataOffset, 0, dataSize);
}

InstanceObject::~InstanceObject() { free(memory); }

namespace {

// A block over `size` zero bytes the store owns, placed as `guard` says.
std::unique_ptr<BlockObject> OwnedBlock(size_t size, bool guardPages, Guard guard) {
  // The caller's choice of guard counts only when the store was made with guard pages.
  BlockMemory::Placement placement = BlockMemory::Placement::Unguarded;
  if (guardPages) {
    placement = guard == Guard::BeforeFirstByte ? BlockMemory::Placement::GuardBefore
                                                : BlockMemory::Placement::GuardAfter;
  }
  auto block = std::make_unique<BlockObject>();
  block->memory = std::make_unique<BlockMemory>(size, placement);
  // Points into the memory the block itself owns, so both go together when the object is erased.
  block->data = block->memory->data();
  block->reportedSize = static_cast<int32_t>(size);
  return block;
}

// The same, holding a copy of `bytes`.
std::unique_ptr<BlockObject> FilledBlock(std::span<const uint8_t> bytes, bool guardPages,
                                         Guard guard) {
  std::unique_ptr<BlockObject> block = OwnedBlock(bytes.size(), guardPages, guard);
  if (!bytes.empty()) memcpy(block->data, bytes.data(), bytes.size());
  return block;
}

}  // namespace

ObjectStore::ObjectStore(bool guardPages, MisuseReport reportMisuse)
    : guardPages_(guardPages), reportMisuse_(std::move(reportMisuse)) {}

// The Host destroys the objects first, while the services its instances'
// destructors may call still reach it.
ObjectStore::~ObjectStore() = default;

// Destroys instances whatever their reference counts, and before the other kinds, so that the
// Strings and blocks their destructors release are still registered. The search starts afresh each
// round because a destructor may release further objects and so change the map.
void ObjectStore::DestroyAll() {
  for (;;) {
    auto instance = std::find_if(objects_.begin(), objects_.end(), [](const auto& entry) {
      return entry.second->kind == ObjectKind::Instance;
    });
    if (instance == objects_.end()) break;
    Destroy(instance->first);
  }
  objects_.clear();
}

ObjectRef ObjectStore::Adopt(std::unique_ptr<Object> object) {
  // The key must be read before the move, which leaves the pointer null.
  ObjectRef ref = object->Ref();
  objects_[ref] = std::move(object);
  return ref;
}

// For references that come from the plugin: the address is only looked up, not followed, until it
// is known to be registered, so a dead one is reported rather than read. Callers must handle null.
ObjectStore::Object* ObjectStore::Find(ObjectRef object, ObjectKind kind, const char* service) {
  auto found = objects_.find(object);
  if (found == objects_.end()) {
    reportMisuse_(std::string(service) + " was given a dead or unknown object");
    return nullptr;
  }
  if (found->second->kind != kind) {
    reportMisuse_(std::string(service) + " was given a " + KindName(found->second->kind) +
                  " instead of a " + KindName(kind));
    return nullptr;
  }
  return found->second.get();
}

// The kind check is what makes the callers' static_cast to the concrete type valid.
ObjectStore::Object& ObjectStore::Expect(ObjectRef object, ObjectKind kind) const {
  auto found = objects_.find(object);
  if (found == objects_.end() || found->second->kind != kind) {
    throw std::logic_error(std::string("not a live ") + KindName(kind));
  }
  return *found->second;
}

// --- Strings

ObjectRef ObjectStore::NewString(std::string_view bytes, uint32_t encoding) {
  return Adopt(std::make_unique<StringObject>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              bytes.size(), encoding));
}

StringRecord& ObjectStore::RecordOf(ObjectRef string) {
  return static_cast<StringObject&>(Expect(string, ObjectKind::String)).record;
}

std::string ObjectStore::TextOf(ObjectRef string) {
  const StringRecord& record = RecordOf(string);
  // Skips the leading byte and goes by the recorded length, so zero bytes within the text are
  // kept.
  return std::string(reinterpret_cast<const char*>(record.buffer + 1),
                     static_cast<size_t>(record.length));
}

uint32_t ObjectStore::EncodingOf(ObjectRef string) { return RecordOf(string).encoding; }

// --- MemoryBlocks

ObjectRef ObjectStore::NewBlock(std::span<const uint8_t> bytes, Guard guard) {
  return Adopt(FilledBlock(bytes, guardPages_, guard));
}

ObjectRef ObjectStore::NewZeroedBlock(size_t size) {
  return Adopt(OwnedBlock(size, guardPages_, Guard::AfterLastByte));
}

// Holds real bytes but reports no usable size. With 16 bytes and a reported size of -1, SizeOf
// answers -1, BytesOf(block) throws, and BytesOf(block, 16) gives the contents.
ObjectRef ObjectStore::NewOpenEndedBlock(std::span<const uint8_t> bytes, int32_t reportedSize) {
  if (reportedSize > 0) throw std::logic_error("an open-ended block reports a size of 0 or less");
  std::unique_ptr<BlockObject> block = FilledBlock(bytes, guardPages_, Guard::AfterLastByte);
  block->reportedSize = reportedSize;
  return Adopt(std::move(block));
}

// Leaves the block's memory member null, so the store does not free the data; whoever passed it
// must keep it valid for as long as the block is read. Null data is accepted, and BytesOf then
// refuses the block.
ObjectRef ObjectStore::NewBlockOver(void* data, int32_t reportedSize) {
  auto block = std::make_unique<BlockObject>();
  block->data = static_cast<uint8_t*>(data);
  block->reportedSize = reportedSize;
  return Adopt(std::move(block));
}

uint8_t* ObjectStore::DataOf(ObjectRef block) {
  return static_cast<BlockObject&>(Expect(block, ObjectKind::MemoryBlock)).data;
}

int32_t ObjectStore::SizeOf(ObjectRef block) {
  return static_cast<BlockObject&>(Expect(block, ObjectKind::MemoryBlock)).reportedSize;
}

std::vector<uint8_t> ObjectStore::BytesOf(ObjectRef block) {
  const int32_t size = SizeOf(block);
  // Refuses 0 as well as negative sizes, so a block made with no bytes needs the overload that
  // takes a count.
  if (size <= 0) throw std::logic_error("an open-ended block: say how many bytes to read");
  return BytesOf(block, static_cast<size_t>(size));
}

// The count is not compared with the block's size, so the caller must know that many bytes are
// there.
std::vector<uint8_t> ObjectStore::BytesOf(ObjectRef block, size_t count) {
  const uint8_t* data = DataOf(block);
  if (data == nullptr) throw std::logic_error("the block has no data");
  return std::vector<uint8_t>(data, data + count);
}

// --- FolderItems and instances

ObjectRef ObjectStore::NewFolderItem(FolderItemSpec item) {
  // An FSSpec stores its name as a Pascal string in a 64-byte field: a length byte and up to 63
  // characters.
  if (item.name.size() > 63) throw std::logic_error("an FSSpec name holds 63 characters at most");
  return Adopt(std::make_unique<FolderItemObject>(std::move(item)));
}

const FolderItemSpec& ObjectStore::SpecOf(ObjectRef folderItem) {
  return static_cast<FolderItemObject&>(Expect(folderItem, ObjectKind::FolderItem)).item;
}

// The record's data offset must already be set, as registration does, because it decides where the
// plugin's data begins.
ObjectRef ObjectStore::NewInstance(const uint32_t* classRecord) {
  return Adopt(std::make_unique<InstanceObject>(classRecord, classRecord[class_record::kDataOffset],
                                                classRecord[class_record::kDataSize]));
}

uint8_t* ObjectStore::PluginDataOf(ObjectRef instance) {
  auto& found = static_cast<InstanceObject&>(Expect(instance, ObjectKind::Instance));
  // The offset is read from the record again here, so it must not change while an instance lives,
  // or this would point away from the bytes zeroed for the plugin.
  return found.memory + found.classRecord[class_record::kDataOffset];
}

const uint32_t* ObjectStore::ClassRecordOf(ObjectRef instance) const {
  return static_cast<InstanceObject&>(Expect(instance, ObjectKind::Instance)).classRecord;
}

// --- References

void ObjectStore::Retain(ObjectRef object) {
  auto found = objects_.find(object);
  if (found == objects_.end()) throw std::logic_error("Retain of a dead object");
  ++found->second->references;
}

void ObjectStore::Release(ObjectRef object) {
  auto found = objects_.find(object);
  if (found == objects_.end()) {
    reportMisuse_("release of a dead or unknown object");
    return;
  }
  // With two references this leaves one and the object stays; with one it reaches zero and the
  // object is destroyed.
  if (--found->second->references == 0) Destroy(object);
}

// Takes a registered object: the lookup is used unchecked, and both callers, Release and
// DestroyAll, have just found it in the map.
void ObjectStore::Destroy(ObjectRef object) {
  auto found = objects_.find(object);
  if (found->second->kind == ObjectKind::Instance) {
    // The plugin's destructor may release other objects, so it runs while the
    // instance is still registered.
    const uint32_t destructor =
        static_cast<InstanceObject&>(*found->second).classRecord[class_record::kDestructor];
    if (destructor != 0) {
      PreparedCall(destructor, true, {}, ValueType::Nothing)(object, {});
    }
    // Looked up again because the plugin's code may have changed the map during the call.
    found = objects_.find(object);
  }
  objects_.erase(found);
}

bool ObjectStore::IsAlive(ObjectRef object) const { return objects_.count(object) != 0; }

ObjectKind ObjectStore::KindOf(ObjectRef object) const {
  auto found = objects_.find(object);
  if (found == objects_.end()) throw std::logic_error("KindOf a dead object");
  return found->second->kind;
}

// Answers 0 for an object that is gone, where KindOf throws, so it can be asked after a release.
int32_t ObjectStore::ReferencesOf(ObjectRef object) const {
  auto found = objects_.find(object);
  return found != objects_.end() ? found->second->references : 0;
}

// A copy of the counts at this moment, so two taken at different times can be compared.
std::map<ObjectRef, int32_t> ObjectStore::Census() const {
  std::map<ObjectRef, int32_t> census;
  for (const auto& [ref, object] : objects_) census[ref] = object->references;
  return census;
}

size_t ObjectStore::LiveCount() const { return objects_.size(); }

size_t ObjectStore::LiveCount(ObjectKind kind) const {
  const auto isOfKind = [kind](const auto& entry) { return entry.second->kind == kind; };
  return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(), isOfKind));
}

}  // namespace standin
