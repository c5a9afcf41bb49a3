// Every member run once as usual, once in a host that lacks each service the
// member uses, and once with each call that should make something failing in
// turn. Each such run must give the result the member gives for that case
// (usually its neutral one), change no byte that the case leaves alone, hand
// over or release every object it made, and misuse none.
//
// A member's calls cache the services they find, so every run here has a
// Host of its own; a missing service is missing from the start
// (HostOptions::missingServices), as it is for a host that never had it.
#include <functional>
#include <iomanip>
#include <sstream>

#include "support/plugin_test.h"

namespace {

using standin::Host;
using standin::HostFaults;
using standin::HostOptions;
using standin::ObjectKind;
using standin::ServiceFault;

constexpr const char* kSize = "memoryBlockGetSize";
constexpr const char* kData = "memoryBlockGetPtr";
constexpr const char* kNewBlock = "newMemoryBlock";
constexpr const char* kBuildString = "REALBuildString";
constexpr const char* kSetEncoding = "REALSetStringEncoding";
constexpr const char* kConvert = "REALConvertString";
constexpr const char* kUnlockString = "REALUnlockString";
constexpr const char* kUnlockObject = "REALUnlockObject";
constexpr const char* kPtrToBlock = "PtrToMemoryBlock";
constexpr const char* kFolderFromSpec = "FolderItemFromFSSpec";
constexpr const char* kSpecFromFolder = "REALFSSpecFromFolderItem";

// --- What every run starts with

// `block`, the instance of the MemoryBlock members: 80 bytes 20 21 … 6F,
// printable, so that text and codes read from it are readable too.
Bytes BlockBytes() {
  Bytes bytes(80);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x20 + i);
  return bytes;
}
// `other`, a second block; its first four bytes are those of block at 4.
const Bytes kOtherBytes = {0x24, 0x25, 0x26, 0x27, 0xA4, 0xA5, 0xA6, 0xA7};
// `raw`, memory outside every block, reached by a Mac pointer or a handle.
const Bytes kRawBytes = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
const standin::FolderItemSpec kFolder{3, 0x0A0B0C0D, "Fault"};

// An argument of a call: a value, or one of the things every run makes.
struct Arg {
  enum class Kind { Value, Other, Itself, Text, Folder, RawAddress, RawHandle };

  Arg(int32_t integer) : value(integer) {}
  Arg(double number) : value(number) {}
  Arg(Value given) : value(given) {}
  explicit Arg(Kind what, const char* givenText = "") : kind(what), text(givenText) {}

  Kind kind = Kind::Value;
  Value value;
  const char* text = "";
};
const Arg kOther{Arg::Kind::Other};
const Arg kItself{Arg::Kind::Itself};  // the block the member is called on
const Arg kFolderItem{Arg::Kind::Folder};
const Arg kRawAddress{Arg::Kind::RawAddress};
const Arg kRawHandle{Arg::Kind::RawHandle};
Arg Text(const char* text) { return Arg(Arg::Kind::Text, text); }
const Arg kFalse{Value::Boolean(0)};

enum class Form { Method, Setter, Property, Global, BufferMethod };

struct MemberCall {
  Form form;
  const char* member;
  std::vector<Arg> arguments;
  std::optional<Arg> assigned;  // a setter's value
  int32_t ownedBefore = 0;      // BufferMethod: the size an earlier Create gave; 0: empty
};

MemberCall Method(const char* member, std::vector<Arg> arguments) {
  return {Form::Method, member, std::move(arguments), std::nullopt};
}
MemberCall Setter(const char* member, std::vector<Arg> arguments, Arg assigned) {
  return {Form::Setter, member, std::move(arguments), assigned};
}
MemberCall Property(const char* member) { return {Form::Property, member, {}, std::nullopt}; }
MemberCall Global(const char* member, std::vector<Arg> arguments) {
  return {Form::Global, member, std::move(arguments), std::nullopt};
}
MemberCall OnBuffer(const char* member, std::vector<Arg> arguments, int32_t ownedBefore = 0) {
  return {Form::BufferMethod, member, std::move(arguments), std::nullopt, ownedBefore};
}

