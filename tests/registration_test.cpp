// What the plugin hands the host at start: the version, the three records and
// their order, word for word, and the 12-byte method tables of older hosts.
#include <math.h>
#include <string.h>

#include "support/plugin_test.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Follows a 32-bit word of a record to the text it points at. This works because the plugin and
// the test share one address space. The word must be the address of zero-terminated text; the
// result is a copy, so it stays valid whatever happens to the record.
std::string TextAt(uint32_t address) {
  return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
}

// Unlike TextAt this copies nothing: the pointer looks straight into the plugin's table and is
// good only while that table exists. Steps on it count 32-bit words, not bytes.
const uint32_t* WordsAt(uint32_t address) {
  return reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(address));
}

// One row of an expected method table. The declaration is compared character for character, so
// "Integer" and "integer" differ, and assignable tells whether the record must carry a setter in
// its word 1.
struct ExpectedMethod {
  const char* declaration;
  bool assignable;
};

// The MemoryBlock extension's methods, in the order the host must see them.
const ExpectedMethod kMemoryBlockMethods[] = {
    {"MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)", false},
    {"MirrorBitsZKT(offsetBit as Integer, lengthBit as integer)", false},
    {"AddressZKT(offset as Integer) as Integer", false},
    {"OSTypeZKT(offset as Integer) as String", true},
    {"GetStringZKT(offset as Integer, numBytes as Integer) as String", false},
    {"SetStringZKT(str as String, offset as Integer)", false},
    {"ULongZKT(offset as Integer) as Double", true},
    {"Int64StrZKT(offset as Integer) as String", true},
    {"Int64DoubleZKT(offset as Integer) as Double", true},
    {"UInt64StrZKT(offset as Integer) as String", true},
    {"UInt64DoubleZKT(offset as Integer) as Double", true},
    {"ULongEndianZKT(offset as Integer, LittleEndian as boolean) as Double", true},
    {"Int64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String", true},
    {"Int64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double", true},
    {"UInt64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String", true},
    {"UInt64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double", true},
    {"SwapBytesZKT(offset as Integer, numBytes as Integer)", false},
    {"SwapBytes16ZKT(offset as Integer, numBytes as Integer)", false},
    {"SwapBytes32ZKT(offset as Integer, numBytes as Integer)", false},
    {"BytesEqualZKT(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, "
     "destOfs as Integer) as Boolean",
     false},
    {"CopyBytesZKT(srcOfs as Integer, numBytes as Integer, destOfs as Integer)", false},
    {"CopyBytesZKT(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, "
     "destOfs as Integer)",
     false},
    {"CopyBytesToMacPtrZKT(srcOfs as Integer, numBytes as Integer, destPtr as Integer)", false},
    {"CopyBytesFromMacPtrZKT(srcPtr as Integer, numBytes as Integer, "
     "destOfs as Integer)",
     false},
    {"CopyBytesToMacHandleZKT(srcOfs as Integer, numBytes as Integer, "
     "destHandle as Integer)",
     false},
    {"CopyBytesFromMacHandleZKT(srcHandle as Integer, numBytes as Integer, "
     "destOfs as Integer)",
     false},
    {"FindStringZKT(srcOfs as Integer, maxBytes as Integer, "
     "target as String) as Integer",
     false},
    {"FindBytesZKT(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, "
     "targOfs as Integer, targLen as Integer) as Integer",
     false},
    {"FSSpecZKT(offset as Integer) as FolderItem", true},
    {"MidZKT(offset as integer) as Memoryblock", false},
    {"MidZKT(offset As Integer, length As Integer) as Memoryblock", false},
    {"LeftZKT(length as integer) as Memoryblock", false},
    {"RightZKT(length As Integer) as Memoryblock", false},
    {"AppendZKT(other as Memoryblock) as Memoryblock", false},
    {"FillBytesZKT(offset as integer, count as integer, value as integer)", false},
    {"InvertBytesZKT(offset as integer, count as integer)", false},
    {"CopyNthBytesZKT(source as memoryblock, SourceOffsetBytes as integer, "
     "DestinationOffsetBytes as integer, ByteCount as integer, StepCount as integer, "
     "NumberOfSteps as integer) as boolean",
     false},
    {"CopyNthBitsZKT(source as memoryblock, SourceOffsetBits as integer, "
     "DestinationOffsetBits as integer, BitCount as integer, StepCount as integer, "
     "NumberOfSteps as integer) as boolean",
     false},
};

