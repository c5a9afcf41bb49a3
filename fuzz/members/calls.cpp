#include "members/calls.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>

#include "aimed_values.h"
#include "standin/address_space_limit.h"

namespace fuzz_members {

namespace {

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

// The large values sit on both sides of 2^53, 2^63 and 2^64, where a conversion to a 64-bit
// integer changes its result: 9223372036854774784.0 is the last double below 2^63. The fractions,
// such as 2.9 and -2.9, tell truncation from rounding.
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

// Lets Of turn some of these setters' text draws into a freshly made decimal string; other members
// take a string the scene picks.
bool TakesDecimalText(Member member) {
  return member == Member::SetInt64StrZKT || member == Member::SetUInt64StrZKT ||
         member == Member::SetInt64StrEndianZKT || member == Member::SetUInt64StrEndianZKT;
}

// Pointer and Handle: an address or a handle the scene holds, most of the
// time. SearchCount: a search's maxBytes, which ends its range at the
// largest Integer now and then.
enum class IntegerRole { Plain, Pointer, Handle, SearchCount };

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
    case Member::NewMemoryBlockFromPtrZKT:
      return IntegerRole::Pointer;
    case Member::FindStringZKT:
    case Member::FindBytesZKT:
      return argument == 1 ? IntegerRole::SearchCount : IntegerRole::Plain;
    default:
      return IntegerRole::Plain;
  }
}

class Arguments {
 public:
  Arguments(Scene& scene, ObjectId self) : scene_(scene), input_(scene.input()), self_(self) {}

