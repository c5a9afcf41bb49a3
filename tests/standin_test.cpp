// The stand-in host itself: how it reads declarations, that its guard pages
// and object accounting catch what they are there to catch, and that a bound
// member calls as a call by name does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "standin/host.h"
#include "support/plugin_test.h"

namespace {

using standin::BoundMember;
using standin::MemberRole;
using standin::ParseDeclaration;
using standin::ValueType;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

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

  const standin::Declaration mixed =
      ParseDeclaration("MidZKT(offset As Integer, length As Integer) as Memoryblock");
  EXPECT_EQ(mixed.parameters[1].name, "length");
  EXPECT_EQ(mixed.resultTypeName, "Memoryblock");
  EXPECT_EQ(mixed.resultType, ValueType::MemoryBlock);

  const standin::Declaration boolean =
      ParseDeclaration("ULongEndianZKT(offset as Integer, LittleEndian as boolean) as Double");
  EXPECT_EQ(boolean.parameters[1].type, ValueType::Boolean);
  EXPECT_EQ(boolean.resultType, ValueType::Double);
}

TEST(Declaration, MethodsWithoutParametersOrResult) {
  EXPECT_EQ(ParseDeclaration("Close").name, "Close");
  EXPECT_TRUE(ParseDeclaration("Close").parameters.empty());
  EXPECT_EQ(ParseDeclaration("Close").resultType, ValueType::Nothing);
  EXPECT_EQ(
      ParseDeclaration("MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)").resultType,
      ValueType::Nothing);
  EXPECT_EQ(ParseDeclaration("FSSpecZKT(offset as Integer) as FolderItem").resultType,
            ValueType::FolderItem);
}

// Each text breaks one rule: a parameter without its as, a list that is never closed, and a type
// name that is not known. The parser throws instead of returning a partly filled declaration.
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
        volatile uint8_t* data =
            host.DataOf(host.NewBlock({1, 2, 3}, standin::Guard::BeforeFirstByte));
        (void)data[-1];
      },
      "");
}

// A new object starts with one reference. Retain raises the block's count to 2, the next two
// releases bring it to 0 and end its life, and the release after that is recorded as misuse rather
// than carried out. A test can therefore check the count of misuses afterwards.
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

// Reads the record through raw offsets instead of the host's accessors: the buffer pointer at 4,
// the length at 12, and the text one byte into the buffer. Copying four bytes into a pointer
// relies on a 32-bit build.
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

// Bound once, then called on other blocks with other arguments.
using BoundMemberTest = PluginTest;

// The member is bound with one block and one set of arguments, then compared with the call by name
// for other blocks, for nil, and for offsets inside, at and outside the range. With a targLen of 0
// the pattern is the whole target, 03 04.
TEST_F(BoundMemberTest, AMethodCallsAsHostCallDoesOnAnyBlockWithAnyArguments) {
  ObjectRef first = host.NewBlock({1, 2, 3, 4, 3, 4});
  ObjectRef second = host.NewBlock({3, 4, 9});
  ObjectRef pattern = host.NewBlock({3, 4});
  const BoundMember find = host.BindCall(first, "FindBytesZKT", {0, 0, pattern, 0, 0});
  // The explicit ObjectRef around nullptr gives all three elements one type, which the braced list
  // needs for its type to be deduced.
  for (ObjectRef block : {first, second, ObjectRef{nullptr}}) {
    for (int32_t from : {0, 1, 3, 5, -1}) {
      const std::vector<Value> arguments = {from, 0, pattern, 0, 0};
      EXPECT_EQ(find.Call(block, arguments).AsInteger(),
                Call(block, "FindBytesZKT", arguments).AsInteger());
    }
  }
  // Fixed answers, because the comparison above would also pass if both ways of calling were wrong
  // alike. From offset 3 in 1, 2, 3, 4, 3, 4 the next 03 04 starts at 4; in the second block it
  // starts at 0.
  EXPECT_EQ(find.Call(first, {3, 0, pattern, 0, 0}).AsInteger(), 4);
  EXPECT_EQ(find.Call(second, {0, 0, pattern, 0, 0}).AsInteger(), 0);

  const BoundMember mid = host.BindCall(first, "MidZKT", {1, 2});
  EXPECT_EQ(TakeBlock(mid.Call(second, {1, 2})), Bytes({4, 9}));
  EXPECT_EQ(TakeBlock(mid.Call(first, {2, 3})), TakeBlock(Call(first, "MidZKT", {2, 3})));
  for (ObjectRef block : {first, second, pattern}) host.Release(block);
}