// Close has to stay first: the class record test compares the destructor with word 0 of the first
// method in the table.
const ExpectedMethod kBufferMethods[] = {
    {"Close", false},
    {"Create(size as integer) as boolean", false},
};

// Used for the text in word 2 of the global method's record and for its line in the registration
// log, so both checks expect the same declaration.
const char* const kGlobalDeclaration = "NewMemoryBlockFromPtrZKT(ptr as integer) as memoryblock";

// Loading is what makes the plugin register, so the log and the records can be read as soon as
// this returns. Whatever must be in force during registration has to be in the options; tests that
// inject NewPtr faults build the host themselves, to set the fault before Load.
std::unique_ptr<standin::Host> LoadedHost(standin::HostOptions options) {
  auto host = std::make_unique<standin::Host>(std::move(options));
  host->Load(PluginPath());
  return host;
}

// Checks every word of a class record but the method table's address.
void ExpectClassWords(const uint32_t* record, const char* name, uint32_t dataSize,
                      uint32_t dataOffset, uint32_t propertyCount, uint32_t methodCount) {
  // Word 6, the destructor, is left to the callers, because an extension must have 0 there and the
  // class must have the function of Close.
  EXPECT_EQ(record[0], 9u);
  EXPECT_EQ(TextAt(record[1]), name);
  EXPECT_EQ(record[3], dataSize);
  EXPECT_EQ(record[4], dataOffset);
  // The addresses of the property table here and of the method table in word 9 can't be predicted,
  // so they only have to be non-zero. Callers follow them with WordsAt to check what they point
  // at.
  EXPECT_NE(record[7], 0u);
  EXPECT_EQ(record[8], propertyCount);
  EXPECT_NE(record[9], 0u);
  EXPECT_EQ(record[10], methodCount);
  EXPECT_EQ(record[20], 4u);
  // These 22 words, the ten checked above or by the callers, and nothing else make up the record's
  // 32 words, 0 to 31. A word given a meaning has to leave this list and get a check of its own.
  for (int word :
       {2, 5, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}) {
    EXPECT_EQ(record[word], 0u) << "word " << word << " of " << name;
  }
}

// Checks one property record of ten words, so the next one in a table starts at words + 10. With
// hostReads the host takes the value from the instance's data at the given offset; otherwise word
// 4 must hold something other than the marker.
void ExpectProperty(const uint32_t* words, const char* name, const char* type, bool hostReads,
                    uint32_t offset) {
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(TextAt(words[1]), name);
  EXPECT_EQ(TextAt(words[2]), type);
  EXPECT_EQ(words[3], 6u);
  if (hostReads) {
    // All ones marks a property the host reads by itself. The other branch therefore rules out
    // this value as well as zero.
    EXPECT_EQ(words[4], 0xFFFFFFFFu) << name;
  } else {
    EXPECT_NE(words[4], 0u) << name;
    EXPECT_NE(words[4], 0xFFFFFFFFu) << name;
  }
  EXPECT_EQ(words[5], 0u);
  EXPECT_EQ(words[6], offset);
  // The end pointer is exclusive, so this covers words 7, 8 and 9, the last of the record.
  EXPECT_THAT(std::vector<uint32_t>(words + 7, words + 10), ElementsAre(0u, 0u, 0u));
}