// --- What a call did

struct Outcome {
  std::string result;         // "nothing", "nil", "-2", "True", "block 21 22", "String 23 24", ...
  std::string tag;            // a String result's encoding
  std::string buffer;         // the MemoryBlockZKT instance's state, for the class's members
  std::vector<Bytes> memory;  // block, other and raw, after the call
  std::string objects;        // what the call left alive that no one holds, or released wrongly

  bool operator==(const Outcome&) const = default;
};

// The bytes of `now` that differ from `before`, of the same size, as runs:
// "4: 8E 66 61 43".
std::string ChangedRuns(const Bytes& before, const Bytes& now) {
  std::string text;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    const size_t start = i;
    while (i < now.size() && now[i] != before[i]) ++i;
    text += (text.empty() ? "" : ", ") + std::to_string(start) + ": " +
            standin::Hex({now.data() + start, i - start});
  }
  return text;
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "{" << outcome.result;
  if (!outcome.tag.empty()) *out << " tagged " << outcome.tag;
  if (!outcome.buffer.empty()) *out << "; instance " << outcome.buffer;
  const char* const names[] = {"block", "other", "raw"};
  const Bytes starts[] = {BlockBytes(), kOtherBytes, kRawBytes};
  for (size_t i = 0; i < outcome.memory.size() && i < std::size(starts); ++i) {
    const std::string changes = ChangedRuns(starts[i], outcome.memory[i]);
    if (!changes.empty()) *out << "; " << names[i] << " " << changes;
  }
  if (!outcome.objects.empty()) *out << "; " << outcome.objects;
  *out << "}";
}

// Memory a run makes, named so that an address prints the same in every run.
struct Place {
  const char* name;
  const uint8_t* start;
  size_t size;
};

// "block+5" for an address in a place or just past its end.
std::optional<std::string> PlaceOf(const std::vector<Place>& places, const void* address) {
  const auto* byte = static_cast<const uint8_t*>(address);
  for (const Place& place : places) {
    if (byte >= place.start && byte <= place.start + place.size) {
      return std::string(place.name) + "+" + std::to_string(byte - place.start);
    }
  }
  return std::nullopt;
}

std::string TagOf(uint32_t encoding) {
  if (encoding == standin::encoding::kUntagged) return "untagged";
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << encoding;
  return text.str();
}

using ServiceCounts = std::map<std::string, size_t, std::less<>>;

struct Observed {
  Outcome outcome;
  ServiceCounts calls;  // how often the call used each service
};

// Runs just before the call, so that a fault can pick one of the calls of a
// service that the member is about to make.
using Arming = std::function<void(Host&)>;

// One call of a row in a Host of its own, with the things every run starts with.
class Run {
 public:
  Run(const MemberCall& call, HostOptions options);
  Observed Make(const Arming& arm);

 private:
  Value ValueOf(const Arg& argument);
  ObjectRef Memory() {
    return instance_ != nullptr ? host_.Get(instance_, "Memory").AsObject() : nullptr;
  }
  Value Invoke();
  ServiceCounts CallsSince(const ServiceCounts& before) const;
  std::string ObjectsChanged(std::map<ObjectRef, int32_t> before,
                             const std::map<ObjectRef, ObjectKind>& kinds, ObjectRef result,
                             ObjectRef memoryBefore);
  std::string TakeResult(const Value& result, std::string& tag);
  std::string TakeObject(ObjectRef object, std::string& tag);
  std::string DescribeBuffer();

  const MemberCall& call_;
  Host host_;
  Bytes raw_ = kRawBytes;
  uint8_t* masterPointer_ = raw_.data();
  ObjectRef block_;
  ObjectRef other_;
  ObjectRef folder_;
  ObjectRef instance_ = nullptr;
  std::vector<Place> places_;
  std::vector<Value> arguments_;
  Value assigned_;
};

