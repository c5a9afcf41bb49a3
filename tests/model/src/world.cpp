/*
 * Keeps the model's state in two tables: byte regions by base address, and host objects by id.
 * Reads and writes look up the region that holds an address and throw where there is none, and
 * each write is logged so that earlier contents can be rebuilt. An object stores only the address
 * of its bytes, so Place and Forget must update both tables together. A block over an
 * UnplacedRegion gets its final address through Place.
 */
#include "zkt_model/world.h"

#include <iterator>
#include <stdexcept>

namespace zkt_model {

// --- Memory

namespace {

// The region holding `address` in `regions`, a const map or not, or null.
template <typename Regions>
auto* RegionIn(Regions& regions, Address address) {
  // Only the last region that starts at or below the address can hold it. With 16 bytes at 0x1000,
  // address 0x100F is offset 15 and found, 0x1010 is offset 16 and gives null.
  auto after = regions.upper_bound(address);
  if (after == regions.begin()) return decltype(&*after){nullptr};
  auto& region = *std::prev(after);
  return address - region.first < region.second.size() ? &region : nullptr;
}

}  // namespace

void Memory::Add(Address base, std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  const Address end = base + bytes.size();
  for (const auto& [otherBase, otherBytes] : regions_) {
    // Ranges are half-open, so regions may touch without overlapping.
    if (otherBase < end && base < otherBase + otherBytes.size()) {
      throw std::logic_error("regions of the model's memory may not overlap");
    }
  }
  regions_.emplace(base, std::move(bytes));
}

void Memory::Remove(Address base) {
  if (regions_.erase(base) == 0) throw std::logic_error("no region to remove at that address");
}

void Memory::Move(Address from, Address to) {
  auto found = regions_.find(from);
  if (found == regions_.end()) throw std::logic_error("no region to move at that address");
  std::vector<uint8_t> bytes = std::move(found->second);
  // The old region goes first, so the new range may overlap the old one.
  regions_.erase(found);
  Add(to, std::move(bytes));
}

// Hops from region to region, so a range may span adjacent ones: with 16 bytes each at 0x1000 and
// 0x1010, 16 bytes from 0x1008 are held. A count of 0 holds anywhere.
bool Memory::Holds(Address start, uint64_t count) const {
  Address next = start;
  const Address end = start + count;
  while (next < end) {
    const auto* region = RegionIn(regions_, next);
    if (region == nullptr) return false;
    next = region->first + region->second.size();
  }
  return true;
}

uint8_t Memory::Read(Address address) const {
  const auto* region = RegionIn(regions_, address);
  if (region == nullptr) throw UnownedMemory{address};
  return region->second[address - region->first];
}

void Memory::Write(Address address, uint8_t value) {
  auto* region = RegionIn(regions_, address);
  if (region == nullptr) throw UnownedMemory{address};
  uint8_t& byte = region->second[address - region->first];
  // The old value must be logged before it is overwritten; a write that throws logs nothing.
  changes_.push_back({address, byte});
  byte = value;
}

std::vector<uint8_t> Memory::BytesBefore(Address base) const {
  std::vector<uint8_t> bytes = regions_.at(base);
  // Undone from newest to oldest, so the oldest value wins: a byte going 5, 7, 9 logged 5 and 7,
  // and goes back to 7, then 5.
  for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
    if (change->address >= base && change->address - base < bytes.size()) {
      bytes[change->address - base] = change->before;
    }
  }
  return bytes;
}

// --- Services and countdowns

