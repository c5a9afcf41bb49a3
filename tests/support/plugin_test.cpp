#include "support/plugin_test.h"

#include <stdlib.h>

const char* PluginPath() {
  const char* named = getenv("ZKT_PLUGIN");
  return named != nullptr ? named : ZKT_PLUGIN_PATH;
}

PluginTest::PluginTest(standin::HostOptions options) : host(std::move(options)) {
  host.Load(PluginPath());
}

void PluginTest::TearDown() { EXPECT_THAT(host.Misuse(), ::testing::IsEmpty()); }

void PluginTest::ExpectOnlyNew(const std::map<ObjectRef, int32_t>& before, const Value& result) {
  std::map<ObjectRef, int32_t> after = host.Census();
  if (result.IsObject() && result.AsObject() != nullptr) {
    ObjectRef object = result.AsObject();
    EXPECT_EQ(before.count(object), 0u) << "the result is an object that existed before the call";
    // Indexing adds a zero entry for an object the host no longer lists, so a result already freed
    // fails here as 0 rather than 1.
    EXPECT_EQ(after[object], 1) << "the result should hold exactly one reference";
    after.erase(object);
  }
  EXPECT_EQ(after, before) << "the call left other host objects changed";
}

Value PluginTest::Call(ObjectRef self, std::string_view member,
                       const std::vector<Value>& arguments) {
  const auto before = host.Census();
  Value result = host.Call(self, member, arguments);
  ExpectOnlyNew(before, result);
  return result;
}

Value PluginTest::CallGlobal(std::string_view member, const std::vector<Value>& arguments) {
  const auto before = host.Census();
  Value result = host.CallGlobal(member, arguments);
  ExpectOnlyNew(before, result);
  return result;
}

void PluginTest::Assign(ObjectRef self, std::string_view member,
                        const std::vector<Value>& arguments, Value assigned) {
  const auto before = host.Census();
  host.Assign(self, member, arguments, assigned);
  ExpectOnlyNew(before, Value());
}

std::optional<Bytes> PluginTest::TakeBlock(Value result) {
  ObjectRef block = result.AsObject();
  if (block == nullptr) return std::nullopt;
  // The contents are copied before the release, which may free the block.
  Bytes bytes = host.BytesOf(block);
  host.Release(block);
  return bytes;
}

std::optional<std::string> PluginTest::TakeString(Value result) {
  ObjectRef string = result.AsObject();
  if (string == nullptr) return std::nullopt;
  std::string text = host.TextOf(string);
  host.Release(string);
  return text;
}

int32_t AddressArgument(const void* address) {
  // An address from 0x80000000 up comes out negative.
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}
