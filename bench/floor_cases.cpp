// The small calls held to their floors: each member's registered function,
// called straight from C on the lean host, beside the least any plugin could
// do for the same call there. A floor asks the host's services the member
// asks, in the same order, through the addresses the plugin was handed
// (Host::ServiceAddress: for the bundle, the entries that check each call's
// alignment), runs the same kernel on the same bytes and makes the same
// result. What the member takes above its floor is the plugin's own part:
// reading its arguments, its range rule, and its calls between its parts.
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

// The function a registered word names, as a C function of `Signature`.
template <typename Signature>
Signature* FunctionAt(uint32_t word) {
  return reinterpret_cast<Signature*>(static_cast<uintptr_t>(word));
}

// The blocks and Strings the calls work on, the members' registered
// functions, and the services as the plugin reaches them, for one plugin
// file on the lean host.
struct FloorWorkload {
  FloorWorkload(int32_t workloadSize, HostKind hostKind)
      : host(BenchHost(hostKind)), kind(hostKind), size(workloadSize) {}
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
  // The count the floors' copies pass memcpy and memmove, a member the
  // compiler cannot see through: the plugin's copies learn theirs at run
  // time, and so must the floors', not move 16 bytes in place.
  size_t moved = kTransformed;

  double (*const uLong)(ObjectRef, int32_t) = Member<double(ObjectRef, int32_t)>("ULongZKT", {0});
  void (*const setULong)(ObjectRef, int32_t, double) =
      Setter<void(ObjectRef, int32_t, double)>("ULongZKT", {0});
  double (*const uInt64Double)(ObjectRef, int32_t) =
      Member<double(ObjectRef, int32_t)>("UInt64DoubleZKT", {0});
  void (*const setUInt64Double)(ObjectRef, int32_t, double) =
      Setter<void(ObjectRef, int32_t, double)>("UInt64DoubleZKT", {0});
  ObjectRef (*const uInt64Str)(ObjectRef, int32_t) =
      Member<ObjectRef(ObjectRef, int32_t)>("UInt64StrZKT", {0});
  void (*const mirrorBytes)(ObjectRef, int32_t, int32_t) =
      Member<void(ObjectRef, int32_t, int32_t)>("MirrorBytesZKT", {0, 0});
  void (*const swapBytes32)(ObjectRef, int32_t, int32_t) =
      Member<void(ObjectRef, int32_t, int32_t)>("SwapBytes32ZKT", {0, 0});
  void (*const mirrorBits)(ObjectRef, int32_t, int32_t) =
      Member<void(ObjectRef, int32_t, int32_t)>("MirrorBitsZKT", {0, 0});
  int32_t (*const bytesEqual)(ObjectRef, int32_t, int32_t, ObjectRef, int32_t) =
      Member<int32_t(ObjectRef, int32_t, int32_t, ObjectRef, int32_t)>("BytesEqualZKT",
                                                                       {0, 0, nullptr, 0});
  void (*const copyWithin)(ObjectRef, int32_t, int32_t, int32_t) =
      Member<void(ObjectRef, int32_t, int32_t, int32_t)>("CopyBytesZKT", {0, 0, 0});
  void (*const copyBetween)(ObjectRef, int32_t, int32_t, ObjectRef, int32_t) =
      Member<void(ObjectRef, int32_t, int32_t, ObjectRef, int32_t)>("CopyBytesZKT",
                                                                    {0, 0, nullptr, 0});
  int32_t (*const findString)(ObjectRef, int32_t, int32_t, ObjectRef) =
      Member<int32_t(ObjectRef, int32_t, int32_t, ObjectRef)>("FindStringZKT", {0, 0, nullptr});
  ObjectRef (*const left)(ObjectRef, int32_t) = Member<ObjectRef(ObjectRef, int32_t)>("LeftZKT", {0});

