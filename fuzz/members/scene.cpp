/*
 * Builds from fuzzer input a set of host objects and a model world that describes the same memory,
 * then picks arguments from them and words the reports. Most builders follow one path: the host
 * makes the object, its data address and reference word go to the world, and the reference is
 * stored in refs_ under the model's id. Memory with contents is also added as a region, with bytes
 * equal to the host's. Pools of ids feed the pickers, which filter out dead objects through
 * LiveFrom. The input is consumed in call order, so reordering calls changes what a saved input
 * means.
 */
#include "members/scene.h"

#include <limits.h>
#include <string.h>

#include <algorithm>

#include "aimed_values.h"

namespace fuzz_members {

// One page serves the whole process and is not freed, so its contents carry over from scene to
// scene; AddTopPageBlock fills it anew for each scene that uses it.
standin::TopPage* TopOfMemory() {
  static standin::TopPage* page = new standin::TopPage();
  return page->IsMapped() ? page : nullptr;
}

// Id 0 is nil and maps to a null reference. An id without a reference is reported as a fault of
// the harness, not passed on as null, which would look like a valid nil argument.
ObjectRef Scene::RefOf(ObjectId id) const {
  if (id == 0) return nullptr;
  auto found = refs_.find(id);
  if (found == refs_.end()) {
    throw Mismatch{"the harness has no reference for object " + Label(id)};
  }
  return found->second;
}

void Scene::Name(ObjectId id, ObjectRef ref) {
  refs_[id] = ref;
  // The reference is stored even for a dead object, but the world is told only about a live one.
  if (world_.IsAlive(id)) world_.Identify(id, RefWord(ref));
}

void Scene::Build() {
  // Comes first because SomeRegion needs at least one region to choose from, and windows, handles
  // and strings all call it. Blocks come before strings so that strings can repeat block contents
  // and planted patterns.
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

std::vector<uint8_t> Scene::Bytes(size_t count) {
  std::vector<uint8_t> bytes = input_.ConsumeBytes<uint8_t>(count);
  // Irregular bytes where the input has run out, so that moves show.
  for (size_t i = bytes.size(); i < count; ++i) {
    // The value depends on the index, so neighbours differ: index 0 gives 0x3D ^ 0xA6 = 0x9B and
    // index 1 gives 0x7A ^ 0xA6 = 0xDC. The result has exactly count bytes even when the input is
    // empty.
    bytes.push_back(static_cast<uint8_t>(0x3D * (i + 1) ^ 0xA6));
  }
  return bytes;
}

// Six of the eight choices stay within 16 bytes, where edges are soon reached. The size is at
// least 1, which ShapedBytes and BytesOfSomeRegion rely on when they subtract 1 from a length.
size_t Scene::BlockSize() {
  switch (input_.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input_.ConsumeIntegralInRange<size_t>(17, 300);
    case 1:
      return input_.ConsumeIntegralInRange<size_t>(301, 4096);
    default:
      return input_.ConsumeIntegralInRange<size_t>(1, 16);
  }
}

void Scene::AddRegion(Address base, const std::vector<uint8_t>& bytes, std::string label) {
  world_.memory.Add(base, bytes);
  regionLabels_[base] = std::move(label);
}

ObjectId Scene::Keep(ObjectRef ref, ObjectId id, bool inPool) {
  refs_[id] = ref;
  if (inPool) blocks_.push_back(id);
  return id;
}

ObjectId Scene::NewGuardedBlock(const std::vector<uint8_t>& bytes, standin::Guard guard,
                                bool inPool, const char* what) {
  // The host block has to exist first, since its data address is what the world and the region are
  // keyed by. With inPool false the block stays out of blocks_, so SomeBlock does not offer it,
  // yet its region can still be pointed into.
  ObjectRef ref = host_.NewBlock(bytes, guard);
  const Address data = AddressOf(host_.DataOf(ref));
  const ObjectId id = world_.AddBlock(data, static_cast<int32_t>(bytes.size()), RefWord(ref));
  AddRegion(data, bytes, std::string(what) + " " + Label(id));
  return Keep(ref, id, inPool);
}

uint32_t Scene::RefWord(ObjectRef ref) {
  // Keeps the low 32 bits of the reference, the form in which the world is told of every object
  // here.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ref));
}

// Adds no region: the bytes either belong to a region already present or, with data 0, do not
// exist. Adding one here would describe the same memory twice.
ObjectId Scene::NewBlockOver(Address data, int32_t size) {
  ObjectRef ref = host_.NewBlockOver(reinterpret_cast<void*>(static_cast<uintptr_t>(data)), size);
  return Keep(ref, world_.AddBlock(data, size, RefWord(ref)));
}

void Scene::AddRawMemory() {
  NewGuardedBlock(Bytes(input_.ConsumeIntegralInRange<size_t>(8, 64)),
                  standin::Guard::AfterLastByte, false, "raw memory of");
}

void Scene::AddBlock() {
  using standin::Guard;
  // Twenty choices, each of the first ten's input byte modulo 10 as before:
  // shaped blocks take two of the choices that made a plain guarded block.
  switch (input_.ConsumeIntegralInRange(0, 19)) {
    case 11:
      AddShapedBlock(Guard::AfterLastByte);
      return;
    case 19:
      AddShapedBlock(Guard::BeforeFirstByte);
      return;
    case 0:
    case 10:
    case 1:
      NewGuardedBlock(Bytes(BlockSize()), Guard::AfterLastByte, true, "block");
      return;
    case 2:
    case 12:
      NewGuardedBlock(Bytes(BlockSize()), Guard::BeforeFirstByte, true, "block");
      return;
    case 3:
    case 13:
    case 4:
    case 14: {
      // The reported size is zero or negative while the region still records the real bytes, so
      // the model knows the true extent that the block itself does not state.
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
    case 5:
    case 15: {
      static constexpr int32_t kSizes[] = {0, 1, 8, 70, -1, 1 << 30, INT32_MAX};
      // A block whose data pointer is null, with sizes that range from honest to huge.
      NewBlockOver(0, input_.PickValueInArray(kSizes));
      return;
    }
    case 6:
    case 16:
      AddWindow();
      return;
    case 7:
    case 17:
    case 8:
    case 18:
      // Where the top page cannot be mapped, the choice falls through to a plain guarded block, so
      // a block is added either way.
      if (AddTopPageBlock()) return;
      [[fallthrough]];
    default:
      NewGuardedBlock(Bytes(BlockSize()), Guard::AfterLastByte, true, "block");
      return;
  }
}

// Up to several KiB, so that ranges cross two or more vector passes.
size_t Scene::ShapedSize() {
  return input_.ConsumeBool() ? input_.ConsumeIntegralInRange<size_t>(1024, 8192) : BlockSize();
}

void Scene::AddShapedBlock(standin::Guard guard) {
  const size_t size = ShapedSize();
  NewGuardedBlock(ShapedBytes(size), guard, true, "shaped block");
}

// Contents whose particular values the rules turn on: a repeating pattern,
// a run of one value with a few others in it, a pattern planted at chosen
// distances from either end (which Strings and blocks may search for later),
// a block holding such a pattern alone, or aimed integers in fields of
// either byte order.
std::vector<uint8_t> Scene::ShapedBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  const std::vector<uint8_t> period = Bytes(input_.ConsumeIntegralInRange<size_t>(1, 70));
  // The period fills the whole block first, so any case below that writes only some of the bytes
  // leaves the pattern in the rest.
  for (size_t i = 0; i < count; ++i) bytes[i] = period[i % period.size()];
  switch (input_.ConsumeIntegralInRange(0, 4)) {
    case 0:
      break;
    case 1: {
      std::fill(bytes.begin(), bytes.end(), aimed::Byte(input_));
      for (int others = input_.ConsumeIntegralInRange(0, 3); others > 0; --others) {
        bytes[input_.ConsumeIntegralInRange<size_t>(0, count - 1)] = aimed::Byte(input_);
      }
      break;
    }
    case 2: {
      const std::vector<uint8_t> needle =
          Bytes(input_.ConsumeIntegralInRange<size_t>(1, std::min<size_t>(count, 24)));
      // Kept for later: AddString may use the pattern as a String's text, and case 3 may fill
      // another block with it.
      needles_.push_back(needle);
      for (int plants = input_.ConsumeIntegralInRange(1, 3); plants > 0; --plants) {
        const size_t room = count - needle.size();
        const size_t distance = std::min(room, input_.ConsumeIntegralInRange<size_t>(0, 40));
        // With count 100, a needle of 10 and distance 5, room is 90 and the needle lands at 5 or
        // at 85, leaving 5 bytes before or after it. Capping distance at room keeps it inside a
        // short block. A later plant may overwrite part of an earlier one.
        const size_t at = input_.ConsumeBool() ? distance : room - distance;
        std::copy(needle.begin(), needle.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
      }
      break;
    }
    case 3:
      // With no pattern planted yet, the block keeps its repeating period.
      if (!needles_.empty()) {
        const std::vector<uint8_t>& needle =
            needles_[input_.ConsumeIntegralInRange<size_t>(0, needles_.size() - 1)];
        for (size_t i = 0; i < count; ++i) bytes[i] = needle[i % needle.size()];
      }
      break;
    default: {
      // One field after another from the first byte or near it, so that a
      // field member at most small offsets reads one of them whole.
      const size_t width = input_.ConsumeBool() ? 8 : 4;
      const bool littleEndian = input_.ConsumeBool();
      const size_t first = input_.ConsumeBool() ? 0 : input_.ConsumeIntegralInRange<size_t>(1, 7);
      // Writes at most 16 fields and stops before one that would cross the end.
      for (size_t at = first; at + width <= count && at < first + 16 * width; at += width) {
        const uint64_t value = aimed::Integer(input_);
        for (size_t i = 0; i < width; ++i) {
          // For width 4 and value 0x11223344, little-endian order stores 44 33 22 11 and the other
          // order 11 22 33 44. A 4-byte field takes only the value's low half.
          const size_t place = littleEndian ? i : width - 1 - i;
          bytes[at + i] = static_cast<uint8_t>(value >> (8 * place));
        }
      }
      break;
    }
  }
  return bytes;
}

std::pair<Address, size_t> Scene::SomeRegion() {
  std::vector<std::pair<Address, size_t>> regions;
  for (const auto& [base, bytes] : world_.memory.Regions()) {
    // Bases from kTopOfMemory up are skipped because they are not host addresses: Adopt replaces
    // such a base with the block's real one. The list must not be empty, or size() - 1 below would
    // wrap around.
    if (base < model::kTopOfMemory && pluginData_.count(base) == 0) {
      regions.emplace_back(base, bytes.size());
    }
  }
  return regions[input_.ConsumeIntegralInRange<size_t>(0, regions.size() - 1)];
}

void Scene::AddWindow() {
  const auto [base, length] = SomeRegion();
  // The offset may equal the length, which leaves 0 bytes and puts the window just past the
  // region. For length 20 and offset 12, left is 8: the sizes are then 0, INT32_MAX, 9 to 16 (more
  // than is there), or 0 to 8 (honest).
  const size_t offset = input_.ConsumeIntegralInRange<size_t>(0, length);
  const int32_t left = static_cast<int32_t>(length - offset);
  int32_t size;
  switch (input_.ConsumeIntegralInRange(0, 3)) {
    case 0:
      size = 0;
      break;
    case 1:
      size = input_.ConsumeBool() ? INT32_MAX : left + input_.ConsumeIntegralInRange(1, 8);
      break;
    default:
      size = input_.ConsumeIntegralInRange(0, left);
      break;
  }
  NewBlockOver(base + offset, size);
}

bool Scene::AddTopPageBlock() {
  standin::TopPage* page = TopOfMemory();
  if (page == nullptr) return false;
  const Address base = AddressOf(page->Data());
  // Done once per scene, by the first block on the page; later blocks share its bytes and its
  // region. Refilling would change memory the world has already recorded.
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
    // The page and the region get the same bytes, so that host and model start out equal.
    memcpy(page->Data(), bytes.data(), bytes.size());
    AddRegion(base, bytes, "the top page");
    pageInScene_ = true;
  }
  if (input_.ConsumeBool()) {
    NewBlockOver(base, input_.ConsumeBool() ? 0 : -1);
  } else {
    const int32_t size = input_.ConsumeIntegralInRange(1, 96);
    // The block ends exactly at the page's end: size 16 starts 16 bytes before it.
    NewBlockOver(base + standin::TopPage::kSize - size, size);
  }
  return true;
}

void Scene::AddHandle() {
  uint32_t masterPointer = 0;
  switch (input_.ConsumeIntegralInRange(0, 5)) {
    case 0:
      break;
    case 1:
      masterPointer = input_.ConsumeIntegral<uint32_t>();
      break;
    default:
      masterPointer = static_cast<uint32_t>(SomeAddress());
      break;
  }
  std::vector<uint8_t> word(4);
  memcpy(word.data(), &masterPointer, 4);
  const ObjectId handle =
      NewGuardedBlock(word, standin::Guard::AfterLastByte, false, "master pointer of");
  // What is stored is the address of the word, which is the handle, not the master pointer inside
  // it. The block itself stays out of the pool.
  handles_.push_back(world_.Get(handle).block.data);
}

Address Scene::SomeAddress() {
  const auto [base, length] = SomeRegion();
  switch (input_.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return base;
    case 1:
      // Stays within the last 8 bytes or at the end, where an access is likely to cross it. For
      // length 20 this gives base + 12 to base + 20; for length 3 the cap keeps it from falling
      // below base.
      return base + length - input_.ConsumeIntegralInRange<size_t>(0, std::min<size_t>(length, 8));
    default:
      return base + input_.ConsumeIntegralInRange<size_t>(0, length);
  }
}

void Scene::AddString() {
  std::vector<uint8_t> text;
  // Twelve choices, each input byte modulo 3 choosing as the first three did:
  // decimal text and planted patterns take three of the arbitrary bytes'.
  const int choice = input_.ConsumeIntegralInRange(0, 11);
  // Choices 0, 3, 6 and 9 copy from a region, 5 and 8 give decimal text, and 11 gives a planted
  // pattern. The rest, and 11 when nothing has been planted, take arbitrary bytes, possibly none.
  if (choice % 3 == 0) {
    text = BytesOfSomeRegion();
  } else if (choice == 5 || choice == 8) {
    const std::string decimal = aimed::DecimalText(input_);
    text.assign(decimal.begin(), decimal.end());
  } else if (choice == 11 && !needles_.empty()) {
    text = needles_[input_.ConsumeIntegralInRange<size_t>(0, needles_.size() - 1)];
  } else {
    text = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange(0, 24));
  }
  NewString(text);
}

ObjectId Scene::AddDecimalString() {
  const std::string decimal = aimed::DecimalText(input_);
  return NewString(std::vector<uint8_t>(decimal.begin(), decimal.end()));
}

// A String of the text, in any encoding; now and then its record lies about
// its length or holds no buffer.
ObjectId Scene::NewString(const std::vector<uint8_t>& text) {
  static constexpr uint32_t kEncodings[] = {standin::encoding::kUTF8, standin::encoding::kMacRoman,
                                            standin::encoding::kASCII, standin::encoding::kUnknown,
                                            standin::encoding::kUntagged};
  const uint32_t encoding = input_.PickValueInArray(kEncodings);
  ObjectRef ref =
      host_.NewString({reinterpret_cast<const char*>(text.data()), text.size()}, encoding);
  // The host String is made from the true text first; the lie is then chosen on the model's copy
  // and written into the host's record below, so both sides hold the same length and the same null
  // buffer. The model keeps the full text in either case.
  model::String string{text, static_cast<int32_t>(text.size()), true, encoding};
  switch (input_.ConsumeIntegralInRange(0, 11)) {
    case 0:
      string.length = -input_.ConsumeIntegralInRange(1, 3);
      break;
    case 1:
      string.hasBuffer = false;
      break;
    default:
      break;
  }
  host_.RecordOf(ref).length = string.length;
  if (!string.hasBuffer) host_.RecordOf(ref).buffer = nullptr;
  const ObjectId id = world_.AddString(string, RefWord(ref));
  refs_[id] = ref;
  strings_.push_back(id);
  return id;
}

std::vector<uint8_t> Scene::BytesOfSomeRegion() {
  const std::vector<uint8_t>& bytes = world_.memory.Regions().at(SomeRegion().first);
  const size_t from = input_.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
  // The run stays inside the region and has at least one byte: in a region of 20, starting at 15,
  // it is 1 to 5 bytes long.
  const size_t count =
      input_.ConsumeIntegralInRange<size_t>(1, std::min<size_t>(bytes.size() - from, 12));
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

void Scene::AddFolderItem() {
  // A name of at most 63 characters, as the FSSpec record holds.
  standin::FolderItemSpec item{input_.ConsumeIntegral<int16_t>(), input_.ConsumeIntegral<int32_t>(),
                               input_.ConsumeRandomLengthString(63)};
  // The world is given only the reference; the volume of detail in the spec stays with the host,
  // where Oracle::FSSpecRecord reads it when the model asks.
  ObjectRef ref = host_.NewFolderItem(item);
  const ObjectId id = world_.AddFolderItem(RefWord(ref));
  refs_[id] = ref;
  folderItems_.push_back(id);
}

ObjectId Scene::AddInstance() {
  ObjectRef ref = host_.NewInstance("MemoryBlockZKT");
  const Address data = AddressOf(host_.PluginDataOf(ref));
  const ObjectId id = world_.AddInstance(data, RefWord(ref));
  // The model expects a new instance's 12 bytes to be zero. Entering the address in pluginData_
  // keeps SomeRegion from handing it to a window or a pointer.
  AddRegion(data, std::vector<uint8_t>(12, 0), "plugin data of " + Label(id));
  pluginData_.insert(data);
  refs_[id] = ref;
  instances_.push_back(id);
  return id;
}

ObjectId Scene::SomeInstance() {
  ObjectId instance = LiveFrom(instances_);
  // Makes a new instance when none is alive, up to four in the scene. Destroyed ones stay in
  // instances_ and count towards the four, after which the answer is 0, a nil.
  if (instance == 0 && instances_.size() < 4) instance = AddInstance();
  return instance;
}

Address Scene::SomeHandle() {
  // A scene may have no handles, and then the null address is given.
  if (handles_.empty()) return 0;
  return handles_[input_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1)];
}

void Scene::Adopt(ObjectId id) {
  const model::Object& object = world_.Get(id);
  switch (object.kind) {
    case model::ObjectKind::Block:
      blocks_.push_back(id);
      // The model made this block itself and could not know its host address, so it used one from
      // kTopOfMemory up. Place moves it to the real address, which later windows and pointers
      // need. RefOf throws unless Name has already recorded the reference.
      if (object.block.data >= model::kTopOfMemory) {
        const Address data = AddressOf(host_.DataOf(RefOf(id)));
        world_.Place(id, data);
        regionLabels_[data] = "bytes of " + Label(id);
      }
      return;
    case model::ObjectKind::String:
      strings_.push_back(id);
      return;
    case model::ObjectKind::FolderItem:
      folderItems_.push_back(id);
      return;
    case model::ObjectKind::Instance:
      // AddInstance has already listed it in instances_.
      return;
  }
}

std::string Scene::Label(ObjectId id) const {
  if (id == 0) return "nil";
  // An id the world does not hold still gets a label, such as object#7, so an error message can
  // name it.
  auto found = world_.Objects().find(id);
  const char* kind = "object";
  if (found != world_.Objects().end()) {
    switch (found->second.kind) {
      case model::ObjectKind::Block:
        kind = "block";
        break;
      case model::ObjectKind::String:
        kind = "String";
        break;
      case model::ObjectKind::FolderItem:
        kind = "FolderItem";
        break;
      case model::ObjectKind::Instance:
        kind = "instance";
        break;
    }
  }
  return std::string(kind) + "#" + std::to_string(id);
}

std::string Scene::RegionLabel(Address base) const {
  auto found = regionLabels_.find(base);
  return found != regionLabels_.end() ? found->second : "the region at " + HexWord(base);
}

std::vector<uint8_t> Scene::BytesBefore(Address data, size_t count) const {
  for (const auto& [base, bytes] : world_.memory.Regions()) {
    // Testing data < base first keeps the unsigned subtraction from wrapping. The end is
    // exclusive, so an address just past a region does not belong to it. With 20 bytes, data at
    // base + 15 and count 8, the result is the last 5 bytes.
    if (data < base || data - base >= bytes.size()) continue;
    const std::vector<uint8_t> before = world_.memory.BytesBefore(base);
    const size_t from = data - base;
    return std::vector<uint8_t>(before.begin() + from,
                                before.begin() + from + std::min(count, before.size() - from));
  }
  return {};
}

std::string Scene::DescribeObjects() const {
  std::string text;
  for (const auto& [id, object] : world_.Objects()) {
    text += "  " + Label(id) + ": ";
    switch (object.kind) {
      case model::ObjectKind::Block:
        text += "data " + HexWord(object.block.data) + ", size " +
                std::to_string(object.block.reportedSize);
        break;
      case model::ObjectKind::String:
        // The text is shown in hex because it may hold any bytes, and the length apart from it
        // because NewString may have made the record's length negative.
        text += "\"" + HexBytes(object.string.text.data(), object.string.text.size()) +
                "\", length " + std::to_string(object.string.length) +
                (object.string.hasBuffer ? "" : ", null buffer") + ", encoding " +
                HexWord(object.string.encoding);
        break;
      case model::ObjectKind::FolderItem:
        text += "a FolderItem";
        break;
      case model::ObjectKind::Instance:
        text += "plugin data at " + HexWord(object.instance.pluginData);
        break;
    }
    text += ", " + std::to_string(object.references) + " reference(s)\n";
  }
  return text;
}

}  // namespace fuzz_members