// Both members share a name, so the argument list given at binding has to decide which function is
// meant. The order of the calls matters too: within turns the block into 1, 2, 1, 2, and between
// then copies the three bytes from offset 1, which are 2, 1, 2, to offset 1 of the other block.
TEST_F(BoundMemberTest, TheArgumentsBoundWithChooseTheOverload) {
  ObjectRef block = host.NewBlock({1, 2, 3, 4});
  ObjectRef other = host.NewBlock({0, 0, 0, 0});
  const BoundMember within = host.BindCall(block, "CopyBytesZKT", {0, 2, 2});
  const BoundMember between = host.BindCall(block, "CopyBytesZKT", {0, 2, other, 1});
  EXPECT_NE(within.Function(), between.Function());
  within.Call(block, {0, 2, 2});
  between.Call(block, {1, 3, other, 1});
  EXPECT_EQ(host.BytesOf(block), Bytes({1, 2, 1, 2}));
  EXPECT_EQ(host.BytesOf(other), Bytes({0, 2, 1, 2}));
  host.Release(other);
  host.Release(block);
}

TEST_F(BoundMemberTest, SettersGettersFieldsAndGlobalsCallAsTheirHostCallsDo) {
  ObjectRef block = host.NewBlock({0, 0, 0, 0, 0});
  ObjectRef assignedByName = host.NewBlock({0, 0, 0, 0, 0});
  const Value code = Value::Object(ValueType::String, host.NewString("TEXT"));
  const BoundMember setCode = host.BindAssign(block, "OSTypeZKT", {1});
  // A setter takes the declared parameters followed by the assigned value, so one declared Integer
  // becomes Integer and String. The bound call passes the value last in the list, while Assign
  // takes it separately.
  EXPECT_THAT(setCode.ArgumentTypes(),
              ::testing::ElementsAre(ValueType::Integer, ValueType::String));
  EXPECT_EQ(setCode.ResultType(), ValueType::Nothing);
  // Offset 1 is the last one at which four characters fit in five bytes. Writing by the bound
  // setter and by name to two equal blocks must leave the same bytes in both.
  setCode.Call(block, {1, code});
  Assign(assignedByName, "OSTypeZKT", {1}, code);
  EXPECT_EQ(host.BytesOf(block), host.BytesOf(assignedByName));
  EXPECT_EQ(TakeString(host.BindCall(block, "OSTypeZKT", {0}).Call(block, {1})), "TEXT");

  const BoundMember size = host.BindGet(block, "BytesZKT");
  EXPECT_EQ(size.Call(block).AsInteger(), 5);
  EXPECT_EQ(size.Call(nullptr).AsInteger(), host.Get(nullptr, "BytesZKT").AsInteger());

  // A property whose field the host reads itself.
  ObjectRef buffer = host.NewInstance("MemoryBlockZKT");
  host.Call(buffer, "Create", {24});
  const BoundMember bufferSize = host.BindGet(buffer, "Size");
  // No plugin function stands behind this property, so Function returns a marker in place of an
  // address, and the call reads the field from the instance. The 24 is the size passed to Create.
  EXPECT_EQ(bufferSize.Function(), standin::kHostReadsField);
  EXPECT_EQ(bufferSize.Call(buffer).AsInteger(), 24);
  EXPECT_EQ(host.BindGet(buffer, "Memory").Call(buffer).AsObject(),
            host.Get(buffer, "Memory").AsObject());

  uint8_t memory[4] = {};
  // A global has no instance, so nullptr is passed in its place. Binding with address 0 does not
  // fix the argument: the same bound member later wraps the local array, which has to outlive the
  // wrapped block.
  const BoundMember wrap = host.BindGlobal("NewMemoryBlockFromPtrZKT", {0});
  EXPECT_EQ(wrap.Call(nullptr, {0}).AsObject(), nullptr);
  ObjectRef wrapped = wrap.Call(nullptr, {AddressArgument(memory)}).AsObject();
  EXPECT_EQ(host.DataOf(wrapped), memory);
  for (ObjectRef object : {wrapped, buffer, code.AsObject(), assignedByName, block}) {
    host.Release(object);
  }
}

