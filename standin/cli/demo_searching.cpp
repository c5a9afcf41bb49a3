/*
 * Searches one eight-byte block for strings and for byte ranges of other blocks, and prints the
 * position or negative code each call returns. The calls leave their outcome to ShowPosition,
 * while the objects they share stay alive until the releases at the end.
 */
#include <stdio.h>

#include <string>

#include "demo.h"

namespace {

void ShowPosition(const std::string& expression, standin::Value result) {
  printf("  %-44s -> %d\n", expression.c_str(), result.AsInteger());
}

}  // namespace

void demo::Searching(standin::Host& host) {
  printf("\nSearching (-1: not found, -2: arguments refused)\n");
  const std::string text = "ABCABCAB";
  // The size leaves out the string's terminating NUL, so the block holds eight bytes, with BC at 1
  // and 4 and CAB at 2 and 5.
  standin::ObjectRef block =
      host.NewBlock(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  standin::ObjectRef pattern = host.NewBlock({0x78, 0x42, 0x43, 0x79});  // x B C y
  standin::ObjectRef bc = host.NewString("BC");
  standin::ObjectRef cab = host.NewString("CAB");
  standin::ObjectRef none = host.NewString("XY");
  ShowBytes("block (\"ABCABCAB\")", host, block);
  ShowBytes("pattern (\"xBCy\")", host, pattern);

  ShowPosition("block.FindStringZKT(0, 0, \"BC\")", host.Call(block, "FindStringZKT", {0, 0, bc}));
  ShowPosition("block.FindStringZKT(2, 0, \"BC\")", host.Call(block, "FindStringZKT", {2, 0, bc}));
  // The first CAB fills bytes 2 to 4: four bytes from the start stop just short of its end, and
  // five take it in.
  ShowPosition("block.FindStringZKT(0, 4, \"CAB\")", host.Call(block, "FindStringZKT", {0, 4, cab}));
  ShowPosition("block.FindStringZKT(0, 5, \"CAB\")", host.Call(block, "FindStringZKT", {0, 5, cab}));
  ShowPosition("block.FindStringZKT(0, 0, \"XY\")", host.Call(block, "FindStringZKT", {0, 0, none}));
  // 8 is the block's size, so no byte is left to search.
  ShowPosition("block.FindStringZKT(8, 0, \"BC\")", host.Call(block, "FindStringZKT", {8, 0, bc}));
  // Bytes 1 and 2 of the pattern are 42 43, the BC between x and y.
  ShowPosition("block.FindBytesZKT(0, 0, pattern, 1, 2)",
               host.Call(block, "FindBytesZKT", {0, 0, pattern, 1, 2}));
  ShowPosition("block.FindBytesZKT(5, 0, pattern, 1, 2)",
               host.Call(block, "FindBytesZKT", {5, 0, pattern, 1, 2}));
  // The block serves as its own pattern: its bytes from 6 on are AB, which also occur at 3.
  ShowPosition("block.FindBytesZKT(1, 0, block, 6, 0)",
               host.Call(block, "FindBytesZKT", {1, 0, block, 6, 0}));
  // 2 + 5 runs past the four-byte pattern.
  ShowPosition("block.FindBytesZKT(0, 0, pattern, 2, 5)",
               host.Call(block, "FindBytesZKT", {0, 0, pattern, 2, 5}));

  host.Release(none);
  host.Release(cab);
  host.Release(bc);
  host.Release(pattern);
  host.Release(block);
}