  model::Value Of(Member member, size_t index, model::Type type) {
    switch (type) {
      case model::Type::Integer: {
        if (member == Member::Create) return model::Value::OfInteger(BufferSize());
        integers_.push_back(Integer(RoleOf(member, index)));
        return model::Value::OfInteger(integers_.back());
      }
      case model::Type::Boolean:
        return model::Value::OfBoolean(BooleanWord());
      case model::Type::Double:
        return model::Value::OfDouble(Double());
      case model::Type::String: {
        // Sixteen choices, each input byte modulo 8 choosing as the first
        // eight did: a decimal setter's text is now and then made for it.
        const int choice = input_.ConsumeIntegralInRange(0, 15);
        if (choice % 8 == 0) return model::Value::OfObject(type, 0);
        if (choice >= 13 && TakesDecimalText(member)) {
          return model::Value::OfObject(type, scene_.AddDecimalString());
        }
        if (choice >= 13 && member == Member::FindStringZKT) {
          return model::Value::OfObject(type, PatternFromTheBlock());
        }
        return model::Value::OfObject(type, scene_.SomeString());
      }
      case model::Type::MemoryBlock:
        return model::Value::OfObject(type, Block());
      case model::Type::FolderItem:
        return model::Value::OfObject(
            type, input_.ConsumeIntegralInRange(0, 5) == 0 ? 0 : scene_.SomeFolderItem());
      case model::Type::Nothing:
        break;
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
    if (role == IntegerRole::SearchCount && input_.ConsumeIntegralInRange(0, 3) == 0) {
      return ToTheLargestInteger();
    }
    // Twenty choices, each input byte modulo 10 choosing as the first ten
    // did; anywhere within a block takes two of NearASize's.
    switch (input_.ConsumeIntegralInRange(0, 19)) {
      case 0:
      case 10:
        return input_.ConsumeIntegralInRange(-3, 20);
      case 1:
      case 11:
        return input_.PickValueInArray(kEdgeIntegers);
      case 2:
      case 12:
        return input_.ConsumeIntegral<int32_t>();
      case 3:
      case 13:
        return static_cast<int32_t>(scene_.SomeAddress()) + input_.ConsumeIntegralInRange(-2, 2);
      case 4:
      case 14:
        return RoomToTheTop();
      case 5:
      case 15:
        return input_.ConsumeIntegralInRange(0, 80);
      case 17:
      case 19:
        return WithinASize();
      default:
        return NearASize();
    }
  }

  // A block's size, or its size in bits, a little off either way. For a
  // block that reports none, the bytes held from its data on stand in: a
  // search's trusted range may run past them when its match lies inside.
  int32_t NearASize() {
    // The Boolean is drawn before self_ is tested, so the input is consumed alike with or without
    // a self.
    const ObjectId block = input_.ConsumeBool() && self_ != 0 ? self_ : scene_.SomeBlock();
    // A nil or dead block counts as size 0, since Get is asked for live objects only; the result
    // then lies between -9 and 9.
    int64_t size = block != 0 && scene_.world().IsAlive(block)
                       ? scene_.world().Get(block).block.reportedSize
                       : 0;
    if (size <= 0 && block != 0 && scene_.world().IsAlive(block)) {
      size = BytesHeldFrom(scene_.world().Get(block).block.data);
    }
    // One time in four the size becomes a bit count: 10 bytes give 80, and the result lies between
    // 71 and 89. The product is formed in 64 bits, so a large size does not overflow before the
    // final narrowing.
    if (input_.ConsumeIntegralInRange(0, 3) == 0) size *= 8;
    return static_cast<int32_t>(size + input_.ConsumeIntegralInRange(-9, 9));
  }

  // How many bytes from `address` on the region holding it holds; 0 if none.
  int64_t BytesHeldFrom(Address address) const {
    const auto& regions = scene_.world().memory.Regions();
    // Finds the first region that starts beyond the address; the one before it is the only one
    // that can hold the address. With a region of 32 bytes at 0x1000, address 0x1008 gives 24,
    // while 0x1020, one past its end, gives 0.
    auto region = regions.upper_bound(address);
    if (region == regions.begin()) return 0;
    --region;
    const Address end = region->first + region->second.size();
    return address < end ? static_cast<int64_t>(end - address) : 0;
  }

  // A count that takes a range from the Integer argument before it to the
  // largest Integer, or a byte either side: where an open-ended search's
  // range, whose positions must be Integers, stops being one.
  int32_t ToTheLargestInteger() {
    const int32_t previous = integers_.empty() ? 0 : integers_.back();
    const int64_t count = int64_t{INT32_MAX} - previous + input_.ConsumeIntegralInRange(-1, 1);
    return static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
  }

  // A String of a few of the bytes the block searched holds from the call's
  // first Integer, its offset, on: a pattern that a search of an open-ended
  // block finds before its bytes end, as the largest counts need.
  ObjectId PatternFromTheBlock() {
    const int64_t offset = integers_.empty() ? 0 : integers_.front();
    if (self_ == 0 || !scene_.world().IsAlive(self_) || offset < 0) return scene_.SomeString();
    const model::Address data = scene_.world().Get(self_).block.data;
    const int64_t held = data != 0 ? BytesHeldFrom(data) : 0;
    if (offset >= held) return scene_.SomeString();
    const int64_t at = offset + input_.ConsumeIntegralInRange<int64_t>(0, held - offset - 1);
    const int64_t length =
        input_.ConsumeIntegralInRange<int64_t>(1, std::min<int64_t>(8, held - at));
    std::vector<uint8_t> pattern;
    for (int64_t i = 0; i < length; ++i) {
      pattern.push_back(scene_.world().memory.Read(data + static_cast<model::Address>(at + i)));
    }
    return scene_.NewString(pattern);
  }

  // Anywhere from 0 to a block's size, in bytes or bits: a long range, or an
  // offset of any residue modulo 8 far into the block.
  int32_t WithinASize() {
    const ObjectId block = input_.ConsumeBool() && self_ != 0 ? self_ : scene_.SomeBlock();
    int64_t size = block != 0 && scene_.world().IsAlive(block)
                       ? scene_.world().Get(block).block.reportedSize
                       : 0;
    // A nil, dead or open-ended block gives no upper bound, so 64 bytes stand in, or 512 bits
    // after the next draw.
    if (size <= 0) size = 64;
    if (input_.ConsumeBool()) size *= 8;
    // The range includes the size itself, so an offset can also lie exactly at the block's end.
    return static_cast<int32_t>(input_.ConsumeIntegralInRange<int64_t>(0, size));
  }

  // Offsets that reach the top of memory from the top page, in bytes or bits.
  int32_t RoomToTheTop() {
    standin::TopPage* page = TopOfMemory();
    // Without a top page there is no room to measure, and an edge integer takes its place.
    if (page == nullptr) return input_.PickValueInArray(kEdgeIntegers);
    int64_t room = page->Room();
    if (input_.ConsumeIntegralInRange(0, 3) == 0) room *= 8;
    // Reaches from 80 below the room to 8 above it, so that ranges both stop short of the top and
    // cross it. When the room is in bits, 8 more is one byte too many.
    return static_cast<int32_t>(room + input_.ConsumeIntegralInRange(-80, 8));
  }

  // A Boolean travels as a full 32-bit word. In 0x100 and 0x80000000 the low byte is zero but the
  // word is not, so code that tests the byte and code that tests the word disagree on them.
  uint32_t BooleanWord() {
    static constexpr uint32_t kWords[] = {0, 1, 0x100, 0xFF, 0x80000000, 0x101};
    return input_.ConsumeBool() ? input_.PickValueInArray(kWords)
                                : input_.ConsumeIntegral<uint32_t>();
  }

  double Double() {
    // Eight choices, each input byte modulo 4 choosing as the first four did.
    switch (input_.ConsumeIntegralInRange(0, 7)) {
      case 0:
      case 4:
        return input_.ConsumeFloatingPoint<double>();
      case 1:
      case 5:
        return static_cast<double>(input_.ConsumeIntegral<int64_t>());
      case 7:
        return aimed::Double(input_);
      default:
        return input_.PickValueInArray(kEdgeDoubles);
    }
  }

  ObjectId Block() {
    switch (input_.ConsumeIntegralInRange(0, 9)) {
      case 0:
        return 0;
      case 1:
      case 2:
      case 3:
        return self_ != 0 ? self_ : scene_.SomeBlock();
      default:
        return scene_.SomeBlock();
    }
  }

  // Sizes a test may ask calloc for: none, small ones, and one it cannot give
  // where the process's address space can be limited (under qemu-user it
  // cannot, and the size is a small one instead).
  int32_t BufferSize() {
    switch (input_.ConsumeIntegralInRange(0, 9)) {
      case 0:
        return 0;
      case 1:
        return input_.PickValueInArray({-1, INT32_MIN});
      case 2:
        if (standin::AddressSpaceLimit::Enforced()) return kFailingBufferSize;
        [[fallthrough]];
      case 3:
        return input_.ConsumeIntegralInRange(65, 4096);
      default:
        return input_.ConsumeIntegralInRange(1, 64);
    }
  }

  Scene& scene_;
  FuzzedDataProvider& input_;
  ObjectId self_;
  std::vector<int32_t> integers_;  // the Integer arguments drawn for this call, in order
};

// An allocating service that a call may find failing, in the host and in
// the model alike.
struct FailingService {
  // The key under which the host counts this service's calls; DecodeFaults passes it to CallsOf to
  // place the fault.
  const char* name;
  // Pointers to members let one table row reach both settings, so the host and the model are armed
  // for the same service.
  standin::ServiceFault standin::HostFaults::*hostFault;
  model::Countdown model::HostConfig::*modelCountdown;
};

// The position in this table is the drawn choice. Adding a row shifts the "no data" choice that
// follows the last one and takes a choice away from the calls without faults.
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
  // This is a lasting flag, not a countdown, so it is cleared on both sides before each call;
  // otherwise one call's fault would hold for all later ones.
  faults.newMemoryBlockNullData.always = modelHost.newBlocksHaveNoData = false;
  // Of the 24 choices, 0 to 4 pick a service, 5 makes new blocks without data, and the other 18
  // arm nothing new.
  const size_t choice = input.ConsumeIntegralInRange<size_t>(0, 23);
  // Drawn even when no service is chosen, so each call spends the same draws on its faults.
  const uint32_t calls = input.ConsumeIntegralInRange<uint32_t>(1, 3);
  if (choice < std::size(kFailingServices)) {
    // If the host has counted 4 calls of the service and 2 is drawn, the host is told call number
    // 6 and the model 2 calls left: the same call, named in two ways.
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
    case Form::Destructor:
      return scene.SomeInstance();
    case Form::Global:
      return 0;
  }
  return 0;
}

