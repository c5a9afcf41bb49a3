// What a session knows of memory: the bytes behind each block and buffer it
// holds, so that it can show values, name addresses and mark what a call
// changed. It reads only memory it knows to be alive.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "session/render.h"
#include "session/session.h"

namespace session {

namespace {

using standin::ObjectRef;

// How far past a region's start an address still counts as one of its
// bytes: an open-ended block's offsets run past the bytes the session knows.
constexpr size_t kReach = 1 << 20;

// The most bytes of one region the session copies before a call, to show
// what the call changed: any block the session makes, but not every buffer
// an instance may have, which can fill half the address space.
constexpr size_t kLargestCopy = 64 << 20;

// Keeps the low 32 bits of the pointer, the width in which a host Integer is compared with it. The
// result is unsigned, so addresses from 0x80000000 up still order and subtract correctly in
// LocationOf.
uint32_t AddressOf(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The label counts as well as the memory, so one stretch of bytes held under two names is two
// regions here. Callers that care about the memory alone compare begin and size themselves.
bool SameRegion(const auto& a, const auto& b) {
  return a.label == b.label && a.begin == b.begin && a.size == b.size;
}

}  // namespace

// Temporaries come before bindings, and callers that stop at the first match depend on that order:
// an object held both ways goes by its temporary's label. The pointers lead into temporaries_ and
// bindings_, so the result must be used before either of them changes.
std::vector<std::pair<std::string, const Session::Held*>> Session::Named() const {
  std::vector<std::pair<std::string, const Held*>> named;
  for (const Temporary& temporary : temporaries_)
    named.emplace_back(temporary.label, &temporary.held);
  for (const Binding& binding : bindings_) named.emplace_back(binding.name, &binding.held);
  return named;
}

// The regions whose extent is known without looking at other regions: blocks with a positive size,
// blocks with a recorded length of their own, and the buffers of instances. Other open-ended
// blocks are passed over here, and Regions measures them against this list.
std::vector<Session::Region> Session::Bases() const {
  std::vector<Region> bases;
  for (const auto& [label, held] : Named()) {
    const Kind kind = KindOf(*held);
    if (kind == Kind::Instance) {
      if (auto buffer = BufferOf(label, *held)) bases.push_back(*buffer);
      continue;
    }
    if (kind != Kind::Block) continue;
    const ObjectRef block = held->value.AsObject();
    const uint8_t* data = host_->DataOf(block);
    const int32_t size = host_->SizeOf(block);
    if (data == nullptr) continue;
    if (size > 0) {
      bases.push_back({label, label, data, static_cast<size_t>(size)});
    } else if (auto owned = ownedLengths_.find(block); owned != ownedLengths_.end()) {
      // The recorded length may be 0. Such a region holds no address for BaseHolding, and its copy
      // and comparison cover no bytes.
      bases.push_back({label, label, data, owned->second});
    }
  }
  return bases;
}

// Computed anew from the host at each call, so the same names can give different regions before
// and after a plugin call. The bases come first and the open-ended blocks after them, an order
// LocationOf uses to settle ties.
std::vector<Session::Region> Session::Regions() const {
  std::vector<Region> regions = Bases();
  const size_t baseCount = regions.size();
  for (const auto& [label, held] : Named()) {
    if (KindOf(*held) != Kind::Block) continue;
    const ObjectRef block = held->value.AsObject();
    // These blocks are already among the bases, or have no data to show.
    if (host_->SizeOf(block) > 0 || ownedLengths_.count(block) != 0) continue;
    // An open-ended block that lies in known memory reaches to that memory's end.
    const std::vector<Region> bases(regions.begin(),
                                    regions.begin() + static_cast<ptrdiff_t>(baseCount));
    const uint8_t* data = host_->DataOf(block);
    if (auto base = BaseHolding(data, bases)) {
      // The length is what remains of the base after the block's start: a block that starts 16
      // bytes into a base of 64 gets 48.
      regions.push_back({label, label, data, static_cast<size_t>(base->begin + base->size - data)});
    }
  }
  return regions;
}

// The first base in list order whose bytes include `data`; the address just past a base's end is
// outside it. The region is returned by value, so a caller may pass a temporary list, as
// BlockHeader does.
std::optional<Session::Region> Session::BaseHolding(const uint8_t* data,
                                                    const std::vector<Region>& bases) {
  for (const Region& base : bases) {
    if (data != nullptr && data >= base.begin && data < base.begin + base.size) return base;
  }
  return std::nullopt;
}

// The records say which properties the host reads straight from an
// instance's data, and their types. An instance shows a buffer when they are
// one block and two Integers, and the block lies over memory one of the
// Integers holds the address of: the other Integer is the buffer's size.
std::optional<Session::BufferFields> Session::BufferFieldsOf(const Held& instance) const {
  const Member* memory = nullptr;
  std::vector<const Member*> integers;
  for (const Member* member : vocabulary_->MembersOf(instance.className)) {
    if (!member->isProperty || !member->readByHost) continue;
    if (member->parsed.resultType == standin::ValueType::Integer) integers.push_back(member);
    // With several block properties the last one listed is used, whereas a number of Integers
    // other than two rules the buffer out.
    if (member->parsed.resultType == standin::ValueType::MemoryBlock) memory = member;
  }
  if (memory == nullptr || integers.size() != 2) return std::nullopt;
  const ObjectRef object = instance.value.AsObject();
  const ObjectRef block = host_->Get(object, memory->Name()).AsObject();
  if (block == nullptr) return std::nullopt;
  const uint8_t* data = host_->DataOf(block);
  if (data == nullptr) return std::nullopt;
  // Read as unsigned, because an address in the upper half of the 32-bit range arrives as a
  // negative Integer and must still equal AddressOf(data).
  const uint32_t first = static_cast<uint32_t>(host_->Get(object, integers[0]->Name()).AsInteger());
  const uint32_t second =
      static_cast<uint32_t>(host_->Get(object, integers[1]->Name()).AsInteger());
  // With data at 0x10000000 and Integers 0x10000000 and 256, the first is the address and 256 the
  // byte count. Should both equal the address, the first is taken for it.
  if (first == AddressOf(data)) return BufferFields{memory, integers[0], integers[1], data, second};
  if (second == AddressOf(data)) return BufferFields{memory, integers[1], integers[0], data, first};
  return std::nullopt;
}

std::optional<Session::Region> Session::BufferOf(const std::string& label,
                                                 const BufferFields& fields) {
  // A negative size Integer is refused here too: -1 was read as 4294967295, which is above
  // INT32_MAX. An empty buffer gives no region either.
  if (fields.byteCount == 0 || fields.byteCount > INT32_MAX) return std::nullopt;
  // The label is what the user reads, while the owner stays the instance's own label, by which
  // ReportChanges looks up the row limit.
  return Region{label + "'s buffer", label, fields.data, fields.byteCount, true};
}

std::optional<Session::Region> Session::BufferOf(const std::string& label,
                                                 const Held& instance) const {
  const std::optional<BufferFields> fields = BufferFieldsOf(instance);
  if (!fields) return std::nullopt;
  return BufferOf(label, *fields);
}

// Adds to what is already recorded and clears nothing: a region or instance seen by an earlier
// call keeps its first state, and only new ones are added. ReportChanges later compares these
// records with the memory as it is then.
void Session::TakeSnapshots(const std::string& targetLabel) {
  std::vector<Region> regions = Regions();
  // The call's own target is shown first, and under its own name.
  std::stable_partition(regions.begin(), regions.end(), [&](const Region& region) {
    return region.label == targetLabel || region.label == targetLabel + "'s buffer";
  });
  for (const Region& region : regions) {
    const auto sameMemory = [&](const Snapshot& snapshot) {
      return snapshot.region.begin == region.begin && snapshot.region.size == region.size;
    };
    const auto taken = [&](const Snapshot& snapshot) {
      return SameRegion(snapshot.region, region);
    };
    // A region whose start or size has changed since it was recorded does not match, and is
    // recorded again as a new one.
    if (std::any_of(snapshots_.begin(), snapshots_.end(), taken)) continue;
    // Memory seen under another name and not copied then is not copied again, nor said so again.
    const auto refused = [&](const Snapshot& snapshot) {
      return sameMemory(snapshot) && !snapshot.bytes;
    };
    const bool refusedBefore = std::any_of(snapshots_.begin(), snapshots_.end(), refused);
    // The snapshot is kept even without bytes. That is how EveryChangeShown learns of the gap and
    // how a later name for the same memory is kept from repeating the message.
    snapshots_.push_back({region, refusedBefore ? std::nullopt : CopyOf(region)});
  }
  for (const auto& [label, held] : Named()) {
    if (KindOf(*held) != Kind::Instance) continue;
    const ObjectRef instance = held->value.AsObject();
    const bool taken =
        std::any_of(instanceStates_.begin(), instanceStates_.end(),
                    [&](const InstanceState& state) { return state.instance == instance; });
    // Recorded by object and not by name, so an instance with two names is stored once.
    if (!taken) instanceStates_.push_back({instance, InstanceWords(*held)});
  }
}

// Gives nothing, after telling the user why, when the region is too large or the copy cannot be
// allocated. Neither case throws, so the call can still go ahead. A region of exactly 67108864
// bytes is still copied.
std::optional<std::vector<uint8_t>> Session::CopyOf(const Region& region) const {
  const std::string size = region.label + ": " + std::to_string(region.size) + " bytes";
  const std::string notShown = "; the call is made, and what it changes there is not shown";
  if (region.size > kLargestCopy) {
    Say(size + ", too many to copy (" + std::to_string(kLargestCopy) + " at most)" + notShown);
    return std::nullopt;
  }
  try {
    return std::vector<uint8_t>(region.begin, region.begin + region.size);
  } catch (const std::bad_alloc&) {
    Say(size + ", and no memory for a copy" + notShown);
    return std::nullopt;
  }
}

// True when there are no snapshots. Only copies of memory count; the words of instances play no
// part.
bool Session::EveryChangeShown() const {
  return std::all_of(snapshots_.begin(), snapshots_.end(),
                     [](const Snapshot& snapshot) { return snapshot.bytes.has_value(); });
}

bool Session::ReportChanges() {
  bool reported = false;
  // Taken once, after the call. The comparisons below read memory through these regions and not
  // through a snapshot's own pointer, which may lead to memory that is gone.
  const std::vector<Region> regions = Regions();
  for (const Snapshot& snapshot : snapshots_) {
    const bool gone = std::none_of(regions.begin(), regions.end(), [&](const Region& region) {
      return SameRegion(region, snapshot.region);
    });
    // Done in a pass of its own, before any change is printed. Only buffers are marked; other
    // regions that have disappeared are passed over.
    if (snapshot.region.isBuffer && gone) MarkStale(snapshot.region);
  }
  std::vector<std::pair<const uint8_t*, size_t>> shown;
  for (const Snapshot& snapshot : snapshots_) {
    if (!snapshot.bytes) continue;
    auto now = std::find_if(regions.begin(), regions.end(), [&](const Region& region) {
      return SameRegion(region, snapshot.region);
    });
    // SameRegion has matched the sizes, so the comparison stays within both the live bytes and the
    // copy.
    if (now == regions.end() || memcmp(now->begin, snapshot.bytes->data(), now->size) == 0)
      continue;
    const std::pair<const uint8_t*, size_t> memory{now->begin, now->size};
    // Memory with several names is printed once, under the name snapshotted first, which is why
    // TakeSnapshots puts the target in front. The size is part of the key: a change in a block
    // also shows under an open-ended block that starts 16 bytes into it.
    if (std::find(shown.begin(), shown.end(), memory) != shown.end()) continue;
    shown.push_back(memory);
    Say(ByteLines(now->label + ":", {now->begin, now->size}, &*snapshot.bytes,
                  LimitFor(now->owner)));
    reported = true;
  }
  for (const InstanceState& state : instanceStates_) {
    for (const auto& [label, held] : Named()) {
      if (!held->value.IsObject() || held->value.AsObject() != state.instance) continue;
      // The kind is asked again because the call may have changed it; an object that no longer
      // counts as an instance is not read.
      if (KindOf(*held) == Kind::Instance && InstanceWords(*held) != state.words) {
        Say(DescribeInstance(label + " =", label, *held, LimitFor(label)));
        reported = true;
      }
      // Stops at the first name that holds the object, so an instance with several names is
      // described once.
      break;
    }
  }
  return reported;
}

// One word for each property the host reads directly, in the order of MembersOf, so two results
// for one instance compare position by position. A block counts by its object's address: replacing
// it shows as a change, while new bytes inside it do not.
std::vector<uint32_t> Session::InstanceWords(const Held& instance) const {
  std::vector<uint32_t> words;
  for (const Member* member : vocabulary_->MembersOf(instance.className)) {
    if (!member->isProperty || !member->readByHost) continue;
    const standin::Value value = host_->Get(instance.value.AsObject(), member->Name());
    words.push_back(value.IsObject() ? AddressOf(value.AsObject())
                                     : static_cast<uint32_t>(value.AsInteger()));
  }
  return words;
}

// --- Writing values

void Session::Say(const std::string& line) const {
  std::string trimmed = line;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  // Written whole: a line may quote text with a NUL byte in it.
  trimmed += '\n';
  fwrite(trimmed.data(), 1, trimmed.size(), stdout);
}

void Session::Say(const std::vector<std::string>& lines) const {
  for (const std::string& line : lines) Say(line);
}

// The first line starts with `lead`; strings, blocks and instances may add further lines, whose
// rows of bytes are held to `limit`.
std::vector<std::string> Session::Describe(const std::string& lead, const Held& held,
                                           const RowLimit& limit) const {
  const standin::Value& value = held.value;
  switch (KindOf(held)) {
    case Kind::Integer:
      // A value marked plainNumber is printed as a number even if it happens to equal a known
      // address.
      return {
          lead + " " +
          (held.plainNumber ? std::to_string(value.AsInteger()) : IntegerText(value.AsInteger()))};
    case Kind::Double:
      return {lead + " " + FormatDouble(value.AsDouble())};
    case Kind::Boolean: {
      // The host reads a result as True when it is nonzero, an argument only
      // when its low 8 bits are.
      const uint32_t word = value.BooleanWord();
      const std::string shown = std::to_string(static_cast<int32_t>(word));
      if (word <= 1) return {lead + (word != 0 ? " True" : " False")};
      // Word 2 has low bits set and prints as "True (word 2)". Word 256 is nonzero with its low 8
      // bits clear, so it falls through to the line that gives both readings.
      if ((word & 0xFF) != 0) return {lead + " True (word " + shown + ")"};
      return {lead + " Boolean word " + shown + ": True as a result, False as an argument"};
    }
    case Kind::Nil:
      return {lead + " Nil"};
    case Kind::String: {
      // This string must outlive `bytes`, which is only a view of it.
      const std::string text = host_->TextOf(value.AsObject());
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                           text.size());
      const uint32_t code = host_->EncodingOf(value.AsObject());
      const std::string encoding = EncodingName(code);
      if (bytes.empty()) return {lead + " String \"\" (" + encoding + "), no bytes"};
      const std::string quoted = QuotedText(bytes, code == standin::encoding::kUTF8, limit);
      return ByteLines(
          lead + " String" + (quoted.empty() ? "" : " " + quoted) + " (" + encoding + "):", bytes,
          nullptr, limit);
    }
    case Kind::Block: {
      const auto [header, bytes] = BlockHeader(value.AsObject());
      if (bytes.empty()) return {lead + " " + header};
      return ByteLines(lead + " " + header + ":", bytes, nullptr, limit);
    }
    case Kind::FolderItem: {
      const standin::FolderItemSpec& item = host_->SpecOf(value.AsObject());
      return {lead + " FolderItem \"" + item.name + "\" (volume " + std::to_string(item.volume) +
              ", directory " + std::to_string(item.directory) + ")"};
    }
    case Kind::Instance: {
      for (const auto& [label, named] : Named()) {
        if (named->value.IsObject() && named->value.AsObject() == value.AsObject()) {
          return DescribeInstance(lead, label, held, limit);
        }
      }
      return DescribeInstance(lead, "the instance", held, limit);
    }
    case Kind::Released:
      return {lead + " an object the plugin released"};
  }
  return {lead};
}

// The text that names a block, and the bytes that may be read from it. An empty span tells
// Describe to print the header alone, so each case without known memory returns one.
std::pair<std::string, std::span<const uint8_t>> Session::BlockHeader(ObjectRef block) const {
  const uint8_t* data = host_->DataOf(block);
  const int32_t size = host_->SizeOf(block);
  if (size > 0) {
    const std::string header = "MemoryBlock(" + std::to_string(size) + ")";
    if (data == nullptr) return {header + " without data", {}};
    return {header, {data, static_cast<size_t>(size)}};
  }
  const std::string header = "MemoryBlock, open-ended (size " + std::to_string(size) + ")";
  if (data == nullptr) return {header + ", without data", {}};
  // A length of its own settles the extent, so it is looked up before any search of the bases.
  if (auto owned = ownedLengths_.find(block); owned != ownedLengths_.end()) {
    if (owned->second == 0) return {header + ", over no bytes", {}};
    return {header + ", over " + std::to_string(owned->second) + " bytes of its own",
            {data, owned->second}};
  }
  // Tested before the bases, since a freed address may by now lie inside some other known region
  // and would be described as part of it.
  if (staleBlocks_.count(block) != 0) return {header + ", over memory its instance has freed", {}};
  if (auto base = BaseHolding(data, Bases())) {
    return {header + ", at byte " + std::to_string(data - base->begin) + " of " + base->label,
            {data, static_cast<size_t>(base->begin + base->size - data)}};
  }
  return {header + ", over memory the session does not know", {}};
}

std::vector<std::string> Session::DescribeInstance(const std::string& lead,
                                                   const std::string& label, const Held& instance,
                                                   const RowLimit& limit) const {
  std::vector<std::string> lines = {lead + " " + instance.className};
  // Read once and used twice: to tell which Integer is the address, and to show the buffer after
  // the properties.
  const std::optional<BufferFields> fields = BufferFieldsOf(instance);
  for (const Member* member : vocabulary_->MembersOf(instance.className)) {
    if (!member->isProperty || !member->readByHost) continue;
    const standin::Value value = host_->Get(instance.value.AsObject(), member->Name());
    std::string text;
    if (!value.IsObject()) {
      // Only the field that holds the buffer's address names memory.
      const bool address = fields && fields->address == member;
      text = address ? IntegerText(value.AsInteger()) : std::to_string(value.AsInteger());
    } else if (value.AsObject() == nullptr) {
      text = "Nil";
    } else {
      // Only the header is used. The bytes appear once, under "buffer:", when the fields make up a
      // buffer.
      text = BlockHeader(value.AsObject()).first;
    }
    lines.push_back("  " + member->Name() + ": " + text);
  }
  if (auto buffer = fields ? BufferOf(label, *fields) : std::nullopt) {
    for (const std::string& line :
         ByteLines("  buffer:", {buffer->begin, buffer->size}, nullptr, limit)) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The phrase replaces the number when the value is a known address or handle; 0 gives no phrase
// and prints as "0".
std::string Session::IntegerText(int32_t value) const {
  const std::string phrase = AddressPhrase(static_cast<uint32_t>(value));
  return phrase.empty() ? std::to_string(value) : phrase;
}

std::string Session::LocationOf(uint32_t address) const {
  const Region* nearest = nullptr;
  // Kept in a local for the whole search, because `nearest` points into it.
  const std::vector<Region> regions = Regions();
  for (const Region& region : regions) {
    const uint32_t begin = AddressOf(region.begin);
    // The first test keeps the subtraction from wrapping. The reach is at least 1048576 bytes, so
    // an address 80 bytes into a region of 64 is still called byte 80 of it.
    if (address < begin || address - begin > std::max(region.size, kReach)) continue;
    // The region that starts closest below the address wins. On equal starts the earlier one
    // stays, so a base is preferred to an open-ended block laid over its beginning.
    if (nearest == nullptr || begin > AddressOf(nearest->begin)) nearest = &region;
  }
  if (nearest == nullptr) return "";
  return "byte " + std::to_string(address - AddressOf(nearest->begin)) + " of " + nearest->label;
}

// Empty when the address means nothing to the session, which callers take as a sign to print the
// number.
std::string Session::AddressPhrase(uint32_t address) const {
  if (address == 0) return "";
  // Handles are tried before regions, because a handle's own address may fall within the long
  // reach LocationOf allows and would be named as part of an unrelated region.
  for (const Handle& handle : handles_) {
    // The match is on where masterPointer itself lies, so a handle is recognised only while its
    // entry in handles_ stays in place. Its content is then followed one step to name the target.
    if (AddressOf(&handle.masterPointer) != address) continue;
    const std::string target = LocationOf(handle.masterPointer);
    return "handle to " + (target.empty() ? "memory the session does not know" : target);
  }
  const std::string location = LocationOf(address);
  return location.empty() ? "" : "address of " + location;
}

}  // namespace session
