// The small calls held to their floors: each member's registered function,
// called straight from C on the lean host, beside the least any plugin could
// do for the same call there. A floor is a function of the member's own
// signature, called through a pointer as the member is. It asks the host's
// services the member asks, in the same order, through the addresses the
// plugin was handed (Host::ServiceAddress: for the bundle, the entries that
// check each call's alignment); it goes on only when the bytes lie in the
// block, runs the same kernel on them and makes the same result. What the
// member takes above its floor is the plugin's own part: its range rule and
// the calls between its parts.
#include "floor_cases.h"

#include <string.h>

#include "goal_group.h"
#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/byte_order.h"
#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/compare/compare.h"
#include "kernels/decimal/decimal.h"
#include "kernels/double_conversion.h"
#include "kernels/find/find.h"

namespace {

using standin::ObjectRef;

// A member may take at most 1.25 times its floor's time.
constexpr double kFloorGoal = 1 / 1.25;

constexpr int32_t kTransformed = 16;  // bytes the transforms, compares and copies work on
constexpr int32_t kHaystack = 64;     // bytes the search looks through
constexpr double kFieldValue = 4000000000.0;

// The services as the plugin reaches them, for the floors of the host being
// timed: one workload is alive at a time, and it sets them.
struct FloorServices {
  int32_t (*getSize)(ObjectRef);
  uint8_t* (*getData)(ObjectRef);
  ObjectRef (*buildString)(const void*, int32_t);
  void (*setEncoding)(ObjectRef, uint32_t);
  ObjectRef (*newBlock)(int32_t);
};
FloorServices gServices;

// --- The floors

// The least a call can do with a block: ask its size, then its data, and go
// on only when `count` bytes at `offset` lie in it.
uint8_t* FloorView(ObjectRef block, int32_t offset, int32_t count) {
  const int32_t size = gServices.getSize(block);
  uint8_t* data = gServices.getData(block);
  return offset >= 0 && count >= 0 && int64_t{offset} + count <= size ? data + offset : nullptr;
}

// A fixed-width field asks for the size first, and for the data only when
// the field fits, as the field rule does.
uint8_t* FloorField(ObjectRef block, int32_t offset, int32_t width) {
  const int32_t size = gServices.getSize(block);
  return offset >= 0 && int64_t{offset} + width <= size ? gServices.getData(block) + offset
                                                        : nullptr;
}

double ULongFloor(ObjectRef block, int32_t offset) {
  const uint8_t* field = FloorField(block, offset, 4);
  return field != nullptr ? static_cast<double>(kernels::Load<uint32_t>(field)) : 0.0;
}
void SetULongFloor(ObjectRef block, int32_t offset, double value) {
  uint8_t* field = FloorField(block, offset, 4);
  if (field != nullptr) kernels::Store(field, static_cast<uint32_t>(kernels::DoubleToInt64(value)));
}
double UInt64DoubleFloor(ObjectRef block, int32_t offset) {
  const uint8_t* field = FloorField(block, offset, 8);
  return field != nullptr ? kernels::UInt64ToDouble(kernels::Load<uint64_t>(field)) : 0.0;
}
void SetUInt64DoubleFloor(ObjectRef block, int32_t offset, double value) {
  uint8_t* field = FloorField(block, offset, 8);
  if (field != nullptr) kernels::Store(field, kernels::DoubleToUInt64(value));
}
ObjectRef UInt64StrFloor(ObjectRef block, int32_t offset) {
  const uint8_t* field = FloorField(block, offset, 8);
  if (field == nullptr) return nullptr;
  kernels::DecimalText text;
  kernels::FormatUInt64(kernels::Load<uint64_t>(field), text);
  ObjectRef string = gServices.buildString(text.first, text.Length());
  if (string != nullptr) gServices.setEncoding(string, 0);
  return string;
}

void MirrorBytesFloor(ObjectRef block, int32_t offset, int32_t count) {
  uint8_t* bytes = FloorView(block, offset, count);
  if (bytes != nullptr) kernels::ReverseBytes(bytes, static_cast<size_t>(count));
}
void SwapBytes32Floor(ObjectRef block, int32_t offset, int32_t count) {
  uint8_t* bytes = FloorView(block, offset, count);
  if (bytes != nullptr) kernels::SwapEachUnit32(bytes, static_cast<size_t>(count) / 4);
}
// Whole bytes, from bit 0.
void MirrorBitsFloor(ObjectRef block, int32_t firstBit, int32_t bits) {
  uint8_t* bytes = FloorView(block, firstBit / 8, bits / 8);
  if (bytes != nullptr) kernels::ReverseBits(bytes, 0, static_cast<uint32_t>(bits));
}

int32_t BytesEqualFloor(ObjectRef block, int32_t offset, int32_t count, ObjectRef other,
                        int32_t otherOffset) {
  const uint8_t* mine = FloorView(block, offset, count);
  const uint8_t* theirs = FloorView(other, otherOffset, count);
  if (mine == nullptr || theirs == nullptr) return 1;
  return kernels::FirstDifference(mine, theirs, static_cast<size_t>(count));
}
void CopyWithinFloor(ObjectRef block, int32_t offset, int32_t count, int32_t destination) {
  const int32_t size = gServices.getSize(block);
  uint8_t* data = gServices.getData(block);
  if (offset < 0 || count < 0 || destination < 0 || int64_t{offset} + count > size ||
      int64_t{destination} + count > size) {
    return;
  }
  memmove(data + destination, data + offset, static_cast<size_t>(count));
}
void CopyBetweenFloor(ObjectRef block, int32_t offset, int32_t count, ObjectRef other,
                      int32_t otherOffset) {
  const uint8_t* from = FloorView(block, offset, count);
  uint8_t* to = FloorView(other, otherOffset, count);
  if (from != nullptr && to != nullptr) memmove(to, from, static_cast<size_t>(count));
}

// The host's String record holds its buffer at byte 4 (text from buffer +
// 1) and its length at byte 12. A count of 0 searches the whole block.
int32_t FindStringFloor(ObjectRef block, int32_t offset, int32_t, ObjectRef pattern) {
  const int32_t size = gServices.getSize(block);
  const uint8_t* haystack = gServices.getData(block);
  const auto* record = static_cast<const uint8_t*>(pattern);
  const uint8_t* buffer;
  int32_t length;
  memcpy(&buffer, record + 4, sizeof buffer);
  memcpy(&length, record + 12, sizeof length);
  if (offset < 0 || offset > size || length <= 0) return -2;
  const ptrdiff_t found = kernels::FindFirst(haystack + offset, static_cast<size_t>(size - offset),
                                             buffer + 1, static_cast<size_t>(length));
  return found < 0 ? -1 : offset + static_cast<int32_t>(found);
}

ObjectRef LeftFloor(ObjectRef block, int32_t count) {
  const uint8_t* source = FloorView(block, 0, count);
  if (source == nullptr) return nullptr;
  ObjectRef copy = gServices.newBlock(count);
  memcpy(gServices.getData(copy), source, static_cast<size_t>(count));
  return copy;
}

// --- The workload

// The blocks and the String the calls work on, and the members' registered
// functions beside their floors, for one plugin file on the lean host.
struct FloorWorkload {
  FloorWorkload(int32_t workloadSize, HostKind hostKind)
      : host(BenchHost(hostKind)), kind(hostKind), size(workloadSize) {
    gServices = {Service<int32_t(ObjectRef)>("memoryBlockGetSize"),
                 Service<uint8_t*(ObjectRef)>("memoryBlockGetPtr"),
                 Service<ObjectRef(const void*, int32_t)>("REALBuildString"),
                 Service<void(ObjectRef, uint32_t)>("REALSetStringEncoding"),
                 Service<ObjectRef(int32_t)>("newMemoryBlock")};
  }
  ~FloorWorkload() {
    for (ObjectRef object : {fields, bytes, other, haystack, pattern}) host.Release(object);
  }
  FloorWorkload(const FloorWorkload&) = delete;
  FloorWorkload& operator=(const FloorWorkload&) = delete;

