// The Host's lifetime and the reference-counted objects it keeps: Strings,
// MemoryBlocks, FolderItems and plugin-class instances.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>

#include "host_internal.h"
#include "invoke.h"
#include "macho_bundle.h"
#include "record_layout.h"

namespace standin {

namespace {

// Keeps one plugin loaded and the objects shared with it in the table objects_, keyed by
// ObjectRef. Creation methods hand a new object to Adopt, which enters it in the table; Release
// counts it down and passes it to Destroy at zero. Refs are looked up two ways: Find records
// misuse and answers null, while Expect throws. gCurrent is the Host that Current() answers, set
// by construction, MakeCurrent and the start of destruction. Instances depend on the plugin's
// code, since Destroy may call a destructor in it, so the plugin stays loaded until they are gone.
Host* gCurrent = nullptr;

}  // namespace

// Lays the text out as a length byte, the bytes and a closing zero, hence length + 2: "abc" takes
// 5 bytes, starting with 3. The length byte stops at 255, so a 300-byte text has 255 there and 300
// in record.length. record.buffer points into the vector's storage, so the vector must not be
// resized afterwards.
StringObject::StringObject(const uint8_t* bytes, size_t length, uint32_t encoding)
    : Object(ObjectKind::String), buffer(length + 2, 0) {
  buffer[0] = static_cast<uint8_t>(length < 255 ? length : 255);
  if (length != 0) memcpy(buffer.data() + 1, bytes, length);
  record.buffer = buffer.data();
  record.encoding = encoding;
  record.length = static_cast<int32_t>(length);
}

// One allocation holds the host's words, up to dataOffset, followed by the plugin's data.
InstanceObject::InstanceObject(const uint32_t* record, size_t dataOffset, size_t dataSize)
    : Object(ObjectKind::Instance), classRecord(record),
      memory(static_cast<uint8_t*>(malloc(dataOffset + dataSize))) {
  // The host's own words are noise to a plugin; its data starts at zero.
  memset(memory, 0xA5, dataOffset);
  memset(memory + dataOffset, 0, dataSize);
}

InstanceObject::~InstanceObject() { free(memory); }

// --- Lifetime

Host::Host(HostOptions options) : options_(std::move(options)) {
  static uint64_t hostsMade = 0;
  serial_ = ++hostsMade;
  gCurrent = this;
}

Host::~Host() {
  // The destructors of instances are the plugin's, and reach the services.
  gCurrent = this;
  // Instances first: their destructors are plugin code that releases other objects.
  for (;;) {
    // Each round searches from the start, because a plugin destructor run by Destroy may release
    // other objects and so remove further entries.
    auto instance = std::find_if(objects_.begin(), objects_.end(), [](const auto& entry) {
      return entry.second->kind == ObjectKind::Instance;
    });
    if (instance == objects_.end()) break;
    Destroy(instance->first);
  }
  // What is left needs no plugin code to go, and is dropped whatever its reference count.
  objects_.clear();
  // Only now may the plugin's code be unloaded: the loop above could still call into it.
  if (library_ != nullptr) dlclose(library_);
  bundle_.reset();
  for (void* block : newPtrBlocks_) free(block);
  // This leaves no Host current, even if another one is alive; that one needs MakeCurrent before
  // Current() is used again.
  gCurrent = nullptr;
}

Host& Host::Current() {
  if (gCurrent == nullptr) throw std::logic_error("no stand-in Host is current");
  return *gCurrent;
}

void Host::MakeCurrent() { gCurrent = this; }

namespace {

// Unset and empty both mean the file's own form; any other unknown value throws, so a misspelt
// setting does not pass unnoticed.
MachOFixups FixupsFromTheEnvironment() {
  const char* setting = getenv("ZKT_MACHO_FIXUPS");
  if (setting == nullptr || *setting == '\0') return MachOFixups::AsRecorded;
  if (std::string_view(setting) == "classic") return MachOFixups::Classic;
  throw std::runtime_error("ZKT_MACHO_FIXUPS=" + std::string(setting) + ": only \"classic\" is known");
}

}  // namespace

void Host::Load(const std::string& pluginPath) {
  // A file that opens but lacks the entry point leaves library_ or bundle_ set, so this Host then
  // refuses a second Load. After a failed dlopen, library_ is still null and another try is
  // possible.
  if (library_ != nullptr || bundle_ != nullptr) throw std::logic_error("a plugin is loaded already");
  void* entry;
  if (HasMachOMagic(pluginPath)) {
    const MachOFixups fixups = options_.machOFixups.value_or(FixupsFromTheEnvironment());
    // The callback holds this Host's address, so the Host must outlive the bundle; the destructor
    // resets the bundle while the Host's members still exist.
    bundle_ = std::make_unique<MachOBundle>(pluginPath, fixups,
                                            [this](std::string what) { ReportMisuse(std::move(what)); });
    // Mach-O symbol names carry a leading underscore, which dlsym's argument below goes without.
    entry = bundle_->Export("_REALPluginMain");
  } else {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // plugin's symbols from serving libraries loaded later.
    library_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error(std::string("cannot be loaded: ") + dlerror());
    entry = dlsym(library_, "REALPluginMain");
  }
  if (entry == nullptr) throw std::runtime_error(pluginPath + ": exports no REALPluginMain, so it is no plugin");
  using PluginMain = void (*)(void* (*)(const char*));
  reinterpret_cast<PluginMain>(entry)(&ResolveService);
}

std::string_view Host::PluginFormat() const {
  if (bundle_ != nullptr) return "Mach-O i386 bundle";
  return library_ != nullptr ? "ELF shared object" : "";
}

// --- Objects

void Host::ReportMisuse(std::string what) { misuse_.push_back(std::move(what)); }

ObjectRef Host::Adopt(std::unique_ptr<Object> object) {
  // The ref has to be taken before the move, which leaves the pointer null.
  ObjectRef ref = object->Ref();
  objects_[ref] = std::move(object);
  return ref;
}

// For refs that come in through a service: a wrong one is recorded under the service's name, and
// the caller must handle the null.
Host::Object* Host::Find(ObjectRef object, ObjectKind kind, const char* service) {
  auto found = objects_.find(object);
  if (found == objects_.end()) {
    ReportMisuse(std::string(service) + " was given a dead or unknown object");
    return nullptr;
  }
  if (found->second->kind != kind) {
    ReportMisuse(std::string(service) + " was given a " + KindName(found->second->kind) +
                 " instead of a " + KindName(kind));
    return nullptr;
  }
  return found->second.get();
}

Host::Object& Host::Expect(ObjectRef object, ObjectKind kind) const {
  auto found = objects_.find(object);
  if (found == objects_.end() || found->second->kind != kind) {
    throw std::logic_error(std::string("not a live ") + KindName(kind));
  }
  return *found->second;
}

Host::Block& Host::BlockOf(ObjectRef block) {
  // The downcast relies on Expect having checked the kind.
  return static_cast<Block&>(Expect(block, ObjectKind::MemoryBlock));
}

ObjectRef Host::NewString(std::string_view bytes, uint32_t encoding) {
  return Adopt(std::make_unique<StringObject>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              bytes.size(), encoding));
}