Run::Run(const MemberCall& call, HostOptions options) : call_(call), host_(std::move(options)) {
  host_.Load(PluginPath());
  block_ = host_.NewBlock(BlockBytes());
  other_ = host_.NewBlock(kOtherBytes);
  folder_ = host_.NewFolderItem(kFolder);
  places_ = {{"block", host_.DataOf(block_), BlockBytes().size()},
             {"other", host_.DataOf(other_), kOtherBytes.size()},
             {"raw", raw_.data(), raw_.size()}};
  for (const Arg& argument : call.arguments) arguments_.push_back(ValueOf(argument));
  if (call.assigned) assigned_ = ValueOf(*call.assigned);
  if (call.form == Form::BufferMethod) {
    instance_ = host_.NewInstance("MemoryBlockZKT");
    if (call.ownedBefore > 0) host_.Call(instance_, "Create", {call.ownedBefore});
  }
}

Value Run::ValueOf(const Arg& argument) {
  switch (argument.kind) {
    case Arg::Kind::Value:
      return argument.value;
    case Arg::Kind::Other:
      return other_;
    case Arg::Kind::Itself:
      return block_;
    case Arg::Kind::Folder:
      return folder_;
    case Arg::Kind::Text:
      return host_.NewString(argument.text);
    case Arg::Kind::RawAddress:
      return AddressArgument(raw_.data());
    case Arg::Kind::RawHandle:
      return AddressArgument(&masterPointer_);
  }
  return Value();
}

Observed Run::Make(const Arming& arm) {
  if (arm) arm(host_);
  const ObjectRef memoryBefore = Memory();
  const std::map<ObjectRef, int32_t> census = host_.Census();
  std::map<ObjectRef, ObjectKind> kinds;
  for (const auto& entry : census) kinds[entry.first] = host_.KindOf(entry.first);
  const ServiceCounts callsBefore = host_.ServiceCalls();

  const Value result = Invoke();

  Observed observed;
  observed.calls = CallsSince(callsBefore);
  Outcome& outcome = observed.outcome;
  outcome.objects =
      ObjectsChanged(census, kinds, result.IsObject() ? result.AsObject() : nullptr, memoryBefore);
  outcome.result = TakeResult(result, outcome.tag);
  if (instance_ != nullptr) outcome.buffer = DescribeBuffer();
  outcome.memory = {host_.BytesOf(block_), host_.BytesOf(other_), raw_};
  EXPECT_THAT(host_.Misuse(), ::testing::IsEmpty());
  return observed;
}

Value Run::Invoke() {
  switch (call_.form) {
    case Form::Method:
      return host_.Call(block_, call_.member, arguments_);
    case Form::Setter:
      host_.Assign(block_, call_.member, arguments_, assigned_);
      return Value();
    case Form::Property:
      return host_.Get(block_, call_.member);
    case Form::Global:
      return host_.CallGlobal(call_.member, arguments_);
    case Form::BufferMethod:
      return host_.Call(instance_, call_.member, arguments_);
  }
  return Value();
}

ServiceCounts Run::CallsSince(const ServiceCounts& before) const {
  ServiceCounts made;
  for (const auto& [service, count] : host_.ServiceCalls()) {
    auto found = before.find(service);
    const size_t since = count - (found != before.end() ? found->second : 0);
    if (since != 0) made[service] = since;
  }
  return made;
}

// What the call changed among the host's objects beyond its result, which it
// hands over, and the instance's Memory, which the instance holds: a new
// Memory replaces the old one, which is released.
std::string Run::ObjectsChanged(std::map<ObjectRef, int32_t> before,
                                const std::map<ObjectRef, ObjectKind>& kinds, ObjectRef result,
                                ObjectRef memoryBefore) {
  std::map<ObjectRef, int32_t> after = host_.Census();
  const ObjectRef memoryAfter = Memory();
  std::vector<std::string> changes;
  for (ObjectRef handedOver : {result, memoryAfter != memoryBefore ? memoryAfter : nullptr}) {
    if (handedOver == nullptr) continue;
    if (before.count(handedOver) != 0) changes.push_back("handed over an old object");
    if (after[handedOver] != 1) {
      changes.push_back("handed over an object with other than one reference");
    }
    after.erase(handedOver);
  }
  if (memoryAfter != memoryBefore) before.erase(memoryBefore);
  for (const auto& [object, references] : after) {
    auto found = before.find(object);
    if (found == before.end()) {
      changes.push_back(std::string("left ") + standin::KindName(host_.KindOf(object)));
    } else if (found->second != references) {
      changes.push_back(std::string("changed the references of ") +
                        standin::KindName(kinds.at(object)));
    }
  }
  for (const auto& [object, references] : before) {
    if (after.count(object) == 0) {
      changes.push_back(std::string("released ") + standin::KindName(kinds.at(object)));
    }
  }
  std::string text;
  for (const std::string& change : changes) text += (text.empty() ? "" : ", ") + change;
  return text;
}

