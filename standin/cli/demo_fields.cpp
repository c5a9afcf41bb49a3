/*
 * Assigns and reads numeric fields in a memory block, first as Doubles and then as decimal text,
 * and prints each call beside its outcome. The helpers take the printed expression separately from
 * the member and arguments really passed, so an edit to one has to be repeated in the other. One
 * twelve-byte block serves the whole run: every read depends on the assignments before it, and
 * reordering the calls changes the output.
 */
#include <stdio.h>

#include <limits>
#include <string>
#include <vector>

#include "demo.h"

namespace {

using standin::Host;
using standin::ObjectRef;
using standin::Value;

Value StringValue(ObjectRef string) { return Value::Object(standin::ValueType::String, string); }

void ShowDouble(Host& host, ObjectRef block, const std::string& expression, const char* member,
                const std::vector<Value>& arguments) {
  printf("  %-44s -> %.1f\n", expression.c_str(), host.Call(block, member, arguments).AsDouble());
}

// A nil result is shown as nil and holds nothing to release. Otherwise the text is read before
// Release gives up the returned String.
void ShowText(Host& host, ObjectRef block, const std::string& expression, const char* member,
              const std::vector<Value>& arguments) {
  ObjectRef text = host.Call(block, member, arguments).AsObject();
  if (text == nullptr) {
    printf("  %-44s -> nil\n", expression.c_str());
    return;
  }
  printf("  %-44s -> '%s'\n", expression.c_str(), host.TextOf(text).c_str());
  host.Release(text);
}

// Assigns, then shows the whole block.
void AssignDouble(Host& host, ObjectRef block, const std::string& expression, const char* member,
                  const std::vector<Value>& arguments, double value) {
  host.Assign(block, member, arguments, value);
  demo::ShowBytes(expression, host, block);
}

// NewString's reference belongs to this helper, so it is released once the assignment has
// returned, whatever the member did with the text.
void AssignText(Host& host, ObjectRef block, const std::string& expression, const char* member,
                const std::vector<Value>& arguments, const char* text) {
  ObjectRef string = host.NewString(text);
  host.Assign(block, member, arguments, StringValue(string));
  host.Release(string);
  demo::ShowBytes(expression, host, block);
}

}  // namespace

void demo::Fields(Host& host) {
  const Value littleEndian = Value::Boolean(1);
  const Value bigEndian = Value::Boolean(0);

  printf("\nNumeric fields as Doubles\n");
  ObjectRef block = host.NewBlock({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  AssignDouble(host, block, "block.ULongZKT(0) = -1", "ULongZKT", {0}, -1.0);
  // 16909060 is 0x01020304. Its four bytes all differ, so the dump reveals their order, and the
  // read that follows takes the same bytes the other way round.
  AssignDouble(host, block, "block.ULongEndianZKT(4, False) = 16909060", "ULongEndianZKT",
               {4, bigEndian}, 16909060.0);
  ShowDouble(host, block, "block.ULongEndianZKT(4, True)", "ULongEndianZKT", {4, littleEndian});
  // Only bytes 9 to 11 remain here, too few for a 32-bit field.
  ShowDouble(host, block, "block.ULongZKT(9)", "ULongZKT", {9});
  // The fraction tells truncation, to -1, from rounding, to -2.
  AssignDouble(host, block, "block.Int64DoubleZKT(4) = -1.9", "Int64DoubleZKT", {4}, -1.9);
  ShowDouble(host, block, "block.UInt64DoubleZKT(4)", "UInt64DoubleZKT", {4});
  // 2^63 is one more than the largest signed 64-bit integer, and a double holds it exactly.
  AssignDouble(host, block, "block.UInt64DoubleEndianZKT(4, False) = 2^63", "UInt64DoubleEndianZKT",
               {4, bigEndian}, 9223372036854775808.0);
  AssignDouble(host, block, "block.Int64DoubleZKT(0) = NaN", "Int64DoubleZKT", {0}, std::numeric_limits<double>::quiet_NaN());
  ShowDouble(host, block, "block.Int64DoubleZKT(0)", "Int64DoubleZKT", {0});

  printf("\n64-bit fields as decimal text\n");
  AssignText(host, block, "block.Int64StrZKT(0) = '-2'", "Int64StrZKT", {0}, "-2");
  // The bits of -2 read as unsigned make 2^64 - 2, or 18446744073709551614.
  ShowText(host, block, "block.UInt64StrZKT(0)", "UInt64StrZKT", {0});
  AssignText(host, block, "block.Int64StrEndianZKT(4, False) = '1234'", "Int64StrEndianZKT",
             {4, bigEndian}, "1234");
  ShowText(host, block, "block.Int64StrEndianZKT(4, True)", "Int64StrEndianZKT", {4, littleEndian});
  AssignText(host, block, "block.Int64StrZKT(4) = '3-4'", "Int64StrZKT", {4}, "3-4");
  ShowText(host, block, "block.Int64StrZKT(4)", "Int64StrZKT", {4});
  // Offset 4 leaves exactly eight bytes of the twelve; offset 5 leaves seven, one short of a
  // 64-bit field.
  ShowText(host, block, "block.Int64StrZKT(5)", "Int64StrZKT", {5});
  host.Release(block);
}