  int32_t (*const getSize)(ObjectRef) = Service<int32_t(ObjectRef)>("memoryBlockGetSize");
  uint8_t* (*const getData)(ObjectRef) = Service<uint8_t*(ObjectRef)>("memoryBlockGetPtr");
  ObjectRef (*const buildString)(const void*, int32_t) =
      Service<ObjectRef(const void*, int32_t)>("REALBuildString");
  void (*const setEncoding)(ObjectRef, uint32_t) =
      Service<void(ObjectRef, uint32_t)>("REALSetStringEncoding");
  ObjectRef (*const newBlock)(int32_t) = Service<ObjectRef(int32_t)>("newMemoryBlock");
};

// The least a member can do with a block: ask its size, then its data, and
// go on only when `count` bytes at `offset` lie in it.
uint8_t* FloorView(FloorWorkload& w, ObjectRef block, int32_t offset, int32_t count) {
  const int32_t size = w.getSize(block);
  uint8_t* data = w.getData(block);
  return int64_t{offset} + count <= size ? data + offset : nullptr;
}

// A fixed-width field's floor asks the size first, and the data only for a
// field that fits, as the field rule does.
uint8_t* FloorField(FloorWorkload& w, int32_t width) {
  return w.getSize(w.fields) >= width ? w.getData(w.fields) : nullptr;
}

double ULongFloor(FloorWorkload& w) {
  const uint8_t* field = FloorField(w, 4);
  return field != nullptr ? static_cast<double>(kernels::Load<uint32_t>(field)) : 0.0;
}
void SetULongFloor(FloorWorkload& w) {
  uint8_t* field = FloorField(w, 4);
  if (field != nullptr) {
    kernels::Store(field, static_cast<uint32_t>(kernels::DoubleToInt64(kFieldValue)));
  }
}
double UInt64DoubleFloor(FloorWorkload& w) {
  const uint8_t* field = FloorField(w, 8);
  return field != nullptr ? kernels::UInt64ToDouble(kernels::Load<uint64_t>(field)) : 0.0;
}
void SetUInt64DoubleFloor(FloorWorkload& w) {
  uint8_t* field = FloorField(w, 8);
  if (field != nullptr) kernels::Store(field, kernels::DoubleToUInt64(kFieldValue));
}
ObjectRef UInt64StrFloor(FloorWorkload& w) {
  const uint8_t* field = FloorField(w, 8);
  if (field == nullptr) return nullptr;
  kernels::DecimalText text;
  kernels::FormatUInt64(kernels::Load<uint64_t>(field), text);
  ObjectRef string = w.buildString(text.first, text.Length());
  if (string != nullptr) w.setEncoding(string, 0);
  return string;
}

// The host's String record holds its buffer at byte 4 (text from buffer +
// 1) and its length at byte 12.
int32_t FindStringFloor(FloorWorkload& w) {
  const uint8_t* haystack = FloorView(w, w.haystack, 0, kHaystack);
  const auto* record = static_cast<const uint8_t*>(w.pattern);
  const uint8_t* buffer;
  int32_t length;
  memcpy(&buffer, record + 4, sizeof buffer);
  memcpy(&length, record + 12, sizeof length);
  return static_cast<int32_t>(kernels::FindFirst(haystack, kHaystack, buffer + 1, length));
}

ObjectRef LeftFloor(FloorWorkload& w) {
  const uint8_t* source = FloorView(w, w.bytes, 0, kTransformed);
  ObjectRef copy = w.newBlock(kTransformed);
  memcpy(w.getData(copy), source, w.moved);
  return copy;
}