// The result as text; an object result is then released, and a String's
// encoding goes to `tag`.
std::string Run::TakeResult(const Value& result, std::string& tag) {
  if (result.IsNothing()) return "nothing";
  if (result.IsObject()) return TakeObject(result.AsObject(), tag);
  std::ostringstream text;
  switch (result.Type()) {
    case standin::ValueType::Integer: {
      // An Integer that points into memory the run made is an address.
      const int32_t integer = result.AsInteger();
      const auto* address =
          reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(integer)));
      return PlaceOf(places_, address).value_or(std::to_string(integer));
    }
    case standin::ValueType::Double:
      text << std::setprecision(17) << result.AsDouble();
      break;
    case standin::ValueType::Boolean:
      return result.AsBoolean() ? "True" : "False";
    default:
      text << "a value of type " << standin::NameOf(result.Type());
  }
  return text.str();
}

std::string Run::TakeObject(ObjectRef object, std::string& tag) {
  if (object == nullptr) return "nil";
  std::ostringstream text;
  switch (host_.KindOf(object)) {
    case ObjectKind::String: {
      const std::string bytes = host_.TextOf(object);
      text << "String "
           << standin::Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      tag = TagOf(host_.EncodingOf(object));
      break;
    }
    case ObjectKind::MemoryBlock:
      if (host_.SizeOf(object) > 0) {
        text << "block " << standin::Hex(host_.BytesOf(object));
      } else {
        text << "open-ended block at "
             << PlaceOf(places_, host_.DataOf(object)).value_or("unknown memory");
      }
      break;
    case ObjectKind::FolderItem: {
      const standin::FolderItemSpec& item = host_.SpecOf(object);
      text << "FolderItem " << item.volume << " " << item.directory << " '" << item.name << "'";
      break;
    }
    case ObjectKind::Instance:
      text << "an instance";
      break;
  }
  host_.Release(object);
  return text.str();
}

std::string Run::DescribeBuffer() {
  const int32_t size = host_.Get(instance_, "Size").AsInteger();
  const int32_t address = host_.Get(instance_, "Address").AsInteger();
  ObjectRef memory = Memory();
  if (size == 0 && address == 0 && memory == nullptr) return "empty";
  std::string text = "owns " + std::to_string(size) + " bytes";
  if (address == 0) text += " at no address";
  if (memory == nullptr) return text + ", Memory nil";
  const bool over = AddressArgument(host_.DataOf(memory)) == address && host_.SizeOf(memory) <= 0;
  return text + (over ? ", Memory over them" : ", Memory elsewhere");
}

Observed RunCall(const MemberCall& call, HostOptions options, const Arming& arm = {}) {
  return Run(call, std::move(options)).Make(arm);
}

// --- What a missing service or a failed call should do

// An outcome made from the usual one or the neutral one.
struct Effect {
  enum class From { Neutral, Usual };
  From from;
  std::function<void(Outcome&)> change;  // null: as it is
};

const Effect kNeutral{Effect::From::Neutral, nullptr};
const Effect kAsUsual{Effect::From::Usual, nullptr};
// REALSetStringEncoding missing: the String is made, untagged.
const Effect kUntagged{Effect::From::Usual, [](Outcome& outcome) { outcome.tag = "untagged"; }};

// A release service missing: what the call should release stays alive.
Effect Leaving(const char* kind) {
  return {Effect::From::Usual,
          [kind](Outcome& outcome) { outcome.objects = std::string("left ") + kind; }};
}

