// The fixture of the plugin's tests: a stand-in host with the plugin loaded,
// and calls that check what each call did to the host's objects.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "standin/host.h"

using Bytes = std::vector<uint8_t>;
using standin::ObjectRef;
using standin::Value;

class PluginTest : public ::testing::Test {
 protected:
  explicit PluginTest(standin::HostOptions options = {});
  // Fails the test when the plugin misused a host object on the way.
  void TearDown() override;

  // A member call as a host program makes it, checked for ownership: an
  // object result is new and holds one reference, which the caller now owns;
  // no other object appears, disappears or changes its count.
  Value Call(ObjectRef self, std::string_view member, const std::vector<Value>& arguments = {});
  Value CallGlobal(std::string_view member, const std::vector<Value>& arguments = {});
  // An assignment, checked to leave every object as it was.
  void Assign(ObjectRef self, std::string_view member, const std::vector<Value>& arguments,
              Value assigned);

  // The bytes of a block result, which is released; nullopt for nil.
  std::optional<Bytes> TakeBlock(Value result);
  // The bytes of a String result, which is released; nullopt for nil.
  std::optional<std::string> TakeString(Value result);

  standin::Host host;

 private:
  void ExpectOnlyNew(const std::map<ObjectRef, int32_t>& before, const Value& result);
};

// The plugin file the tests load: the one ZKT_PLUGIN names (the ctest run
// against the Mac OS X bundle sets it), or else the ELF plugin of this build.
const char* PluginPath();

// The address of host-test memory as the Integer a host program passes.
int32_t AddressArgument(const void* address);