// The declarations and setter presence of a method table read with `stride` words per record.
std::vector<std::pair<std::string, bool>> MethodTable(const uint32_t* record, size_t stride) {
  // The rows are read from the record's own words 9 and 10, not from the expected list, so a wrong
  // count shows up as a table of another length. The stride must match the layout the host was
  // given: the second method starts at word 4 in a 16-byte table, but at word 3 in a 12-byte one.
  std::vector<std::pair<std::string, bool>> methods;
  const uint32_t* method = WordsAt(record[9]);
  for (uint32_t i = 0; i < record[10]; ++i, method += stride) {
    EXPECT_NE(method[0], 0u) << "method " << i << " has no function";
    // Only the 16-byte record has a word 3. With a stride of 3, method[3] would be the next
    // method's function, and after the last method it would lie outside the table.
    if (stride == 4) {
      EXPECT_EQ(method[3], 4u) << "word 3 of method " << i;
    }
    // A setter's address can't be predicted, so only its presence is kept, to be compared with
    // ExpectedMethod::assignable.
    methods.emplace_back(TextAt(method[2]), method[1] != 0);
  }
  return methods;
}

// Taking the array by reference lets the compiler deduce its length. The result has the same type
// as MethodTable's, so one EXPECT_EQ compares length, order, declarations and setters together.
template <size_t count>
std::vector<std::pair<std::string, bool>> Expected(const ExpectedMethod (&methods)[count]) {
  std::vector<std::pair<std::string, bool>> expected;
  for (const ExpectedMethod& method : methods)
    expected.emplace_back(method.declaration, method.assignable);
  return expected;
}

TEST(Registration, DeclaresTheVersionThenRegistersTheThreeRecordsInOrder) {
  auto host = LoadedHost({});
  // ElementsAre wants exactly these four lines in this order; an extra, repeated or swapped
  // registration fails.
  EXPECT_THAT(host->RegistrationLog(),
              ElementsAre("RegisterPluginVersion 9", "PluginRegisterClassExtension MemoryBlock",
                          "PluginRegisterClass MemoryBlockZKT",
                          std::string("PluginRegisterMethod ") + kGlobalDeclaration));
  EXPECT_THAT(host->Misuse(), ::testing::IsEmpty());
}

TEST(Registration, MemoryBlockExtensionRecordWordForWord) {
  auto host = LoadedHost({});
  ASSERT_EQ(host->ExtensionRecords().size(), 1u);
  const uint32_t* record = host->ExtensionRecords()[0];
  // An extension adds members to a class the host already has, so its data size and data offset
  // are both 0, and its one property is BytesZKT.
  ExpectClassWords(record, "MemoryBlock", 0, 0, 1, std::size(kMemoryBlockMethods));
  EXPECT_EQ(record[6], 0u) << "an extension has no destructor";
  ExpectProperty(WordsAt(record[7]), "BytesZKT", "Integer", false, 0);
  EXPECT_EQ(MethodTable(record, 4), Expected(kMemoryBlockMethods));
}

TEST(Registration, MemoryBlockZKTClassRecordWordForWord) {
  standin::HostOptions options;
  // The same 36 is expected below in word 4 of the record, which shows that the data offset there
  // is the one this host gave.
  options.instanceDataOffset = 36;
  auto host = LoadedHost(options);
  ASSERT_EQ(host->ClassRecords().size(), 1u);
  const uint32_t* record = host->ClassRecords()[0];
  ExpectClassWords(record, "MemoryBlockZKT", 12, 36, 3, std::size(kBufferMethods));
  EXPECT_EQ(MethodTable(record, 4), Expected(kBufferMethods));
  // Word 0 of the table is the function of its first method, which is Close only as long as
  // kBufferMethods begins with it.
  EXPECT_EQ(record[6], WordsAt(record[9])[0]) << "the destructor is the function of Close";
  const uint32_t* properties = WordsAt(record[7]);
  // ExpectClassWords checks this count too, but lets the test go on. Here the test must stop,
  // since the checks below read 30 words, which a table of fewer than three properties doesn't
  // have.
  ASSERT_EQ(record[8], 3u);
  // The three offsets 8, 4 and 0 are 32-bit fields that together fill the 12 bytes of instance
  // data declared in word 3.
  ExpectProperty(properties, "Address", "Integer", true, 8);
  ExpectProperty(properties + 10, "Size", "Integer", true, 4);
  ExpectProperty(properties + 20, "Memory", "Memoryblock", true, 0);
}