// Nothing but `bytes` written at `offset` of block.
Effect Writing(size_t offset, Bytes bytes) {
  return {Effect::From::Neutral, [offset, bytes](Outcome& outcome) {
            std::copy(bytes.begin(), bytes.end(), outcome.memory[0].begin() + offset);
          }};
}

// As usual, but the instance holds no Memory block.
Effect WithoutMemory(int32_t size) {
  return {Effect::From::Usual, [size](Outcome& outcome) {
            outcome.buffer = "owns " + std::to_string(size) + " bytes, Memory nil";
          }};
}

// A service a call uses: how often, and what the call gives when the host
// lacks it. For a service that makes something, a failure of any one of
// those calls gives the same, as a nil from the host is all the call sees.
struct ServiceUse {
  const char* service;
  size_t calls;
  Effect effect;
};
using Uses = std::vector<ServiceUse>;

Uses operator+(Uses first, const Uses& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The size and data address of each of `blocks` blocks. Without sizes the
// blocks look open-ended, which leaves a range inside them as it is.
Uses ViewsBlocks(size_t blocks, Effect withoutSize = kAsUsual) {
  return {{kSize, blocks, std::move(withoutSize)}, {kData, blocks, kNeutral}};
}
// A fixed-width field: the same services, asked once.
const Uses kField = ViewsBlocks(1);
// A String result, made and then tagged.
const Uses kMakesString = {{kBuildString, 1, kNeutral}, {kSetEncoding, 1, kUntagged}};
// A slice of `blocks` blocks: their sizes and data, a new block and its data.
// To these members a block without a size holds no bytes.
Uses Slices(size_t blocks) {
  return {{kSize, blocks, kNeutral}, {kData, blocks + 1, kNeutral}, {kNewBlock, 1, kNeutral}};
}

struct MemberRow {
  const char* label;
  MemberCall call;
  std::optional<std::string> neutral;  // the result of a call that does nothing
  Uses uses;
};

const std::string kNothing = "nothing";
const std::string kNil = "nil";
const std::string kZero = "0";

const MemberRow kMembers[] = {
    // In-place transforms.
    {"MirrorBytesZKT", Method("MirrorBytesZKT", {2, 4}), kNothing, ViewsBlocks(1)},
    {"MirrorBitsZKT", Method("MirrorBitsZKT", {3, 10}), kNothing, ViewsBlocks(1)},
    {"SwapBytesZKT", Method("SwapBytesZKT", {2, 4}), kNothing, ViewsBlocks(1)},
    {"SwapBytes16ZKT", Method("SwapBytes16ZKT", {1, 6}), kNothing, ViewsBlocks(1)},
    {"SwapBytes32ZKT", Method("SwapBytes32ZKT", {1, 8}), kNothing, ViewsBlocks(1)},
    {"FillBytesZKT", Method("FillBytesZKT", {2, 5, 0x99}), kNothing, ViewsBlocks(1)},
    // A count of 0 fills to the end, which a block without a size lacks.
    {"FillBytesZKTToTheEnd", Method("FillBytesZKT", {70, 0, 0x99}), kNothing,
     ViewsBlocks(1, kNeutral)},
    {"InvertBytesZKT", Method("InvertBytesZKT", {1, 5}), kNothing, ViewsBlocks(1)},

    // Text, four-character codes, addresses and folder items.
    {"AddressZKT", Method("AddressZKT", {5}), kZero, ViewsBlocks(1)},
    {"GetStringZKT", Method("GetStringZKT", {3, 4}), kNil, ViewsBlocks(1) + kMakesString},
    {"SetStringZKT", Method("SetStringZKT", {Text("HI"), 3}), kNothing, ViewsBlocks(1)},
    {"OSTypeZKT", Method("OSTypeZKT", {4}), kNil, kField + kMakesString},
    // Five UTF-8 bytes that Mac Roman holds in four; unconverted they are stored as they stand.
    {"SetOSTypeZKT", Setter("OSTypeZKT", {4}, Text("Caf\xC3\xA9")), kNothing,
     kField + Uses{{kConvert, 1, Writing(4, {0xC3, 0x66, 0x61, 0x43})},
                   {kUnlockString, 1, Leaving("String")}}},
    {"FSSpecZKT", Method("FSSpecZKT", {2}), kNil, kField + Uses{{kFolderFromSpec, 1, kNeutral}}},
    {"SetFSSpecZKT", Setter("FSSpecZKT", {2}, kFolderItem), kNothing,
     kField + Uses{{kSpecFromFolder, 1, kNeutral}}},

    // Numeric fields.
    {"ULongZKT", Method("ULongZKT", {4}), kZero, kField},
    {"ULongEndianZKT", Method("ULongEndianZKT", {4, kFalse}), kZero, kField},
    {"Int64DoubleZKT", Method("Int64DoubleZKT", {4}), kZero, kField},
    {"Int64DoubleEndianZKT", Method("Int64DoubleEndianZKT", {4, kFalse}), kZero, kField},
    {"UInt64DoubleZKT", Method("UInt64DoubleZKT", {4}), kZero, kField},
    {"UInt64DoubleEndianZKT", Method("UInt64DoubleEndianZKT", {4, kFalse}), kZero, kField},
    {"SetULongZKT", Setter("ULongZKT", {4}, 1234.0), kNothing, kField},
    {"SetULongEndianZKT", Setter("ULongEndianZKT", {4, kFalse}, 1234.0), kNothing, kField},
    {"SetInt64DoubleZKT", Setter("Int64DoubleZKT", {4}, 1234.0), kNothing, kField},
    {"SetInt64DoubleEndianZKT", Setter("Int64DoubleEndianZKT", {4, kFalse}, 1234.0), kNothing,
     kField},
    {"SetUInt64DoubleZKT", Setter("UInt64DoubleZKT", {4}, 1234.0), kNothing, kField},
    {"SetUInt64DoubleEndianZKT", Setter("UInt64DoubleEndianZKT", {4, kFalse}, 1234.0), kNothing,
     kField},

    // Decimal text of 64-bit fields.
    {"Int64StrZKT", Method("Int64StrZKT", {4}), kNil, kField + kMakesString},
    {"Int64StrEndianZKT", Method("Int64StrEndianZKT", {4, kFalse}), kNil, kField + kMakesString},
    {"UInt64StrZKT", Method("UInt64StrZKT", {4}), kNil, kField + kMakesString},
    {"UInt64StrEndianZKT", Method("UInt64StrEndianZKT", {4, kFalse}), kNil, kField + kMakesString},
    {"SetInt64StrZKT", Setter("Int64StrZKT", {4}, Text("-77")), kNothing, kField},
    {"SetInt64StrEndianZKT", Setter("Int64StrEndianZKT", {4, kFalse}, Text("-77")), kNothing,
     kField},
    {"SetUInt64StrZKT", Setter("UInt64StrZKT", {4}, Text("77")), kNothing, kField},
    {"SetUInt64StrEndianZKT", Setter("UInt64StrEndianZKT", {4, kFalse}, Text("77")), kNothing,
     kField},

    // Copying and comparing: both overloads of CopyBytesZKT view the source and the
    // destination, a block named twice once.
    {"CopyBytesZKTWithin", Method("CopyBytesZKT", {2, 4, 8}), kNothing, ViewsBlocks(1)},
    {"CopyBytesZKTToAnother", Method("CopyBytesZKT", {2, 4, kOther, 1}), kNothing, ViewsBlocks(2)},
    {"CopyBytesZKTToItself", Method("CopyBytesZKT", {2, 4, kItself, 8}), kNothing, ViewsBlocks(1)},
    {"CopyBytesToMacPtrZKT", Method("CopyBytesToMacPtrZKT", {2, 4, kRawAddress}), kNothing,
     ViewsBlocks(1)},
    {"CopyBytesFromMacPtrZKT", Method("CopyBytesFromMacPtrZKT", {kRawAddress, 4, 2}), kNothing,
     ViewsBlocks(1)},
    {"CopyBytesToMacHandleZKT", Method("CopyBytesToMacHandleZKT", {2, 4, kRawHandle}), kNothing,
     ViewsBlocks(1)},
    {"CopyBytesFromMacHandleZKT", Method("CopyBytesFromMacHandleZKT", {kRawHandle, 4, 2}), kNothing,
     ViewsBlocks(1)},
    // Equal ranges give False; a refused comparison gives True.
    {"BytesEqualZKT", Method("BytesEqualZKT", {4, 4, kOther, 0}), "True", ViewsBlocks(2)},
    {"BytesEqualZKTWithItself", Method("BytesEqualZKT", {4, 4, kItself, 4}), "True",
     ViewsBlocks(1)},
    {"CopyNthBytesZKT", Method("CopyNthBytesZKT", {kOther, 0, 1, 2, 4, 2}), "False",
     ViewsBlocks(2)},
    {"CopyNthBitsZKT", Method("CopyNthBitsZKT", {kOther, 3, 5, 4, 2, 3}), "False", ViewsBlocks(2)},
    {"CopyNthBytesZKTFromItself", Method("CopyNthBytesZKT", {kItself, 0, 40, 2, 4, 2}), "False",
     ViewsBlocks(1)},
    {"CopyNthBitsZKTFromItself", Method("CopyNthBitsZKT", {kItself, 3, 325, 4, 2, 3}), "False",
     ViewsBlocks(1)},

    // Searching. A maxBytes of 0 stands for the size, which an open-ended block lacks.
    {"FindStringZKT", Method("FindStringZKT", {0, 0, Text("%&")}), "-2", ViewsBlocks(1, kNeutral)},
    {"FindStringZKTWithinACount", Method("FindStringZKT", {0, 20, Text("%&")}), "-2",
     ViewsBlocks(1)},
    {"FindBytesZKT", Method("FindBytesZKT", {0, 0, kOther, 0, 2}), "-2", ViewsBlocks(2, kNeutral)},
    {"FindBytesZKTWithinACount", Method("FindBytesZKT", {0, 20, kOther, 0, 2}), "-2",
     ViewsBlocks(2)},
    {"FindBytesZKTInItself", Method("FindBytesZKT", {0, 20, kItself, 6, 2}), "-2", ViewsBlocks(1)},

    // Slicing and new blocks.
    {"LeftZKT", Method("LeftZKT", {3}), kNil, Slices(1)},
    {"RightZKT", Method("RightZKT", {3}), kNil, Slices(1)},
    {"MidZKTToTheEnd", Method("MidZKT", {70}), kNil, Slices(1)},
    {"MidZKT", Method("MidZKT", {2, 3}), kNil, Slices(1)},
    {"AppendZKT", Method("AppendZKT", {kOther}), kNil, Slices(2)},
    {"AppendZKTToItself", Method("AppendZKT", {kItself}), kNil, Slices(1)},
    {"BytesZKT", Property("BytesZKT"), kZero, {{kSize, 1, kNeutral}}},
    {"NewMemoryBlockFromPtrZKT",
     Global("NewMemoryBlockFromPtrZKT", {kRawAddress}),
     kNil,
     {{kPtrToBlock, 1, kNeutral}}},

    // The MemoryBlockZKT class. A buffer without its Memory block is still the instance's.
    {"Create", OnBuffer("Create", {16}), std::nullopt, {{kPtrToBlock, 1, WithoutMemory(16)}}},
    {"CreateAgain",
     OnBuffer("Create", {16}, 8),
     std::nullopt,
     {{kUnlockObject, 1, Leaving("MemoryBlock")}, {kPtrToBlock, 1, WithoutMemory(16)}}},
    {"Close", OnBuffer("Close", {}, 8), std::nullopt, {{kUnlockObject, 1, Leaving("MemoryBlock")}}},
};

// --- The cases: each row as usual, without each service, and with each
// call that makes something failing in turn

// The faults that make one call of a service fail; newMemoryBlock can also
// answer a block without data.
struct MakingFault {
  const char* name;
  const char* service;
  ServiceFault HostFaults::*fault;
};
const MakingFault kMakingFaults[] = {
    {"Fails", kNewBlock, &HostFaults::newMemoryBlock},
    {"GivesNoData", kNewBlock, &HostFaults::newMemoryBlockNullData},
    {"Fails", kBuildString, &HostFaults::buildString},
    {"Fails", kConvert, &HostFaults::convertString},
    {"Fails", kPtrToBlock, &HostFaults::ptrToMemoryBlock},
    {"Fails", kFolderFromSpec, &HostFaults::folderItemFromFSSpec},
};

struct FaultCase {
  const MemberRow* row;
  const ServiceUse* use;       // null: the call as usual
  const MakingFault* failing;  // null: the service is missing
  size_t call;                 // the call of the service that fails, from 1

  std::string Name() const {
    std::string name = row->label;
    if (use == nullptr) return name + "_AsUsual";
    if (failing == nullptr) return name + "_Without_" + use->service;
    return name + "_" + use->service + failing->name + "OnCall" + std::to_string(call);
  }
};

void PrintTo(const FaultCase& test, std::ostream* out) { *out << test.Name(); }

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (const MemberRow& row : kMembers) {
    cases.push_back({&row, nullptr, nullptr, 0});
    for (const ServiceUse& use : row.uses) {
      cases.push_back({&row, &use, nullptr, 0});
      for (const MakingFault& failing : kMakingFaults) {
        if (std::string_view(failing.service) != use.service) continue;
        for (size_t call = 1; call <= use.calls; ++call) {
          cases.push_back({&row, &use, &failing, call});
        }
      }
    }
  }
  return cases;
}

