// MemoryBlockZKT: instances that own a zero-filled buffer, shown as Memory,
// Address and Size, and released by Close, by the next Create or by the host.
#include "standin/address_space_limit.h"
#include "support/plugin_test.h"

namespace {

using standin::ObjectKind;
using ::testing::Each;

// Wraps the host's calls by member name in typed helpers, so that a test reads as a sequence of
// Create, Close and property reads on one instance.
class Buffer : public PluginTest {
 protected:
  explicit Buffer(standin::HostOptions options = {}) : PluginTest(std::move(options)) {}

  ObjectRef NewBuffer() { return host.NewInstance("MemoryBlockZKT"); }

  bool Create(ObjectRef instance, int32_t size) {
    return host.Call(instance, "Create", {size}).AsBoolean();
  }
  void Close(ObjectRef instance) { host.Call(instance, "Close"); }

  int32_t Address(ObjectRef instance) { return host.Get(instance, "Address").AsInteger(); }
  int32_t Size(ObjectRef instance) { return host.Get(instance, "Size").AsInteger(); }
  ObjectRef Memory(ObjectRef instance) { return host.Get(instance, "Memory").AsObject(); }

  // The step through uint32_t matters in a 64-bit process: an address above 2^31 arrives as a
  // negative Integer, and widening it directly would extend the sign. -4096 has to become
  // 0xFFFFF000.
  static uint8_t* AtAddress(int32_t address) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
  }

  void ExpectEmpty(ObjectRef instance) {
    EXPECT_EQ(Address(instance), 0);
    EXPECT_EQ(Size(instance), 0);
    EXPECT_EQ(Memory(instance), nullptr);
  }
};

TEST_F(Buffer, ANewInstanceIsEmptyAndClosingItDoesNothing) {
  ObjectRef instance = NewBuffer();
  ExpectEmpty(instance);
  Close(instance);
  Close(instance);
  ExpectEmpty(instance);
  // The one live object is the instance itself, so neither Close made or left anything.
  EXPECT_EQ(host.LiveCount(), 1u);
  host.Release(instance);
}

TEST_F(Buffer, CreateOwnsAZeroFilledBufferThatMemoryShowsInPlace) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 16));
  EXPECT_EQ(Size(instance), 16);
  ASSERT_NE(Address(instance), 0);
  uint8_t* bytes = AtAddress(Address(instance));
  EXPECT_THAT(std::vector<uint8_t>(bytes, bytes + 16), Each(0));

  ObjectRef memory = Memory(instance);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(host.DataOf(memory), bytes);
  EXPECT_LE(host.SizeOf(memory), 0) << "Memory is made from the address alone";
  // The count is still one after the property was read, so a test that reads Memory has no
  // reference of its own to give back.
  EXPECT_EQ(host.ReferencesOf(memory), 1) << "the instance holds the one reference";
  // Written through the block and read through the address, the last byte shows that both name the
  // same storage.
  host.DataOf(memory)[15] = 0x7E;
  EXPECT_EQ(bytes[15], 0x7E);
  host.Release(instance);
}

TEST_F(Buffer, ClosingReleasesTheBlockAndFreesTheBuffer) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 8));
  ObjectRef memory = Memory(instance);
  Close(instance);
  EXPECT_FALSE(host.IsAlive(memory));
  ExpectEmpty(instance);
  Close(instance);
  EXPECT_EQ(host.LiveCount(), 1u);
  host.Release(instance);
}

TEST_F(Buffer, ASecondCreateReplacesTheFirstBuffer) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 16));
  ObjectRef first = Memory(instance);
  // Dirties the first buffer, so that storage reused for the second one without clearing would
  // show at byte 0.
  AtAddress(Address(instance))[0] = 0xFF;
  ASSERT_TRUE(Create(instance, 32));
  EXPECT_FALSE(host.IsAlive(first));
  EXPECT_EQ(Size(instance), 32);
  EXPECT_EQ(AtAddress(Address(instance))[0], 0) << "the new buffer starts at zero";
  EXPECT_EQ(host.LiveCount(ObjectKind::MemoryBlock), 1u);
  host.Release(instance);
}