const char* NameOf(Service service) {
  switch (service) {
    case Service::REALBuildString:
      return "REALBuildString";
    case Service::REALSetStringEncoding:
      return "REALSetStringEncoding";
    case Service::REALConvertString:
      return "REALConvertString";
    case Service::REALUnlockString:
      return "REALUnlockString";
    case Service::REALUnlockObject:
      return "REALUnlockObject";
    case Service::newMemoryBlock:
      return "newMemoryBlock";
    case Service::memoryBlockGetPtr:
      return "memoryBlockGetPtr";
    case Service::memoryBlockGetSize:
      return "memoryBlockGetSize";
    case Service::PtrToMemoryBlock:
      return "PtrToMemoryBlock";
    case Service::FolderItemFromFSSpec:
      return "FolderItemFromFSSpec";
    case Service::REALFSSpecFromFolderItem:
      return "REALFSSpecFromFolderItem";
    case Service::REALGetRBVersion:
      return "REALGetRBVersion";
    case Service::RegisterPluginVersion:
      return "RegisterPluginVersion";
    case Service::PluginRegisterClassExtension:
      return "PluginRegisterClassExtension";
    case Service::PluginRegisterClass:
      return "PluginRegisterClass";
    case Service::PluginRegisterMethod:
      return "PluginRegisterMethod";
  }
  return "?";
}

bool Countdown::CountsDownToFailure() {
  // Zero means no failure is due. From 2, the first call passes, the second fails, and later ones
  // pass again.
  if (callsLeft == 0) return false;
  --callsLeft;
  return callsLeft == 0;
}

// --- World

ObjectId World::Make(Object object) {
  const ObjectId id = nextId_++;
  objects_.emplace(id, std::move(object));
  return id;
}

// The reported size is kept as given, not checked against the memory at `data`.
ObjectId World::AddBlock(Address data, int32_t reportedSize, uint32_t hostReference) {
  Object object;
  object.kind = ObjectKind::Block;
  object.hostReference = hostReference;
  object.block = {data, reportedSize};
  return Make(std::move(object));
}

ObjectId World::AddString(String string, uint32_t hostReference) {
  Object object;
  object.kind = ObjectKind::String;
  object.hostReference = hostReference;
  object.string = std::move(string);
  return Make(std::move(object));
}

ObjectId World::AddFolderItem(uint32_t hostReference) {
  Object object;
  object.kind = ObjectKind::FolderItem;
  object.hostReference = hostReference;
  return Make(std::move(object));
}

ObjectId World::AddInstance(Address pluginData, uint32_t hostReference) {
  Object object;
  object.kind = ObjectKind::Instance;
  object.hostReference = hostReference;
  object.instance.pluginData = pluginData;
  return Make(std::move(object));
}

Object& World::Get(ObjectId id) {
  auto found = objects_.find(id);
  if (found == objects_.end()) {
    throw std::logic_error("the model has no live object " + std::to_string(id));
  }
  return found->second;
}

const Object& World::Get(ObjectId id) const { return const_cast<World*>(this)->Get(id); }

// Returns 0 when no object has the reference.
ObjectId World::FindByReference(uint32_t hostReference) const {
  for (const auto& [id, object] : objects_) {
    if (object.hostReference == hostReference) return id;
  }
  return 0;
}

// Dropping the last reference ends the id, but leaves the object's memory region in place.
void World::Release(ObjectId id) {
  Object& object = Get(id);
  if (--object.references == 0) objects_.erase(id);
}

Address World::UnplacedRegion(int32_t size) {
  // Above the 32-bit space, where no real byte lies, one 4 GiB slot each.
  const Address base = kTopOfMemory * (2 + unplacedRegions_++);
  memory.Add(base, std::vector<uint8_t>(static_cast<size_t>(size), 0));
  return base;
}

void World::Identify(ObjectId id, uint32_t hostReference) { Get(id).hostReference = hostReference; }

void World::Place(ObjectId block, Address data) {
  Block& placed = Get(block).block;
  // The old address is the key to the region, so it is replaced only after the move.
  memory.Move(placed.data, data);
  placed.data = data;
}

void World::Forget(ObjectId instance) {
  // The address is read from the instance, so the memory goes first. The instance is erased
  // whatever its reference count.
  memory.Remove(Get(instance).instance.pluginData);
  objects_.erase(instance);
}

}  // namespace zkt_model