// A fuzzer binds the registered entries as they are, and draws arguments by their types.
TEST_F(BoundMemberTest, AnEntryBindsWithTheTypesOfItsDeclaration) {
  const std::vector<standin::ClassEntry> extensions = host.Extensions();
  // Walks the first class's methods rather than a fixed list, so a newly registered method is
  // covered without a change here. The use of at makes an empty list throw.
  for (const standin::MethodEntry& method : extensions.at(0).methods) {
    const standin::Declaration declaration = ParseDeclaration(method.declaration);
    std::vector<ValueType> types;
    for (const auto& parameter : declaration.parameters) types.push_back(parameter.type);

    const BoundMember member = host.Bind(method, MemberRole::Method);
    EXPECT_EQ(member.Name(), declaration.name);
    EXPECT_THAT(member.ArgumentTypes(), ::testing::ElementsAreArray(types)) << declaration.name;
    EXPECT_EQ(member.ResultType(), declaration.resultType) << declaration.name;
    EXPECT_EQ(member.Function(), method.function);
    // A setter of 0 marks a method that can't be assigned to. For the others the result type is
    // added to the parameter types, since what the getter returns is what the setter takes as its
    // last argument.
    if (method.setter == 0) continue;
    types.push_back(declaration.resultType);
    const BoundMember setter = host.Bind(method, MemberRole::Setter);
    EXPECT_THAT(setter.ArgumentTypes(), ::testing::ElementsAreArray(types)) << declaration.name;
    EXPECT_EQ(setter.Function(), method.setter);
  }
  const standin::MethodEntry global = host.GlobalMethods().at(0);
  EXPECT_EQ(host.Bind(global, MemberRole::Global).Function(), global.function);
}

TEST_F(BoundMemberTest, RefusesACallThatDoesNotFitAndCallsNothing) {
  ObjectRef block = host.NewBlock({1, 2, 3});
  const BoundMember mirror = host.BindCall(block, "MirrorBytesZKT", {0, 3});
  const BoundMember setCode = host.BindAssign(block, "OSTypeZKT", {0});
  const struct {
    std::function<void()> call;
    const char* message;
  } refusals[] = {
      {[&] { mirror.Call(block, {0}); }, "MirrorBytesZKT takes 2 arguments, not 1"},
      {[&] {
         mirror.Call(block, {0, 3, 0});
       },
       "MirrorBytesZKT takes 2 arguments, not 3"},
      {[&] {
         mirror.Call(block, {0, 3.0});
       },
       "MirrorBytesZKT: argument 2 must be Integer"},
      {[&] {
         mirror.Call(block, {block, 3});
       },
       "MirrorBytesZKT: argument 1 must be Integer"},
      {[&] { setCode.Call(block, {0}); }, "the setter of OSTypeZKT takes 2 arguments, not 1"},
      {[&] {
         setCode.Call(block, {0, 1});
       },
       "the setter of OSTypeZKT: argument 2 must be String"},
      {[] { BoundMember().Call(nullptr); }, "a member bound to nothing"},
  };
  const auto callsBefore = host.ServiceCalls();
  for (const auto& refusal : refusals) {
    EXPECT_THAT(refusal.call, ThrowsMessage<std::logic_error>(HasSubstr(refusal.message)));
  }
  EXPECT_EQ(host.BytesOf(block), Bytes({1, 2, 3}));
  EXPECT_EQ(host.ServiceCalls(), callsBefore);

  EXPECT_THAT(
      [&] {
        host.BindAssign(block, "MirrorBytesZKT", {0, 3});
      },
      ThrowsMessage<std::logic_error>(HasSubstr("MirrorBytesZKT is not assignable")));
  host.Release(block);
}

// The member is declared outside the scope so that it outlives the host. It answers while the host
// exists. Afterwards it still knows its name, which the message uses, but a call must throw
// instead of running code that depended on the host.
TEST(BoundMember, RefusesACallOnceItsHostIsGone) {
  BoundMember size;
  {
    standin::Host host;
    host.Load(ZKT_PLUGIN_PATH);
    size = host.BindGet(nullptr, "BytesZKT");
    EXPECT_EQ(size.Call(nullptr).AsInteger(), 0);
  }
  EXPECT_EQ(size.Name(), "BytesZKT");
  EXPECT_THAT([&] { size.Call(nullptr); },
              ThrowsMessage<std::logic_error>(HasSubstr("of BytesZKT after its Host is gone")));
}

