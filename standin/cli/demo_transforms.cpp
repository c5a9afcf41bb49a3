/*
 * Runs each in-place transform on a small block of its own and prints the bytes before and after.
 * Because no block is shared, the calls are independent and can be reordered or extended freely.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "demo.h"

namespace {

// Calls one transform on a fresh block of `bytes` and prints what it became.
void ShowTransform(standin::Host& host, std::initializer_list<uint8_t> bytes, const char* member,
                   const std::vector<standin::Value>& arguments) {
  standin::ObjectRef block = host.NewBlock(bytes);
  // The transform overwrites the block, so the old bytes are turned to text before the call.
  const std::string before = standin::Hex(host.BytesOf(block));
  host.Call(block, member, arguments);
  std::string call = std::string(member) + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Every argument is printed as a decimal integer, so 0x1234 appears as 4660.
    call += (i ? ", " : "") + std::to_string(arguments[i].AsInteger());
  }
  call += ")";
  printf("  %-24s %-26s -> %s\n", before.c_str(), call.c_str(),
         standin::Hex(host.BytesOf(block)).c_str());
  host.Release(block);
}

}  // namespace

void demo::Transforms(standin::Host& host) {
  printf("\nIn-place byte transforms\n");
  ShowTransform(host, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "MirrorBytesZKT", {2, 4});
  // 4 + 10 is 14, well past the six bytes.
  ShowTransform(host, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "SwapBytesZKT", {4, 10});
  // Five bytes make two pairs with one left over.
  ShowTransform(host, {0x01, 0x02, 0x03, 0x04, 0x05}, "SwapBytes16ZKT", {0, 5});
  // From offset 3 five bytes remain: one whole group of four and a spare.
  ShowTransform(host, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, "SwapBytes32ZKT", {3, 8});
  // Eight bits from bit 4 straddle both bytes.
  ShowTransform(host, {0x12, 0x34}, "MirrorBitsZKT", {4, 8});
  ShowTransform(host, {0xB4}, "MirrorBitsZKT", {1, 6});
  // 12 + 8 is 20, and the block has only 16 bits.
  ShowTransform(host, {0x12, 0x34}, "MirrorBitsZKT", {12, 8});
  ShowTransform(host, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "FillBytesZKT", {2, 0, 0x1234});
  ShowTransform(host, {0x00, 0xFF, 0x0F, 0x5A}, "InvertBytesZKT", {0, 4});
  ShowTransform(host, {0x01, 0x02, 0x03}, "MirrorBytesZKT", {3, 1});
}