// The global method has a record of its own with the same four words as a row of a 16-byte method
// table: function, setter, declaration and 4. Word 1 is 0 because it can't be assigned to.
TEST(Registration, GlobalMethodRecordWordForWord) {
  auto host = LoadedHost({});
  ASSERT_EQ(host->MethodRecords().size(), 1u);
  const uint32_t* record = host->MethodRecords()[0];
  EXPECT_NE(record[0], 0u);
  EXPECT_EQ(record[1], 0u);
  EXPECT_EQ(TextAt(record[2]), kGlobalDeclaration);
  EXPECT_EQ(record[3], 4u);
}

// legacyTables is the expected outcome: true for 12-byte method records, false for 16-byte ones.
// An empty version and a hidden version service are separate cases, and both must lead to the old
// layout.
struct VersionCase {
  const char* name;
  std::optional<double> version;
  bool legacyTables;
  bool lacksVersionService = false;  // the version is set, but the resolver hides the service
};

class RegistrationByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RegistrationByVersion, MethodTablesHaveTheRecordSizeTheHostReads) {
  const VersionCase& test = GetParam();
  standin::HostOptions options;
  options.version = test.version;
  if (test.lacksVersionService) options.missingServices = {"REALGetRBVersion"};
  auto host = LoadedHost(options);
  ASSERT_EQ(host->ExtensionRecords().size(), 1u);
  ASSERT_EQ(host->ClassRecords().size(), 1u);

  // The stride is in words: 3 for the 12-byte record, 4 for the 16-byte one.
  const size_t stride = test.legacyTables ? 3 : 4;
  const uint32_t* extension = host->ExtensionRecords()[0];
  const uint32_t* buffer = host->ClassRecords()[0];
  EXPECT_EQ(MethodTable(extension, stride), Expected(kMemoryBlockMethods));
  EXPECT_EQ(MethodTable(buffer, stride), Expected(kBufferMethods));
  // Word 10 counts methods, not bytes, so rewriting the table with shorter records must not change
  // it.
  EXPECT_EQ(extension[10], std::size(kMemoryBlockMethods)) << "the count stays";
  // Only method tables depend on the version; property records keep their ten words in both
  // layouts.
  ExpectProperty(WordsAt(extension[7]), "BytesZKT", "Integer", false, 0);
  ExpectProperty(WordsAt(host->ClassRecords()[0][7]), "Address", "Integer", true, 8);

  // The host finds and calls members through whichever table it was given.
  ObjectRef block = host->NewBlock({1, 2, 3});
  // The result is an object the test owns, so it is released along with the block. The count of
  // live objects below reaches 0 only if these, the instance and anything Create made for it are
  // all gone.
  Value left = host->Call(block, "LeftZKT", {2});
  EXPECT_THAT(host->BytesOf(left.AsObject()), ElementsAre(1, 2));
  host->Release(left.AsObject());
  host->Release(block);
  ObjectRef instance = host->NewInstance("MemoryBlockZKT");
  EXPECT_TRUE(host->Call(instance, "Create", {4}).AsBoolean());
  host->Release(instance);
  EXPECT_EQ(host->LiveCount(), 0u);
  EXPECT_THAT(host->Misuse(), ::testing::IsEmpty());
}