// The benchmarks' lean host serves the block queries and the Strings without
// counting them, and the plugin's members answer there as anywhere.
TEST(LeanServices, AnswerAsTheFullServicesDoAndCountNothing) {
  // The option has to be set before the host is constructed from it. The members are bound with a
  // nil instance and then called on a real block.
  standin::HostOptions options;
  options.leanServices = true;
  standin::Host host(options);
  host.Load(PluginPath());
  ObjectRef block = host.NewBlock({1, 2, 3, 4, 5, 6, 7, 8});
  host.BindCall(nullptr, "MirrorBytesZKT", {0, 0}).Call(block, {1, 3});
  // Mirroring three bytes from offset 1 turns 02 03 04 into 04 03 02. The text expected below is
  // that changed block read with its lowest byte first, 0x0807060502030401, so it also shows that
  // the write took effect.
  EXPECT_EQ(standin::Hex(host.BytesOf(block)), "01 04 03 02 05 06 07 08");
  EXPECT_EQ(host.BindGet(nullptr, "BytesZKT").Call(block).AsInteger(), 8);
  ObjectRef text = host.BindCall(nullptr, "UInt64StrZKT", {0}).Call(block, {0}).AsObject();
  EXPECT_EQ(host.TextOf(text), "578437695718753281");
  EXPECT_EQ(host.RecordOf(text).encoding, standin::encoding::kMacRoman) << "tagged";
  // The calls above needed the size, the address and a String, so counts of zero show that these
  // services really are left uncounted, not that they went unused.
  for (const char* service :
       {"memoryBlockGetSize", "memoryBlockGetPtr", "REALBuildString", "REALSetStringEncoding"}) {
    EXPECT_EQ(host.CallsOf(service), 0u) << service;
  }
  host.Release(text);
  host.Release(block);
}

// The faults and the log that harnesses use to hold the plugin to a model.
class StandinServices : public PluginTest {};

// The fault's number counts calls of the service since the host began, hence the current count
// plus 2 for the second call from here. Each LeftZKT asks for one new block, so only the middle
// slice comes back nil.
TEST_F(StandinServices, AFaultOnOneCallFailsThatCallOfItsServiceAlone) {
  ObjectRef block = host.NewBlock({1, 2, 3});
  host.Faults().newMemoryBlock.onCall = host.CallsOf("newMemoryBlock") + 2;
  EXPECT_TRUE(TakeBlock(Call(block, "LeftZKT", {1})));
  EXPECT_FALSE(TakeBlock(Call(block, "LeftZKT", {1}))) << "the second call fails";
  EXPECT_TRUE(TakeBlock(Call(block, "LeftZKT", {1}))) << "and only the second";
  host.Release(block);
}

TEST_F(StandinServices, TheServiceLogKeepsWhatThePluginDidToObjectsInOrder) {
  using Kind = standin::ServiceEvent::Kind;
  ObjectRef block = host.NewBlock({0, 0, 0, 0});
  ObjectRef code = host.NewString("WXYZ");
  // The log is switched on after the test has made its own objects, so it holds only what the two
  // plugin calls do. The assignment accounts for the first two events and the read for the other
  // two.
  host.KeepServiceLog(true);
  Assign(block, "OSTypeZKT", {0}, Value::Object(ValueType::String, code));
  ObjectRef read = Call(block, "OSTypeZKT", {0}).AsObject();

  const std::vector<standin::ServiceEvent> log = host.TakeServiceLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].kind, Kind::Made) << "the String converted to Mac Roman";
  EXPECT_EQ(log[1].kind, Kind::Released);
  // The converted String must be released by the plugin itself, since the test never gets a
  // reference to it. The String that is read passes to the test, which is why no release of it is
  // logged and the loop below releases it.
  EXPECT_EQ(log[1].object, log[0].object);
  EXPECT_EQ(log[2].kind, Kind::Made);
  EXPECT_EQ(log[2].object, read);
  EXPECT_EQ(log[3].kind, Kind::Tagged);
  EXPECT_EQ(log[3].encoding, standin::encoding::kASCII);
  EXPECT_TRUE(host.TakeServiceLog().empty()) << "taken events are forgotten";
  for (ObjectRef object : {read, code, block}) host.Release(object);
}

}  // namespace