TEST_F(Buffer, CreateOfZeroOrLessEmptiesAnOwningInstanceAndFails) {
  // The instance owns four bytes before the failing call, so the test can see that a refused size
  // still gives up the old buffer. INT32_MIN is included because its negation does not fit in an
  // int32_t.
  for (int32_t size : {0, -1, INT32_MIN}) {
    ObjectRef instance = NewBuffer();
    ASSERT_TRUE(Create(instance, 4));
    ObjectRef memory = Memory(instance);
    EXPECT_FALSE(Create(instance, size)) << size;
    EXPECT_FALSE(host.IsAlive(memory)) << size;
    ExpectEmpty(instance);
    host.Release(instance);
  }
  EXPECT_EQ(host.LiveCount(), 0u);
}

TEST_F(Buffer, ACreateWhoseBufferCannotBeHadFailsAndLeavesTheInstanceEmpty) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 16));
  ObjectRef memory = Memory(instance);
  bool created;
  {
    // The limit covers the one call and is destroyed before the checks run. The result is declared
    // outside the braces to outlive it.
    standin::AddressSpaceLimit limit;
    created = Create(instance, 1 << 30);
  }
  EXPECT_FALSE(created);
  EXPECT_FALSE(host.IsAlive(memory));
  ExpectEmpty(instance);
  host.Release(instance);
}

TEST_F(Buffer, AHostThatCannotMakeTheBlockStillLeavesAnOwnedBuffer) {
  // Set before Create, since that is when the block would be made. Size and Address must then
  // stand without it.
  host.Faults().ptrToMemoryBlock.always = true;
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 16));
  EXPECT_EQ(Memory(instance), nullptr);
  EXPECT_EQ(Size(instance), 16);
  AtAddress(Address(instance))[15] = 1;  // the buffer is there to use
  Close(instance);
  ExpectEmpty(instance);
  host.Release(instance);
}

TEST_F(Buffer, DestroyingAnOwningInstanceReleasesEverything) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 64));
  ObjectRef memory = Memory(instance);
  host.Release(instance);
  EXPECT_FALSE(host.IsAlive(instance));
  EXPECT_FALSE(host.IsAlive(memory));
  EXPECT_EQ(host.LiveCount(), 0u);
}

TEST_F(Buffer, CallsLeaveNoOtherObjectBehind) {
  ObjectRef instance = NewBuffer();
  // Taken while the instance exists, so the instance appears in both censuses and cancels out.
  const auto before = host.Census();
  ASSERT_TRUE(Create(instance, 16));
  auto during = host.Census();
  during.erase(Memory(instance));
  EXPECT_EQ(during, before) << "Create makes the Memory block and nothing else";
  Close(instance);
  EXPECT_EQ(host.Census(), before);
  host.Release(instance);
}

standin::HostOptions WithDataOffset(uint32_t offset) {
  standin::HostOptions options;
  options.instanceDataOffset = offset;
  return options;
}

class BufferAtAnotherDataOffset : public Buffer {
 protected:
  // The options go through the constructor because the fixture's base takes them when it is built,
  // before a test body could change them.
  BufferAtAnotherDataOffset() : Buffer(WithDataOffset(44)) {}
};

TEST_F(BufferAtAnotherDataOffset, TheDataLiesWhereTheHostPutsIt) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 24));
  uint8_t* data = host.PluginDataOf(instance);
  int32_t words[3];
  // Copying the words out avoids assuming that the data is aligned for int32_t. The size lies at
  // bytes 4 to 7 and the address at bytes 8 to 11.
  memcpy(words, data, sizeof words);
  EXPECT_EQ(words[1], 24);
  EXPECT_EQ(words[2], Address(instance));
  // The range runs from the start of the instance to the plugin's data, and must still hold the
  // 0xA5 fill.
  EXPECT_THAT(std::vector<uint8_t>(static_cast<uint8_t*>(instance), data), Each(0xA5))
      << "the host's own bytes are untouched";
  host.Release(instance);
}

standin::HostOptions WithoutUnlockObject() {
  standin::HostOptions options;
  options.missingServices = {"REALUnlockObject"};
  return options;
}

class BufferWithoutUnlockObject : public Buffer {
 protected:
  BufferWithoutUnlockObject() : Buffer(WithoutUnlockObject()) {}
};

TEST_F(BufferWithoutUnlockObject, CloseClearsMemoryWithoutReleasingIt) {
  ObjectRef instance = NewBuffer();
  ASSERT_TRUE(Create(instance, 8));
  ObjectRef memory = Memory(instance);
  Close(instance);
  ExpectEmpty(instance);
  EXPECT_EQ(host.ReferencesOf(memory), 1) << "nothing could release it";
  // Close dropped the pointer but not the reference, so the test gives the reference back itself,
  // using the pointer it read before closing.
  host.Release(memory);
  host.Release(instance);
}

}  // namespace