// 5.9 is the first version with 16-byte records, and 5.8999 falls just below it. NaN must get the
// new layout: "version < 5.9" is false for it, while the same test turned round to "version >=
// 5.9" would also be false and pick the old one. The names leave out the point because GoogleTest
// allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Versions, RegistrationByVersion,
                         ::testing::Values(VersionCase{"Exactly59", 5.9, false},
                                           VersionCase{"Below59", 5.8999, true},
                                           VersionCase{"Modern", 2008.0, false},
                                           VersionCase{"NotANumber", NAN, false},
                                           VersionCase{"Zero", 0.0, true},
                                           VersionCase{"WithoutVersionService", std::nullopt, true},
                                           VersionCase{"VersionServiceMissing", 5.9, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service hidden from the plugin, and the log lines that must remain, in order.
struct MissingServiceCase {
  const char* service;
  std::vector<std::string> log;
};

class RegistrationWithoutService : public ::testing::TestWithParam<MissingServiceCase> {};

TEST_P(RegistrationWithoutService, TheOtherRegistrationsGoOn) {
  standin::HostOptions options;
  // Hidden before the plugin loads, so the lookup fails during registration itself. Each case
  // loses the line of its own service and keeps the other three.
  options.missingServices = {GetParam().service};
  auto host = LoadedHost(options);
  EXPECT_EQ(host->RegistrationLog(), GetParam().log);
}

const std::string kVersion = "RegisterPluginVersion 9";
const std::string kExtension = "PluginRegisterClassExtension MemoryBlock";
const std::string kClass = "PluginRegisterClass MemoryBlockZKT";
// Built from kGlobalDeclaration, so a changed declaration needs editing in one place only.
const std::string kGlobal = std::string("PluginRegisterMethod ") + kGlobalDeclaration;

INSTANTIATE_TEST_SUITE_P(
    Services, RegistrationWithoutService,
    ::testing::Values(MissingServiceCase{"RegisterPluginVersion", {kExtension, kClass, kGlobal}},
                      MissingServiceCase{"PluginRegisterClassExtension",
                                         {kVersion, kClass, kGlobal}},
                      MissingServiceCase{"PluginRegisterClass", {kVersion, kExtension, kGlobal}},
                      MissingServiceCase{"PluginRegisterMethod", {kVersion, kExtension, kClass}}),
    [](const auto& info) { return std::string(info.param.service); });

TEST(Registration, WithoutPluginRegisterClassTheExtensionAndGlobalStillWork) {
  standin::HostOptions options;
  options.missingServices = {"PluginRegisterClass"};
  auto host = LoadedHost(options);
  EXPECT_TRUE(host->Classes().empty());
  // With no class registered the host has nothing to instantiate, and reports that by throwing.
  EXPECT_THROW(host->NewInstance("MemoryBlockZKT"), std::logic_error);

  ObjectRef block = host->NewBlock({7, 8});
  EXPECT_EQ(host->Get(block, "BytesZKT").AsInteger(), 2);
  uint8_t memory[2] = {5, 6};
  Value wrapped = host->CallGlobal("NewMemoryBlockFromPtrZKT", {AddressArgument(memory)});
  // Comparing addresses, not bytes, shows that the block wraps the caller's memory instead of
  // copying it. The array must therefore outlive the block, which is released before the test
  // ends.
  EXPECT_EQ(host->DataOf(wrapped.AsObject()), memory);
  host->Release(wrapped.AsObject());
  host->Release(block);
}

TEST(Registration, AnOlderHostWhoseNewPtrFailsGetsNoClassRecords) {
  standin::HostOptions options;
  options.version = 5.8;
  standin::Host host(options);
  // Set between construction and Load, because the tables are allocated while the plugin
  // registers.
  host.Faults().newPtr.always = true;
  host.Load(PluginPath());
  // A 16-byte table would be misread by this host, so neither class is offered.
  EXPECT_THAT(host.RegistrationLog(), ElementsAre(kVersion, kGlobal));
}

// With every NewPtr call failing, all four lines still appear, so the 16-byte tables reach this
// host without any allocation through it.
TEST(Registration, ANewerHostNeverNeedsNewPtr) {
  standin::Host host;
  host.Faults().newPtr.always = true;
  host.Load(PluginPath());
  EXPECT_THAT(host.RegistrationLog(), ElementsAre(kVersion, kExtension, kClass, kGlobal));
}

// An older host gets each class record's 12-byte method table from a NewPtr
// call of its own. Whichever of the two fails, only that record is left out,
// and the other reaches the host with its table rewritten.
struct FailingNewPtrCase {
  const char* name;
  // Counted from 1. The extension is registered before the class, so call 1 is for the extension's
  // table and call 2 for the class's.
  size_t failingCall;
  std::vector<std::string> log;
  bool extensionRegistered;
};

class RegistrationWhenOneNewPtrFails : public ::testing::TestWithParam<FailingNewPtrCase> {};

TEST_P(RegistrationWhenOneNewPtrFails, OnlyThatRecordIsLeftOut) {
  standin::HostOptions options;
  options.version = 5.8;
  standin::Host host(options);
  host.Faults().newPtr.onCall = GetParam().failingCall;
  host.Load(PluginPath());
  // The failed call counts as well. Two calls in both cases show that a failure for the extension
  // doesn't stop the attempt for the class.
  EXPECT_EQ(host.CallsOf("NewPtr"), 2u) << "one table for each class record";
  EXPECT_EQ(host.RegistrationLog(), GetParam().log);
  // Reads the table of the record that did get through, always with 3 words per method because
  // version 5.8 lies below 5.9.
  if (GetParam().extensionRegistered) {
    ASSERT_EQ(host.ExtensionRecords().size(), 1u);
    EXPECT_EQ(MethodTable(host.ExtensionRecords()[0], 3), Expected(kMemoryBlockMethods));
  } else {
    ASSERT_EQ(host.ClassRecords().size(), 1u);
    EXPECT_EQ(MethodTable(host.ClassRecords()[0], 3), Expected(kBufferMethods));
  }
  EXPECT_THAT(host.Misuse(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RegistrationWhenOneNewPtrFails,
    ::testing::Values(FailingNewPtrCase{"ForTheExtension", 1, {kVersion, kClass, kGlobal}, false},
                      FailingNewPtrCase{"ForTheClass", 2, {kVersion, kExtension, kGlobal}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The layout is decided separately for each of the two class records, hence two calls. The global
// method's record adds none.
TEST(Registration, TheVersionIsAskedForOnceForEachClassRecord) {
  auto host = LoadedHost({});
  EXPECT_EQ(host->CallsOf("REALGetRBVersion"), 2u);
  EXPECT_EQ(host->QueriesFor("RegisterPluginVersion"), 1u);
  EXPECT_EQ(host->CallsOf("RegisterPluginVersion"), 1u);
}

class HostServiceCache : public PluginTest {};

TEST_F(HostServiceCache, AServiceFoundIsLookedUpOnce) {
  ObjectRef block = host.NewBlock({1, 2, 3});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Get(block, "BytesZKT").AsInteger(), 3);
  // Three reads but a single lookup: the function found by the first read is kept for the later
  // ones.
  EXPECT_EQ(host.QueriesFor("memoryBlockGetSize"), 1u);
  host.Release(block);
}

TEST_F(HostServiceCache, AMissingServiceIsLookedUpOnEveryCall) {
  // Removed before the first read, since a service already found would not be looked up again.
  host.RemoveService("memoryBlockGetSize");
  ObjectRef block = host.NewBlock({1, 2, 3});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Get(block, "BytesZKT").AsInteger(), 0);
  // A failed lookup is not remembered, so each of the three reads asks again and meanwhile gives
  // 0. That is what lets the read after RestoreService find the service and return 3.
  EXPECT_EQ(host.QueriesFor("memoryBlockGetSize"), 3u);

  host.RestoreService("memoryBlockGetSize");
  EXPECT_EQ(host.Get(block, "BytesZKT").AsInteger(), 3);
  host.Release(block);
}

}  // namespace
