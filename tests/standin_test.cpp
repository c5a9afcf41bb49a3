// The stand-in host itself: how it reads declarations, and that its guard
// pages and object accounting catch what they are there to catch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/host.h"
#include "support/plugin_test.h"

namespace {

using standin::ParseDeclaration;
using standin::ValueType;

TEST(Declaration, KeepsTheTextsAndReadsTheTypesInAnyCase) {
  const standin::Declaration declaration = ParseDeclaration(
      "FindBytesZKT(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as "
      "Integer, targLen as Integer) as Integer");
  EXPECT_EQ(declaration.name, "FindBytesZKT");
  ASSERT_EQ(declaration.parameters.size(), 5u);
  EXPECT_EQ(declaration.parameters[2].name, "target");
  EXPECT_EQ(declaration.parameters[2].typeName, "MemoryBlock");
  EXPECT_EQ(declaration.parameters[2].type, ValueType::MemoryBlock);
  EXPECT_EQ(declaration.resultType, ValueType::Integer);

  const standin::Declaration mixed = ParseDeclaration("MidZKT(offset As Integer, length As Integer) as Memoryblock");
  EXPECT_EQ(mixed.parameters[1].name, "length");
  EXPECT_EQ(mixed.resultTypeName, "Memoryblock");
  EXPECT_EQ(mixed.resultType, ValueType::MemoryBlock);

  const standin::Declaration boolean = ParseDeclaration("ULongEndianZKT(offset as Integer, LittleEndian as boolean) as Double");
  EXPECT_EQ(boolean.parameters[1].type, ValueType::Boolean);
  EXPECT_EQ(boolean.resultType, ValueType::Double);
}

TEST(Declaration, MethodsWithoutParametersOrResult) {
  EXPECT_EQ(ParseDeclaration("Close").name, "Close");
  EXPECT_TRUE(ParseDeclaration("Close").parameters.empty());
  EXPECT_EQ(ParseDeclaration("Close").resultType, ValueType::Nothing);
  EXPECT_EQ(ParseDeclaration("MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)").resultType,
            ValueType::Nothing);
  EXPECT_EQ(ParseDeclaration("FSSpecZKT(offset as Integer) as FolderItem").resultType,
            ValueType::FolderItem);
}

TEST(Declaration, RejectsWhatIsNoDeclaration) {
  EXPECT_THROW(ParseDeclaration("Broken(offset Integer)"), std::invalid_argument);
  EXPECT_THROW(ParseDeclaration("Broken(offset as Integer"), std::invalid_argument);
  EXPECT_THROW(ParseDeclaration("Odd(offset as Widget)"), std::invalid_argument);
}

using StandinDeathTest = ::testing::Test;

TEST_F(StandinDeathTest, AByteOutsideASizedBlockCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        standin::Host host;
        volatile uint8_t* data = host.DataOf(host.NewBlock({1, 2, 3}));
        data[3] = 0;
      },
      "");
  EXPECT_DEATH(
      {
        standin::Host host;
        volatile uint8_t* data = host.DataOf(host.NewBlock({1, 2, 3}, standin::Guard::BeforeFirstByte));
        (void)data[-1];
      },
      "");
}

TEST(Standin, CountsReferencesAndReportsAReleaseOfADeadObject) {
  standin::Host host;
  standin::ObjectRef string = host.NewString("abc");
  standin::ObjectRef block = host.NewBlock({1});
  EXPECT_EQ(host.LiveCount(), 2u);
  EXPECT_EQ(host.LiveCount(standin::ObjectKind::String), 1u);
  host.Retain(block);
  EXPECT_EQ(host.ReferencesOf(block), 2);
  host.Release(block);
  host.Release(block);
  EXPECT_FALSE(host.IsAlive(block));
  EXPECT_TRUE(host.Misuse().empty());
  host.Release(block);
  EXPECT_EQ(host.Misuse().size(), 1u);
  host.Release(string);
  EXPECT_EQ(host.LiveCount(), 0u);
}

TEST(Standin, AStringRecordHasTheHostLayout) {
  standin::Host host;
  standin::ObjectRef string = host.NewString("hello", standin::encoding::kMacRoman);
  const auto* record = static_cast<const uint8_t*>(string);
  const uint8_t* buffer;
  int32_t length;
  memcpy(&buffer, record + 4, 4);
  memcpy(&length, record + 12, 4);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 1), 5), "hello");
  EXPECT_EQ(host.EncodingOf(string), standin::encoding::kMacRoman);
  host.Release(string);
}

// The faults and the log that harnesses use to hold the plugin to a model.
class StandinServices : public PluginTest {};

TEST_F(StandinServices, ACountdownFailsTheNthCallOfItsServiceAlone) {
  ObjectRef block = host.NewBlock({1, 2, 3});
  host.Faults().newMemoryBlockCountdown = 2;
  EXPECT_TRUE(TakeBlock(Call(block, "LeftZKT", {1})));
  EXPECT_FALSE(TakeBlock(Call(block, "LeftZKT", {1}))) << "the second call fails";
  EXPECT_TRUE(TakeBlock(Call(block, "LeftZKT", {1}))) << "and only the second";
  host.Release(block);
}

TEST_F(StandinServices, TheServiceLogKeepsWhatThePluginDidToObjectsInOrder) {
  using Kind = standin::ServiceEvent::Kind;
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  ObjectRef code = host.NewString("WXYZ");
  host.KeepServiceLog(true);
  Assign(block, "OSTypeZKT", {0}, Value::Object(ValueType::String, code));
  ObjectRef read = Call(block, "OSTypeZKT", {0}).AsObject();

  const std::vector<standin::ServiceEvent> log = host.TakeServiceLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].kind, Kind::Made) << "the String converted to Mac Roman";
  EXPECT_EQ(log[1].kind, Kind::Released);
  EXPECT_EQ(log[1].object, log[0].object);
  EXPECT_EQ(log[2].kind, Kind::Made);
  EXPECT_EQ(log[2].object, read);
  EXPECT_EQ(log[3].kind, Kind::Tagged);
  EXPECT_EQ(log[3].encoding, standin::encoding::kASCII);
  EXPECT_TRUE(host.TakeServiceLog().empty()) << "taken events are forgotten";
  for (ObjectRef object : {read, code, block}) host.Release(object);
}

}  // namespace