// The size a strided copy may count on in a block: its reported size, or
// some bytes of an open-ended one.
int64_t RoomIn(Scene& scene, ObjectId block) {
  // A nil or dead block has no room, so no group of a non-zero size fits it.
  if (block == 0 || !scene.world().IsAlive(block)) return 0;
  const int32_t size = scene.world().Get(block).block.reportedSize;
  // The 256 is an estimate, not a bound. If the block really holds fewer bytes, the model reports
  // an unowned byte and Run leaves the plugin out.
  return size > 0 ? size : 256;
}

// As many groups as source and destination hold, or one more, or a few less.
int64_t GroupsThatFit(FuzzedDataProvider& input, int64_t bySource, int64_t byDestination) {
  int64_t groups = std::min<int64_t>({bySource, byDestination, 1 << 20});
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      ++groups;
      break;
    case 1:
      groups -= input.ConsumeIntegralInRange(1, 3);
      break;
    default:
      break;
  }
  return std::max<int64_t>(groups, 0);
}

// A strided copy whose arguments fit its blocks, or just miss: group sizes
// and steps around the vector widths, offsets of every residue modulo 8, and
// as many groups as fit, so that the copy crosses two or more vector passes
// when the blocks are large.
void ShapeStridedCopy(Scene& scene, Member member, ObjectId self,
                      std::vector<model::Value>& values) {
  FuzzedDataProvider& input = scene.input();
  // The first argument is the source block and self is the destination.
  const int64_t from = RoomIn(scene, values[0].object);
  const int64_t to = RoomIn(scene, self);
  int64_t sourceOffset, destinationOffset, count, step, groups;
  if (member == Member::CopyNthBitsZKT) {
    static constexpr int64_t kBitCounts[] = {1,  2,  3,  4,  5,  7,  8,  9,  12, 15,
                                             16, 17, 24, 31, 32, 33, 63, 64, 65};
    count = input.ConsumeBool() ? input.PickValueInArray(kBitCounts)
                                : input.ConsumeIntegralInRange(0, 140);
    // The last two skips round the stride up to a multiple of 64 or 128 bits: a count of 17 gives
    // skips of 47 and 111. A count of 64 gives 64 more, never a skip of 0.
    const int64_t skips[] = {
        0, 1, 4, 8, count, 2 * count, 3 * count, 64 - count % 64, 128 - count % 128};
    step =
        input.ConsumeBool() ? input.PickValueInArray(skips) : input.ConsumeIntegralInRange(0, 200);
    sourceOffset = 8 * input.ConsumeIntegralInRange(0, 8) + input.ConsumeIntegralInRange(0, 7);
    destinationOffset = 8 * input.ConsumeIntegralInRange(0, 8) + input.ConsumeIntegralInRange(0, 7);
    const int64_t stride = count + step;
    // The bits left once the first group is read. For 16 bytes, offset 5, count 17 and step 47
    // that is 106, and 106 / 64 + 1 gives 2 groups, at bits 5 and 69; a third would start at 133,
    // past the 128 held. Here the step is the gap between groups, so the stride adds the count.
    const int64_t sourceBits = 8 * from - sourceOffset - count;
    const int64_t bySource = sourceBits < 0 ? 0 : stride == 0 ? INT32_MAX : sourceBits / stride + 1;
    // The groups are written back to back, so the destination is divided by the count alone. With
    // 8 bytes and offset 3, 61 bits take 3 groups of 17.
    const int64_t destinationBits = 8 * to - destinationOffset;
    const int64_t byDestination =
        count == 0 ? INT32_MAX : std::max<int64_t>(destinationBits, 0) / count;
    groups = GroupsThatFit(input, bySource, byDestination);
  } else {
    static constexpr int64_t kByteCounts[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 48, 64};
    count = input.ConsumeBool() ? input.PickValueInArray(kByteCounts)
                                : input.ConsumeIntegralInRange(0, 70);
    // Here the step runs from one group's start to the next, unlike the gap used for bits: a step
    // of count reads adjacent groups, 0 rereads the same one, and a negative step walks backwards.
    const int64_t steps[] = {count, count + 1, 2 * count, 16, 32, 3, -count, -count - 1, 0};
    step =
        input.ConsumeBool() ? input.PickValueInArray(steps) : input.ConsumeIntegralInRange(-70, 70);
    const int64_t slack = input.ConsumeIntegralInRange(0, 8);
    // A backward walk must start near the end. With 100 bytes, a count of 8 and a slack of 2, it
    // starts at 90.
    sourceOffset = step < 0 ? std::max<int64_t>(from - count - slack, 0) : slack;
    destinationOffset = input.ConsumeIntegralInRange(0, 8);
    const int64_t room = from - sourceOffset - count;
    // The bytes the step may travel: those below the first group when walking back, those after it
    // otherwise. From offset 90 with step -9, 90 / 9 + 1 gives 11 groups, the last at offset 0. A
    // step of 0 is handled apart, as it would divide by zero.
    const int64_t reach = step < 0 ? sourceOffset : room;
    const int64_t bySource = room < 0    ? 0
                             : step == 0 ? INT32_MAX
                                         : reach / (step < 0 ? -step : step) + 1;
    const int64_t byDestination =
        count == 0 ? INT32_MAX : std::max<int64_t>(to - destinationOffset, 0) / count;
    groups = GroupsThatFit(input, bySource, byDestination);
  }
  // This order must match the members' parameters after the source block. The loop overwrites
  // values[1] to values[5], so the vector must already hold six arguments.
  const int64_t shape[] = {sourceOffset, destinationOffset, count, step, groups};
  for (size_t i = 0; i < std::size(shape); ++i) {
    values[i + 1] =
        model::Value::OfInteger(static_cast<int32_t>(std::min<int64_t>(shape[i], INT32_MAX)));
  }
}

}  // namespace