StringRecord& Host::RecordOf(ObjectRef string) {
  return static_cast<StringObject&>(Expect(string, ObjectKind::String)).record;
}

std::string Host::TextOf(ObjectRef string) {
  const StringRecord& record = RecordOf(string);
  // Uses record.length, not the length byte, so texts beyond 255 bytes and embedded zeros come
  // back whole.
  return std::string(reinterpret_cast<const char*>(record.buffer + 1),
                     static_cast<size_t>(record.length));
}

uint32_t Host::EncodingOf(ObjectRef string) { return RecordOf(string).encoding; }

ObjectRef Host::NewBlock(std::span<const uint8_t> bytes, Guard guard) {
  auto block = std::make_unique<Block>();
  block->memory = std::make_unique<BlockMemory>(bytes.size(), PlacementFor(options_.guardPages, guard));
  block->data = block->memory->data();
  block->reportedSize = static_cast<int32_t>(bytes.size());
  if (!bytes.empty()) memcpy(block->data, bytes.data(), bytes.size());
  return Adopt(std::move(block));
}

ObjectRef Host::NewOpenEndedBlock(std::span<const uint8_t> bytes, int32_t reportedSize) {
  if (reportedSize > 0) throw std::logic_error("an open-ended block reports a size of 0 or less");
  ObjectRef ref = NewBlock(bytes);
  // Only the reported size changes, not the memory: 16 bytes reported as -1 are still 16 bytes,
  // readable through BytesOf(block, 16).
  BlockOf(ref).reportedSize = reportedSize;
  return ref;
}

// The block's memory member stays unset, so the caller keeps ownership of data and must keep it
// valid while the block is used.
ObjectRef Host::NewBlockOver(void* data, int32_t reportedSize) {
  auto block = std::make_unique<Block>();
  block->data = static_cast<uint8_t*>(data);
  block->reportedSize = reportedSize;
  return Adopt(std::move(block));
}

