/*
 * Runs the copy and compare members on small blocks and prints the bytes each call leaves behind.
 * Calls on one block build on each other, since the printing helpers neither reset nor release it;
 * each block is released once its last result is printed. Refused and empty calls are mixed in
 * with the ones that copy.
 */
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "demo.h"

namespace {

using standin::ObjectRef;
using standin::Value;

// Calls `member` on `block` and shows the block afterwards, with the Boolean
// the member answers, if any.
void ShowAfter(standin::Host& host, const std::string& expression, ObjectRef block,
               const char* member, const std::vector<Value>& arguments) {
  const Value result = host.Call(block, member, arguments);
  // The Boolean is asked for only when the member returned something.
  const char* answer = result.IsNothing() ? "" : (result.AsBoolean() ? "  True" : "  False");
  printf("  %-52s -> %s%s\n", expression.c_str(), standin::Hex(host.BytesOf(block)).c_str(), answer);
}

void ShowStart(standin::Host& host, const char* label, ObjectRef block) {
  printf("  %-52s    %s\n", label, standin::Hex(host.BytesOf(block)).c_str());
}

}  // namespace

void demo::Copying(standin::Host& host) {
  printf("\nCopying and comparing\n");
  ObjectRef block = host.NewBlock({1, 2, 3, 4, 5, 6});
  ShowStart(host, "block", block);
  // This call and the next use offsets 0 and 2 with 4 bytes, so their ranges share bytes 2 and 3,
  // once in each direction.
  ShowAfter(host, "block.CopyBytesZKT(0, 4, 2)", block, "CopyBytesZKT", {0, 4, 2});
  ShowAfter(host, "block.CopyBytesZKT(2, 4, 0)", block, "CopyBytesZKT", {2, 4, 0});
  ShowAfter(host, "block.CopyBytesZKT(4, 3, 0)  (past the end: refused)", block, "CopyBytesZKT",
            {4, 3, 0});
  ShowAfter(host, "block.CopyNthBytesZKT(block, 0, 1, 4, 4, 1)", block, "CopyNthBytesZKT",
            {block, 0, 1, 4, 4, 1});
  host.Release(block);

  ObjectRef source = host.NewBlock({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ObjectRef packed = host.NewBlock(std::vector<uint8_t>(6, 0));
  ShowStart(host, "source", source);
  // Three groups of 2 bytes, 4 apart, exactly fill the 6 bytes: 01 02, 05 06, 09 0A. The next call
  // starts at byte 8 and steps back, so the groups come in reverse order.
  ShowAfter(host, "packed.CopyNthBytesZKT(source, 0, 0, 2, 4, 3)", packed, "CopyNthBytesZKT",
            {source, 0, 0, 2, 4, 3});
  ShowAfter(host, "packed.CopyNthBytesZKT(source, 8, 0, 2, -4, 3)", packed, "CopyNthBytesZKT",
            {source, 8, 0, 2, -4, 3});
  host.Release(packed);
  host.Release(source);

  ObjectRef bits = host.NewBlock({0xAA, 0x55, 0xF0, 0x0F});
  ObjectRef target = host.NewBlock({0x77, 0x77, 0x77, 0x77});
  ShowStart(host, "bits", bits);
  ShowStart(host, "target", target);
  // Takes 4 bits and skips 4, three times: A, 5 and F from the first three bytes, stored as the
  // first 12 bits of the target.
  ShowAfter(host, "target.CopyNthBitsZKT(bits, 0, 0, 4, 4, 3)", target, "CopyNthBitsZKT",
            {bits, 0, 0, 4, 4, 3});
  ShowAfter(host, "target.CopyNthBitsZKT(bits, 0, 20, 0, 0, 1)  (0 bits)", target,
            "CopyNthBitsZKT", {bits, 0, 20, 0, 0, 1});
  host.Release(target);
  host.Release(bits);
  ObjectRef halves = host.NewBlock({0xF0, 0x00});
  // Source and destination bits lie in the same byte here.
  ShowAfter(host, "F0 00 .CopyNthBitsZKT(itself, 0, 4, 4, 0, 1)", halves, "CopyNthBitsZKT",
            {halves, 0, 4, 4, 0, 1});
  host.Release(halves);

  ObjectRef left = host.NewBlock({1, 2, 3});
  ObjectRef right = host.NewBlock({1, 2, 4});
  // Two bytes match, the third differs, and four run past both 3-byte blocks. True means the bytes
  // differ, so the text spells it out.
  for (int32_t count : {2, 3, 4}) {
    const Value answer = host.Call(left, "BytesEqualZKT", {0, count, right, 0});
    const std::string expression = "01 02 03 .BytesEqualZKT(0, " + std::to_string(count) +
                                   ", 01 02 04, 0)" + (count > 3 ? "  (refused)" : "");
    printf("  %-52s -> %d, %s\n", expression.c_str(), static_cast<int32_t>(answer.BooleanWord()),
           answer.AsBoolean() ? "True: not equal" : "False: equal");
  }
  host.Release(right);
  host.Release(left);

  uint8_t memory[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  // A handle is the address of a pointer to the data, so both locals must stay alive until the
  // call returns.
  uint32_t masterPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory));
  const auto handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&masterPointer));
  ObjectRef four = host.NewBlock({0, 0, 0, 0});
  ShowAfter(host, "00 00 00 00 .CopyBytesFromMacHandleZKT(handle, 4, 0)", four,
            "CopyBytesFromMacHandleZKT", {handle, 4, 0});
  host.Release(four);
}