// Both branches end in Compare unless the model, asked first, finds an unowned byte; then the
// plugin is not called and nothing is compared.
void CallRun::Run() {
  model::Outcome outcome;
  PluginResult plugin;
  if (info_.member == Member::Create) {
    // The allocator and the host choose the buffer and the block: the
    // plugin goes first, and the model is told what they chose.
    plugin = CallPlugin();
    const Address data = Scene::AddressOf(scene_.host().PluginDataOf(scene_.RefOf(self_)));
    uint32_t address;
    // After the call, the 32-bit word at offset 8 of the instance's data is read as the buffer's
    // address, 0 meaning that there is none. The memcpy avoids any demand on alignment.
    memcpy(&address, reinterpret_cast<void*>(static_cast<uintptr_t>(data + 8)), 4);
    std::vector<ObjectRef> made;
    for (const auto& event : plugin.events) {
      if (event.kind == standin::ServiceEvent::Kind::Made) made.push_back(event.object);
    }
    // The oracle must hold the buffer and the made objects, in the order of their events, before
    // the model runs and asks for them.
    oracle_.ExpectBuffer(address != 0 ? std::optional<Address>(address) : std::nullopt, made);
    outcome = CallModel();
  } else {
    outcome = CallModel();
    if (outcome.unownedByte) return;
    plugin = CallPlugin();
  }
  Compare(outcome, plugin);
}

