// Calls the MemoryBlock members and the MemoryBlockZKT class with arguments
// drawn from the fuzzer's bytes, on sized blocks whose guard pages catch any
// byte read or written outside them. After every call the host must hold
// nothing but what it held before, and the plugin must not have misused an
// object. Members that trust a raw address they are given (Mac pointers and
// handles) are left out: touching that memory is their job.
#include <fuzzer/FuzzedDataProvider.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "standin/host.h"

namespace {

using standin::Host;
using standin::ObjectRef;
using standin::Value;
using standin::ValueType;

void Check(bool holds, const std::string& what) {
  if (holds) return;
  fprintf(stderr, "fuzz_members: %s\n", what.c_str());
  abort();
}

Host& LoadedHost() {
  static Host* host = [] {
    auto* loaded = new Host();
    loaded->Load(ZKT_PLUGIN_PATH);
    return loaded;
  }();
  return *host;
}

struct Member {
  std::string name;
  standin::Declaration declaration;
  bool assignable;
};

const std::vector<Member>& FuzzedMembers() {
  static const std::vector<Member> members = [] {
    std::vector<Member> chosen;
    const std::vector<standin::ClassEntry> extensions = LoadedHost().Extensions();
    for (const standin::MethodEntry& method : extensions.at(0).methods) {
      if (method.declaration.find("MacPtr") != std::string::npos ||
          method.declaration.find("MacHandle") != std::string::npos) {
        continue;
      }
      standin::Declaration declaration = standin::ParseDeclaration(method.declaration);
      chosen.push_back({declaration.name, declaration, method.setter != 0});
    }
    return chosen;
  }();
  return members;
}

class Arguments {
 public:
  explicit Arguments(FuzzedDataProvider& input) : input_(input) {}
  ~Arguments() {
    for (ObjectRef object : created_) LoadedHost().Release(object);
  }

  // Mostly offsets and counts near a small block, sometimes the Integer limits.
  int32_t Integer() {
    static constexpr int32_t kEdges[] = {0, 1, -1, 2, 3, 4, 7, 8, 70, INT_MIN, INT_MAX,
                                         INT_MAX - 3, 1 << 29, (1 << 29) + 1, -(1 << 30)};
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0: return input_.PickValueInArray(kEdges);
      case 1: return input_.ConsumeIntegral<int32_t>();
      default: return input_.ConsumeIntegralInRange(-4, 80);
    }
  }

  double Double() {
    static constexpr double kEdges[] = {NAN, INFINITY, -INFINITY, 9223372036854775808.0,
                                        18446744073709551616.0, 18446744073709549568.0, -1.0,
                                        -0.5, 4294967296.0, 1e30};
    return input_.ConsumeBool() ? input_.PickValueInArray(kEdges)
                                : input_.ConsumeFloatingPoint<double>();
  }

  ObjectRef String() {
    if (input_.ConsumeIntegralInRange(0, 7) == 0) return nullptr;
    static constexpr uint32_t kEncodings[] = {standin::encoding::kUTF8, standin::encoding::kMacRoman,
                                              standin::encoding::kUnknown};
    const uint32_t encoding = input_.PickValueInArray(kEncodings);
    return Keep(LoadedHost().NewString(input_.ConsumeRandomLengthString(24), encoding));
  }

  // A sized block of 1 to 64 bytes against a guard page, or, now and then,
  // nil or a block without data.
  ObjectRef Block() {
    switch (input_.ConsumeIntegralInRange(0, 15)) {
      case 0: return nullptr;
      case 1: return Keep(LoadedHost().NewBlockOver(nullptr, input_.ConsumeIntegralInRange(1, 64)));
      default: break;
    }
    std::vector<uint8_t> bytes = input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange(1, 64));
    bytes.resize(std::max<size_t>(bytes.size(), 1));
    const auto guard = input_.ConsumeBool() ? standin::Guard::AfterLastByte
                                            : standin::Guard::BeforeFirstByte;
    return Keep(LoadedHost().NewBlock(bytes, guard));
  }

  ObjectRef FolderItem() {
    if (input_.ConsumeBool()) return nullptr;
    return Keep(LoadedHost().NewFolderItem({1, 2, input_.ConsumeRandomLengthString(63)}));
  }

  Value Of(ValueType type, ObjectRef self) {
    switch (type) {
      case ValueType::Integer: return Integer();
      case ValueType::Boolean: return Value::Boolean(input_.ConsumeIntegral<uint32_t>());
      case ValueType::Double: return Double();
      case ValueType::String: return String();
      case ValueType::MemoryBlock: return input_.ConsumeBool() ? Value(self) : Value(Block());
      case ValueType::FolderItem: return FolderItem();
      case ValueType::Nothing: break;
    }
    abort();
  }

 private:
  ObjectRef Keep(ObjectRef object) {
    created_.push_back(object);
    return object;
  }

  FuzzedDataProvider& input_;
  std::vector<ObjectRef> created_;
};

// The host holds what it held before, apart from a result the call made,
// which is new, holds one reference and is released here.
void ExpectBalance(const std::map<ObjectRef, int32_t>& before, const Value& result,
                   const std::string& call) {
  Host& host = LoadedHost();
  std::map<ObjectRef, int32_t> after = host.Census();
  if (result.IsObject() && result.AsObject() != nullptr) {
    ObjectRef object = result.AsObject();
    Check(before.count(object) == 0 && after[object] == 1, call + ": result not new and owned");
    after.erase(object);
    host.Release(object);
  }
  Check(after == before, call + ": host objects changed");
  Check(host.Misuse().empty(), call + ": " + (host.Misuse().empty() ? "" : host.Misuse()[0]));
}

void CallMember(FuzzedDataProvider& input) {
  const std::vector<Member>& members = FuzzedMembers();
  const Member& member = members[input.ConsumeIntegralInRange<size_t>(0, members.size() - 1)];
  Arguments arguments(input);
  const ObjectRef self = arguments.Block();
  std::vector<Value> values;
  for (const auto& parameter : member.declaration.parameters) {
    values.push_back(arguments.Of(parameter.type, self));
  }

  const bool assigns = member.assignable && input.ConsumeBool();
  const Value assigned = assigns ? arguments.Of(member.declaration.resultType, self) : Value();

  Host& host = LoadedHost();
  const auto before = host.Census();
  if (assigns) {
    host.Assign(self, member.name, values, assigned);
    ExpectBalance(before, Value(), member.name + " assigned");
  } else {
    ExpectBalance(before, host.Call(self, member.name, values), member.name);
  }
}

void UseBuffer(FuzzedDataProvider& input) {
  Host& host = LoadedHost();
  ObjectRef buffer = host.NewInstance("MemoryBlockZKT");
  for (int step = input.ConsumeIntegralInRange(1, 4); step > 0; --step) {
    if (input.ConsumeBool()) {
      host.Call(buffer, "Create", {input.ConsumeIntegralInRange(-2, 4096)});
    } else {
      host.Call(buffer, "Close");
    }
  }
  host.Release(buffer);
  Check(host.LiveCount() == 0, "MemoryBlockZKT left objects alive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  for (int calls = 0; calls < 8 && input.remaining_bytes() > 0; ++calls) {
    if (input.ConsumeIntegralInRange(0, 15) == 0) {
      UseBuffer(input);
    } else {
      CallMember(input);
    }
  }
  Check(LoadedHost().LiveCount() == 0, "objects left alive");
  return 0;
}