uint8_t* Host::DataOf(ObjectRef block) { return BlockOf(block).data; }
int32_t Host::SizeOf(ObjectRef block) { return BlockOf(block).reportedSize; }

std::vector<uint8_t> Host::BytesOf(ObjectRef block) {
  const int32_t size = SizeOf(block);
  // An empty block reports 0 and is refused here too.
  if (size <= 0) throw std::logic_error("an open-ended block: say how many bytes to read");
  return BytesOf(block, static_cast<size_t>(size));
}

// The count is not compared with the reported size, which for an open-ended block says nothing of
// its extent; the caller must know that many bytes are there.
std::vector<uint8_t> Host::BytesOf(ObjectRef block, size_t count) {
  const uint8_t* data = DataOf(block);
  if (data == nullptr) throw std::logic_error("the block has no data");
  return std::vector<uint8_t>(data, data + count);
}

ObjectRef Host::NewFolderItem(FolderItemSpec item) {
  if (item.name.size() > 63) throw std::logic_error("an FSSpec name holds 63 characters at most");
  return Adopt(std::make_unique<FolderItemObject>(std::move(item)));
}

const FolderItemSpec& Host::SpecOf(ObjectRef folderItem) {
  return static_cast<FolderItemObject&>(Expect(folderItem, ObjectKind::FolderItem)).item;
}

// Takes the first registered record whose name matches, ignoring case. No plugin code runs here;
// the new instance's data is simply zeroed.
ObjectRef Host::NewInstance(std::string_view className) {
  for (const uint32_t* record : classRecords_) {
    if (EqualsIgnoringCase(TextAt(record[class_record::kName]), className)) {
      return Adopt(std::make_unique<InstanceObject>(record, record[class_record::kDataOffset],
                                                    record[class_record::kDataSize]));
    }
  }
  throw std::logic_error("no registered class " + std::string(className));
}

uint8_t* Host::PluginDataOf(ObjectRef instance) {
  auto& found = static_cast<InstanceObject&>(Expect(instance, ObjectKind::Instance));
  // The offset is read from the class record again, so that word must still hold what it did when
  // the instance was allocated.
  return found.memory + found.classRecord[class_record::kDataOffset];
}

void Host::Retain(ObjectRef object) {
  auto found = objects_.find(object);
  if (found == objects_.end()) throw std::logic_error("Retain of a dead object");
  ++found->second->references;
}

void Host::Release(ObjectRef object) {
  auto found = objects_.find(object);
  if (found == objects_.end()) {
    ReportMisuse("release of a dead or unknown object");
    return;
  }
  if (--found->second->references == 0) Destroy(object);
}

// The ref must be in the table: the lookup is not checked. Release and the Host's destructor both
// pass one they have just found.
void Host::Destroy(ObjectRef object) {
  auto found = objects_.find(object);
  if (found->second->kind == ObjectKind::Instance) {
    // The plugin's destructor may release other objects, so it runs while the
    // instance is still registered.
    const uint32_t destructor =
        static_cast<InstanceObject&>(*found->second).classRecord[class_record::kDestructor];
    if (destructor != 0) {
      PreparedCall(destructor, true, {}, ValueType::Nothing)(object, {});
    }
    // The destructor may have changed the table, so the entry is looked up afresh before it is
    // erased. Erasing frees the instance's memory, which the destructor was still using.
    found = objects_.find(object);
  }
  objects_.erase(found);
}

bool Host::IsAlive(ObjectRef object) const { return objects_.count(object) != 0; }

ObjectKind Host::KindOf(ObjectRef object) const {
  auto found = objects_.find(object);
  if (found == objects_.end()) throw std::logic_error("KindOf a dead object");
  return found->second->kind;
}

// Answers 0 for a dead object, where KindOf throws, so it can be asked after a release.
int32_t Host::ReferencesOf(ObjectRef object) const {
  auto found = objects_.find(object);
  return found != objects_.end() ? found->second->references : 0;
}

// A copy of the counts, unaffected by later calls, so one taken before some work can be compared
// with one taken after.
std::map<ObjectRef, int32_t> Host::Census() const {
  std::map<ObjectRef, int32_t> census;
  for (const auto& [ref, object] : objects_) census[ref] = object->references;
  return census;
}

size_t Host::LiveCount() const { return objects_.size(); }

size_t Host::LiveCount(ObjectKind kind) const {
  return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(), [kind](const auto& entry) {
    return entry.second->kind == kind;
  }));
}

}  // namespace standin