// The calls of one plugin file, each against its floor.
void AddFloorRows(RowGroup<FloorWorkload>& group, const std::string& file) {
  const auto row = [&](const std::string& call, const Timed& member, const Timed& floor) {
    Row& added = group.CompareCalls(call + ", " + file, member, floor, kFloorGoal);
    added.whyShort = [&member, &floor] {
      return "it takes " + Nanoseconds(member.MedianNanoseconds() - floor.MedianNanoseconds()) +
             " above its floor's " + Nanoseconds(floor.MedianNanoseconds()) +
             ": the plugin's own part, its arguments, range rule and calls between its parts";
    };
  };
  const auto time = [&](const std::string& name, auto run) -> const Timed& {
    return group.Time(name + ", " + file, 0, run);
  };
  const auto pair = [&](const std::string& call, auto member, auto floor) {
    row(call, time(call, member), time(call + " floor", floor));
  };

  pair("ULongZKT(0)", [](FloorWorkload& w) { return w.uLong(w.fields, 0); }, ULongFloor);
  pair("ULongZKT(0) = v", [](FloorWorkload& w) { w.setULong(w.fields, 0, kFieldValue); },
       SetULongFloor);
  pair("UInt64DoubleZKT(0)", [](FloorWorkload& w) { return w.uInt64Double(w.fields, 0); },
       UInt64DoubleFloor);
  pair("UInt64DoubleZKT(0) = v",
       [](FloorWorkload& w) { w.setUInt64Double(w.fields, 0, kFieldValue); },
       SetUInt64DoubleFloor);
  pair(
      "UInt64StrZKT(0)", [](FloorWorkload& w) { w.host.Release(w.uInt64Str(w.fields, 0)); },
      [](FloorWorkload& w) { w.host.Release(UInt64StrFloor(w)); });

  pair(
      "MirrorBytesZKT(0, 16)", [](FloorWorkload& w) { w.mirrorBytes(w.bytes, 0, kTransformed); },
      [](FloorWorkload& w) {
        kernels::ReverseBytes(FloorView(w, w.bytes, 0, kTransformed), kTransformed);
      });
  pair(
      "SwapBytes32ZKT(0, 16)", [](FloorWorkload& w) { w.swapBytes32(w.bytes, 0, kTransformed); },
      [](FloorWorkload& w) {
        kernels::SwapEachUnit32(FloorView(w, w.bytes, 0, kTransformed), kTransformed / 4);
      });
  pair(
      "MirrorBitsZKT(0, 128)",
      [](FloorWorkload& w) { w.mirrorBits(w.bytes, 0, 8 * kTransformed); },
      [](FloorWorkload& w) {
        kernels::ReverseBits(FloorView(w, w.bytes, 0, kTransformed), 0, 8 * kTransformed);
      });

  pair(
      "BytesEqualZKT(0, 16, other, 0)",
      [](FloorWorkload& w) { return w.bytesEqual(w.bytes, 0, kTransformed, w.other, 0); },
      [](FloorWorkload& w) {
        const uint8_t* mine = FloorView(w, w.bytes, 0, kTransformed);
        const uint8_t* theirs = FloorView(w, w.other, 0, kTransformed);
        return kernels::FirstDifference(mine, theirs, kTransformed);
      });
  pair(
      "CopyBytesZKT(0, 16, 16)",
      [](FloorWorkload& w) { w.copyWithin(w.bytes, 0, kTransformed, kTransformed); },
      [](FloorWorkload& w) {
        uint8_t* data = FloorView(w, w.bytes, 0, 2 * kTransformed);
        memmove(data + kTransformed, data, w.moved);
      });
  pair(
      "CopyBytesZKT(0, 16, other, 0)",
      [](FloorWorkload& w) { w.copyBetween(w.bytes, 0, kTransformed, w.other, 0); },
      [](FloorWorkload& w) {
        const uint8_t* from = FloorView(w, w.bytes, 0, kTransformed);
        uint8_t* to = FloorView(w, w.other, 0, kTransformed);
        memmove(to, from, w.moved);
      });

  pair(
      "FindStringZKT(0, 0, \"Zxx\") on 64 bytes",
      [](FloorWorkload& w) { return w.findString(w.haystack, 0, 0, w.pattern); },
      FindStringFloor);
  pair(
      "LeftZKT(16)", [](FloorWorkload& w) { w.host.Release(w.left(w.bytes, kTransformed)); },
      [](FloorWorkload& w) { w.host.Release(LeftFloor(w)); });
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