  template <typename Signature>
  Signature* Member(std::string_view name, const std::vector<standin::Value>& arguments) {
    return FunctionAt<Signature>(host.BindCall(nullptr, name, arguments).Function());
  }
  template <typename Signature>
  Signature* Setter(std::string_view name, const std::vector<standin::Value>& arguments) {
    return FunctionAt<Signature>(host.BindAssign(nullptr, name, arguments).Function());
  }
  template <typename Signature>
  Signature* Service(const char* name) {
    return reinterpret_cast<Signature*>(host.ServiceAddress(name));
  }

  standin::Host& host;
  const HostKind kind;
  const int32_t size;

  // An 8-byte field; 2 * kTransformed bytes, transformed, compared and
  // copied within; another block as long as a range; a haystack of 'x's
  // ending in the pattern "Zxx".
  ObjectRef fields = host.NewBlock(std::vector<uint8_t>(8, 0x11));
  ObjectRef bytes = host.NewBlock(std::vector<uint8_t>(2 * kTransformed, 0x5A));
  ObjectRef other = host.NewBlock(std::vector<uint8_t>(kTransformed, 0x5A));
  ObjectRef haystack = host.NewBlock([] {
    std::vector<uint8_t> text(kHaystack, 'x');
    text[kHaystack - 3] = 'Z';
    return text;
  }());
  ObjectRef pattern = host.NewString("Zxx", standin::encoding::kMacRoman);

