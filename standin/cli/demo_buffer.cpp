/*
 * Takes one MemoryBlockZKT instance through creation, a write seen through its address, and
 * closing, printing its properties along the way.
 */
#include <stdio.h>

#include "demo.h"

void demo::Buffer(standin::Host& host) {
  printf("\nThe MemoryBlockZKT class\n");
  standin::ObjectRef buffer = host.NewInstance("MemoryBlockZKT");
  const bool created = host.Call(buffer, "Create", {8}).AsBoolean();
  printf("  %-44s -> %s\n", "buffer.Create(8)", created ? "True" : "False");
  printf("  %-44s -> %d\n", "buffer.Size", host.Get(buffer, "Size").AsInteger());

  standin::ObjectRef memory = host.Get(buffer, "Memory").AsObject();
  // The byte goes in through the Memory block and is read back through Address, to show both reach
  // the same storage.
  host.DataOf(memory)[0] = 0x42;
  const auto address = static_cast<uint32_t>(host.Get(buffer, "Address").AsInteger());
  const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  printf("  %-44s -> %s\n", "bytes at buffer.Address after Memory[0] = 42",
         standin::Hex({bytes, 8}).c_str());

  // The instance outlives Close: its properties are read once more before Release gives it up.
  host.Call(buffer, "Close");
  printf("  %-44s -> Size %d, Address %d, Memory %s\n", "buffer.Close",
         host.Get(buffer, "Size").AsInteger(), host.Get(buffer, "Address").AsInteger(),
         host.Get(buffer, "Memory").AsObject() == nullptr ? "nil" : "a block");
  host.Release(buffer);
}
