#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "demo.h"

namespace {

// Runs `member` on a fresh block holding `bytes` and shows the block after it.
void ShowInPlace(standin::Host& host, const std::string& expression, std::initializer_list<uint8_t> bytes,
                 const char* member, std::vector<standin::Value> arguments, bool ownSource = false) {
  standin::ObjectRef block = host.NewBlock(bytes);
  if (ownSource) arguments.insert(arguments.begin(), standin::Value(block));
  standin::Value result = host.Call(block, member, arguments);
  std::string answer = result.IsNothing() ? "" : (result.AsBoolean() ? "  (True)" : "  (False)");
  printf("  %-44s -> %s%s\n", expression.c_str(), standin::Hex(host.BytesOf(block)).c_str(),
         answer.c_str());
  host.Release(block);
}

}  // namespace

void demo::Copying(standin::Host& host) {
  using standin::Value;
  printf("\nCopying and comparing\n");
  ShowInPlace(host, "01..06 .CopyBytesZKT(0, 4, 2)", {1, 2, 3, 4, 5, 6}, "CopyBytesZKT", {0, 4, 2});
  ShowInPlace(host, "01..06 .CopyBytesZKT(2, 4, 0)", {1, 2, 3, 4, 5, 6}, "CopyBytesZKT", {2, 4, 0});
  ShowInPlace(host, "01..06 .CopyBytesZKT(4, 3, 0)  [past the end]", {1, 2, 3, 4, 5, 6},
              "CopyBytesZKT", {4, 3, 0});
  ShowInPlace(host, "01..05 .CopyNthBytesZKT(self, 0, 1, 4, 4, 1)", {1, 2, 3, 4, 5},
              "CopyNthBytesZKT", {0, 1, 4, 4, 1}, true);

  standin::ObjectRef source = host.NewBlock({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  standin::ObjectRef packed = host.NewBlock(std::vector<uint8_t>(6, 0));
  ShowBytes("source", host, source);
  host.Call(packed, "CopyNthBytesZKT", {source, 8, 0, 2, -4, 3});
  ShowBytes("CopyNthBytesZKT(source, 8, 0, 2, -4, 3)", host, packed);
  host.Release(packed);
  host.Release(source);

  standin::ObjectRef bits = host.NewBlock({0xAA, 0x55, 0xF0, 0x0F});
  standin::ObjectRef target = host.NewBlock({0x77, 0x77, 0x77, 0x77});
  ShowBytes("bits", host, bits);
  host.Call(target, "CopyNthBitsZKT", {bits, 0, 0, 4, 4, 3});
  ShowBytes("77 77 77 77 .CopyNthBitsZKT(bits, 0, 0, 4, 4, 3)", host, target);
  host.Release(target);
  host.Release(bits);
  ShowInPlace(host, "F0 00 .CopyNthBitsZKT(self, 0, 4, 4, 0, 1)", {0xF0, 0x00}, "CopyNthBitsZKT",
              {0, 4, 4, 0, 1}, true);

  standin::ObjectRef left = host.NewBlock({1, 2, 3});
  standin::ObjectRef right = host.NewBlock({1, 2, 4});
  for (int32_t count : {2, 3}) {
    Value answer = host.Call(left, "BytesEqualZKT", {0, count, right, 0});
    printf("  01 02 03 .BytesEqualZKT(0, %d, 01 02 04, 0)       -> %d (%s)\n", count,
           static_cast<int32_t>(answer.BooleanWord()), answer.AsBoolean() ? "True: they differ" : "False: equal");
  }
  host.Release(right);
  host.Release(left);

  uint8_t memory[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  uint32_t masterPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory));
  const auto handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&masterPointer));
  standin::ObjectRef block = host.NewBlock({0, 0, 0, 0});
  host.Call(block, "CopyBytesFromMacHandleZKT", {handle, 4, 0});
  ShowBytes("CopyBytesFromMacHandleZKT(handle, 4, 0)", host, block);
  host.Release(block);
}