Outcome NeutralOutcome(const MemberRow& row) {
  return Outcome{*row.neutral, "", "", {BlockBytes(), kOtherBytes, kRawBytes}, ""};
}

Outcome Expected(const MemberRow& row, const Effect& effect, const Outcome& usual) {
  Outcome expected = effect.from == Effect::From::Usual ? usual : NeutralOutcome(row);
  if (effect.change) effect.change(expected);
  return expected;
}

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, GivesTheResultForTheFaultAndLeavesNothingBehind) {
  const FaultCase& test = GetParam();
  const MemberRow& row = *test.row;
  const Observed usual = RunCall(row.call, {});

  if (test.use == nullptr) {
    ServiceCounts declared;
    for (const ServiceUse& use : row.uses) declared[use.service] = use.calls;
    EXPECT_EQ(usual.calls, declared) << "the services the call uses, and how often";
    EXPECT_EQ(usual.outcome.objects, "");
    if (row.neutral) {
      EXPECT_NE(usual.outcome, NeutralOutcome(row)) << "the call should do work a fault can undo";
    }
    return;
  }
  ASSERT_TRUE(test.use->effect.from == Effect::From::Usual || row.neutral)
      << "the row needs a neutral result";

  Observed faulted;
  if (test.failing == nullptr) {
    HostOptions lacking;
    lacking.missingServices = {test.use->service};
    faulted = RunCall(row.call, lacking);
  } else {
    faulted = RunCall(row.call, {}, [&test](Host& host) {
      (host.Faults().*test.failing->fault).onCall = host.CallsOf(test.use->service) + test.call;
    });
  }
  EXPECT_EQ(faulted.outcome, Expected(row, test.use->effect, usual.outcome));
}

INSTANTIATE_TEST_SUITE_P(Members, FaultInjection, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.Name(); });

// --- The fault itself

TEST(ServiceFault, OnlyTheNumberedCallFails) {
  Host host;
  host.Load(PluginPath());
  ObjectRef block = host.NewBlock(BlockBytes());
  host.Faults().buildString.onCall = host.CallsOf(kBuildString) + 2;
  std::vector<bool> made;
  for (int i = 0; i < 3; ++i) {
    ObjectRef text = host.Call(block, "GetStringZKT", {0, 4}).AsObject();
    made.push_back(text != nullptr);
    if (text != nullptr) host.Release(text);
  }
  EXPECT_THAT(made, ::testing::ElementsAre(true, false, true));
  EXPECT_EQ(host.CallsOf(kBuildString), 3u);
  host.Release(block);
}

}  // namespace