  // The members' registered functions, each of its floor's signature.
  decltype(&ULongFloor) const uLong = Member<decltype(ULongFloor)>("ULongZKT", {0});
  decltype(&SetULongFloor) const setULong = Setter<decltype(SetULongFloor)>("ULongZKT", {0});
  decltype(&UInt64DoubleFloor) const uInt64Double =
      Member<decltype(UInt64DoubleFloor)>("UInt64DoubleZKT", {0});
  decltype(&SetUInt64DoubleFloor) const setUInt64Double =
      Setter<decltype(SetUInt64DoubleFloor)>("UInt64DoubleZKT", {0});
  decltype(&UInt64StrFloor) const uInt64Str = Member<decltype(UInt64StrFloor)>("UInt64StrZKT", {0});
  decltype(&MirrorBytesFloor) const mirrorBytes =
      Member<decltype(MirrorBytesFloor)>("MirrorBytesZKT", {0, 0});
  decltype(&SwapBytes32Floor) const swapBytes32 =
      Member<decltype(SwapBytes32Floor)>("SwapBytes32ZKT", {0, 0});
  decltype(&MirrorBitsFloor) const mirrorBits =
      Member<decltype(MirrorBitsFloor)>("MirrorBitsZKT", {0, 0});
  decltype(&BytesEqualFloor) const bytesEqual =
      Member<decltype(BytesEqualFloor)>("BytesEqualZKT", {0, 0, nullptr, 0});
  decltype(&CopyWithinFloor) const copyWithin =
      Member<decltype(CopyWithinFloor)>("CopyBytesZKT", {0, 0, 0});
  decltype(&CopyBetweenFloor) const copyBetween =
      Member<decltype(CopyBetweenFloor)>("CopyBytesZKT", {0, 0, nullptr, 0});
  decltype(&FindStringFloor) const findString =
      Member<decltype(FindStringFloor)>("FindStringZKT", {0, 0, nullptr});
  decltype(&LeftFloor) const left = Member<decltype(LeftFloor)>("LeftZKT", {0});
};

// A function pointer the compiler cannot follow, so that a floor is called
// as a member is, through a pointer, and never made inline.
template <typename Function>
Function* Opaque(Function* const& function) {
  Function* called = function;
  benchmark::DoNotOptimize(called);
  return called;
}

// --- The rows

// The calls of one plugin file, each against its floor. `call(w, function)`
// makes the call with one of the two functions.
void AddFloorRows(RowGroup<FloorWorkload>& group, const std::string& file) {
  const auto pair = [&](const std::string& call, auto member, auto floor, auto make) {
    const Timed& timedMember = group.Time(call + ", " + file, 0, [member, make](FloorWorkload& w) {
      return make(w, Opaque(w.*member));
    });
    const Timed& timedFloor =
        group.Time(call + " floor, " + file, 0,
                   [floor, make](FloorWorkload& w) { return make(w, Opaque(floor)); });
    Row& row = group.CompareCalls(call + ", " + file, timedMember, timedFloor, kFloorGoal);
    row.whyShort = [&timedMember, &timedFloor] {
      const double floorTime = timedFloor.MedianNanoseconds();
      return "it takes " + Nanoseconds(timedMember.MedianNanoseconds() - floorTime) +
             " above its floor's " + Nanoseconds(floorTime) +
             ": the plugin's own part, its range rule and the calls between its parts";
    };
  };
  using W = FloorWorkload;

  pair("ULongZKT(0)", &W::uLong, ULongFloor, [](W& w, auto f) { return f(w.fields, 0); });
  pair("ULongZKT(0) = v", &W::setULong, SetULongFloor,
       [](W& w, auto f) { f(w.fields, 0, kFieldValue); });
  pair("UInt64DoubleZKT(0)", &W::uInt64Double, UInt64DoubleFloor,
       [](W& w, auto f) { return f(w.fields, 0); });
  pair("UInt64DoubleZKT(0) = v", &W::setUInt64Double, SetUInt64DoubleFloor,
       [](W& w, auto f) { f(w.fields, 0, kFieldValue); });
  pair("UInt64StrZKT(0)", &W::uInt64Str, UInt64StrFloor,
       [](W& w, auto f) { w.host.Release(f(w.fields, 0)); });

  pair("MirrorBytesZKT(0, 16)", &W::mirrorBytes, MirrorBytesFloor,
       [](W& w, auto f) { f(w.bytes, 0, kTransformed); });
  pair("SwapBytes32ZKT(0, 16)", &W::swapBytes32, SwapBytes32Floor,
       [](W& w, auto f) { f(w.bytes, 0, kTransformed); });
  pair("MirrorBitsZKT(0, 128)", &W::mirrorBits, MirrorBitsFloor,
       [](W& w, auto f) { f(w.bytes, 0, 8 * kTransformed); });

  pair("BytesEqualZKT(0, 16, other, 0)", &W::bytesEqual, BytesEqualFloor,
       [](W& w, auto f) { return f(w.bytes, 0, kTransformed, w.other, 0); });
  pair("CopyBytesZKT(0, 16, 16)", &W::copyWithin, CopyWithinFloor,
       [](W& w, auto f) { f(w.bytes, 0, kTransformed, kTransformed); });
  pair("CopyBytesZKT(0, 16, other, 0)", &W::copyBetween, CopyBetweenFloor,
       [](W& w, auto f) { f(w.bytes, 0, kTransformed, w.other, 0); });

  pair("FindStringZKT(0, 0, \"Zxx\") on 64 bytes", &W::findString, FindStringFloor,
       [](W& w, auto f) { return f(w.haystack, 0, 0, w.pattern); });
  pair("LeftZKT(16)", &W::left, LeftFloor,
       [](W& w, auto f) { w.host.Release(f(w.bytes, kTransformed)); });
}

}  // namespace

void AddFloorRows(Table& table) {
  const std::pair<HostKind, const char*> files[] = {
      {HostKind::Lean, "Linux plugin"},
      {HostKind::LeanBundle, "bundle"},
  };
  for (const auto& [kind, file] : files) {
    RowGroup<FloorWorkload> group(table, kTransformed, kind);
    AddFloorRows(group, file);
    group.RegisterRounds();
  }
}