std::string CallRun::DescribeBlocks() const {
  std::vector<ObjectId> blocks;
  if (info_.form == Form::Method || info_.form == Form::Setter || info_.form == Form::Getter) {
    // For the other forms self is an instance or absent, so it has no block bytes to show.
    blocks.push_back(self_);
  }
  for (const model::Value& argument : arguments_) {
    if (argument.type == model::Type::MemoryBlock) blocks.push_back(argument.object);
  }
  std::sort(blocks.begin(), blocks.end());
  // A block that is both self and an argument is described once; unique removes only neighbours,
  // hence the sort.
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  std::string text;
  for (ObjectId block : blocks) {
    // This runs after the call has failed, when a block may already be dead in the model.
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

// Writes the call much as source code would: a setter shows its last argument after the equals
// sign, a getter or field has no parentheses, and a global has no object before its name.
std::string CallRun::Describe() const {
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

// Turns the model's logic errors, which include out_of_range from a checked lookup, into a
// Mismatch, so that they are reported with the call's description.
model::Outcome CallRun::CallModel() {
  try {
    return model::Call(scene_.world(), oracle_, info_.member, self_, arguments_);
  } catch (const std::logic_error& fault) {
    throw Mismatch{std::string("the model could not make the call: ") + fault.what()};
  }
}

standin::Value CallRun::HostValue(const model::Value& value) const {
  switch (value.type) {
    case model::Type::Integer:
      return standin::Value(value.integer);
    case model::Type::Boolean:
      return standin::Value::Boolean(value.word);
    case model::Type::Double:
      return standin::Value(value.number);
    case model::Type::String:
      return standin::Value::Object(standin::ValueType::String, scene_.RefOf(value.object));
    case model::Type::MemoryBlock:
      return standin::Value::Object(standin::ValueType::MemoryBlock, scene_.RefOf(value.object));
    case model::Type::FolderItem:
      return standin::Value::Object(standin::ValueType::FolderItem, scene_.RefOf(value.object));
    case model::Type::Nothing:
      break;
  }
  return standin::Value();
}

PluginResult CallRun::CallPlugin() {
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
    case Form::Field:
      result.value = host.Get(self, info_.name);
      break;
    case Form::Global:
      result.value = host.CallGlobal(info_.name, values);
      break;
    case Form::Destructor:
      host.Release(self);
      break;
  }
  result.events = host.TakeServiceLog();
  if (!host.Misuse().empty()) {
    throw Mismatch{"the plugin misused a host object: " + host.Misuse()[0]};
  }
  return result;
}

void MakeOneCall(Scene& scene, Oracle& oracle) {
  const std::vector<Member>& members = scene.plugin().members;
  // With no members, size() - 1 would wrap round to a huge upper bound.
  if (members.empty()) return;
  const Member member =
      members[scene.input().ConsumeIntegralInRange<size_t>(0, members.size() - 1)];
  const model::MemberInfo& info = model::InfoOf(member);
  const ObjectId self = SelfFor(scene, info);
  // A nil self is a test for a block's members but meaningless here, so the call is dropped before
  // any argument is drawn.
  if (self == 0 && (info.form == Form::ClassMethod || info.form == Form::Field ||
                    info.form == Form::Destructor)) {
    return;
  }
  Arguments arguments(scene, self);
  std::vector<model::Value> values;
  for (size_t i = 0; i < info.parameters.size(); ++i) {
    values.push_back(arguments.Of(member, i, info.parameters[i]));
  }
  // The Boolean is drawn only for the two strided copies, which keep their unshaped arguments half
  // the time.
  if ((member == Member::CopyNthBytesZKT || member == Member::CopyNthBitsZKT) &&
      scene.input().ConsumeBool()) {
    ShapeStridedCopy(scene, member, self, values);
  }
  // Armed after the arguments are drawn, since the host's fault number is worked out from its call
  // count at this moment.
  DecodeFaults(scene);
  CallRun call(scene, oracle, member, self, std::move(values));
  try {
    call.Run();
  } catch (const Mismatch& mismatch) {
    // The call is built outside the try block so that it can still describe itself here.
    throw Mismatch{"the call " + call.Describe() + ": " + mismatch.what + call.DescribeBlocks()};
  }
}

}  // namespace fuzz_members
