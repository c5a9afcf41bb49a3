/*
 * Cuts and joins blocks through the plugin's members, then wraps a block around memory that this
 * function owns. Each slice goes straight to ShowBlock, so the releases at the end cover just the
 * objects held in local variables.
 */
#include <stdio.h>

#include <string>

#include "demo.h"

void demo::Slicing(standin::Host& host) {
  using standin::Value;
  printf("\nNew blocks from parts of others\n");
  standin::ObjectRef block = host.NewBlock({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  standin::ObjectRef tail = host.NewBlock({0xAA, 0xBB});
  ShowBytes("block", host, block);
  ShowBytes("tail", host, tail);
  printf("  %-44s -> %d\n", "block.BytesZKT", host.Get(block, "BytesZKT").AsInteger());
  ShowBlock(host, "block.LeftZKT(3)", host.Call(block, "LeftZKT", {3}));
  ShowBlock(host, "block.RightZKT(2)", host.Call(block, "RightZKT", {2}));
  ShowBlock(host, "block.MidZKT(5)", host.Call(block, "MidZKT", {5}));
  ShowBlock(host, "block.MidZKT(2, 3)", host.Call(block, "MidZKT", {2, 3}));
  // 6 + 2147483647 does not fit in a signed 32-bit integer, so this length tries the bounds
  // arithmetic as well as the clipping.
  ShowBlock(host, "block.MidZKT(6, 2147483647)", host.Call(block, "MidZKT", {6, 2147483647}));
  ShowBlock(host, "block.MidZKT(8)", host.Call(block, "MidZKT", {8}));
  ShowBlock(host, "block.AppendZKT(tail)", host.Call(block, "AppendZKT", {tail}));

  // The wrapped block refers to this array by address, so it has to be released before the
  // function returns.
  uint8_t outside[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const auto address = static_cast<int32_t>(reinterpret_cast<uintptr_t>(outside));
  Value wrapped = host.CallGlobal("NewMemoryBlockFromPtrZKT", {address});
  printf("  %-44s -> a block of reported size %d over %s\n", "NewMemoryBlockFromPtrZKT(address)",
         host.SizeOf(wrapped.AsObject()), standin::Hex(host.BytesOf(wrapped.AsObject(), 4)).c_str());
  host.Release(wrapped.AsObject());
  host.Release(tail);
  host.Release(block);
}
