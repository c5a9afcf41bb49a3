/*
 * Exercises the text, four-character code, address and folder item members on two blocks. Results
 * that are objects pass through ShowString or ShowFolderItem, which print and then release them;
 * objects made here as arguments are released after the calls that use them. The first block keeps
 * its bytes from step to step, so later reads show what earlier writes left.
 */
#include <stdio.h>

#include <string>

#include "demo.h"

namespace {

const char* EncodingName(uint32_t code) {
  switch (code) {
    case standin::encoding::kMacRoman: return "MacRoman";
    case standin::encoding::kASCII: return "ASCII";
    case standin::encoding::kUnknown: return "Unknown";
    default: return "other";
  }
}

// Prints a String result as hex with its encoding (or nil), then releases it.
void ShowString(standin::Host& host, const std::string& expression, standin::Value result) {
  standin::ObjectRef string = result.AsObject();
  if (string == nullptr) {
    printf("  %-44s -> nil\n", expression.c_str());
    return;
  }
  const std::string text = host.TextOf(string);
  printf("  %-44s -> %s (%s)\n", expression.c_str(),
         standin::Hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).c_str(),
         EncodingName(host.EncodingOf(string)));
  host.Release(string);
}

// The spec is held by reference, so the item is released only after its name and numbers are
// printed.
void ShowFolderItem(standin::Host& host, const std::string& expression, standin::Value result) {
  standin::ObjectRef folderItem = result.AsObject();
  if (folderItem == nullptr) {
    printf("  %-44s -> nil\n", expression.c_str());
    return;
  }
  const standin::FolderItemSpec& item = host.SpecOf(folderItem);
  printf("  %-44s -> FolderItem \"%s\" (volume %d, directory %d)\n", expression.c_str(),
         item.name.c_str(), item.volume, item.directory);
  host.Release(folderItem);
}

// Assigns a new String, which the host releases afterwards as the plugin must not.
void AssignString(standin::Host& host, standin::ObjectRef block, const char* member, int32_t offset,
                  std::string_view text) {
  standin::ObjectRef string = host.NewString(text);
  host.Assign(block, member, {offset}, standin::Value::Object(standin::ValueType::String, string));
  host.Release(string);
}

}  // namespace

void demo::TextFields(standin::Host& host) {
  using standin::Value;
  printf("\nText, four-character codes, addresses and folder items\n");
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(16, 0x2E));
  ShowBytes("block", host, block);
  // The address is kept as a 32-bit integer, the form AsInteger returns. Printing the difference
  // from it, not the address itself, keeps the output the same wherever the block lands.
  const int32_t data = static_cast<int32_t>(reinterpret_cast<uintptr_t>(host.DataOf(block)));
  printf("  %-44s -> data address + %d\n", "block.AddressZKT(16)",
         host.Call(block, "AddressZKT", {16}).AsInteger() - data);
  // 16 is the position just past the last byte; 17 lies beyond even that.
  printf("  %-44s -> %d\n", "block.AddressZKT(17)",
         host.Call(block, "AddressZKT", {17}).AsInteger());

  standin::ObjectRef hello = host.NewString("HELLO");
  const Value helloValue = Value::Object(standin::ValueType::String, hello);
  host.Call(block, "SetStringZKT", {helloValue, 0});
  // Five characters at 13 would need bytes 13 to 17, but the block ends at 15, so there is room
  // for three.
  host.Call(block, "SetStringZKT", {helloValue, 13});
  host.Release(hello);
  ShowBytes("SetStringZKT(\"HELLO\", 0), then at 13", host, block);
  ShowString(host, "block.GetStringZKT(0, 5)", host.Call(block, "GetStringZKT", {0, 5}));
  // Two bytes remain from 14, and 14 + 2147483647 overflows a signed 32-bit integer.
  ShowString(host, "block.GetStringZKT(14, 2147483647)",
             host.Call(block, "GetStringZKT", {14, 2147483647}));
  ShowString(host, "block.GetStringZKT(16, 4)", host.Call(block, "GetStringZKT", {16, 4}));

  AssignString(host, block, "OSTypeZKT", 8, "TEXT");
  ShowBytes("block.OSTypeZKT(8) = \"TEXT\"", host, block);
  ShowString(host, "block.OSTypeZKT(8)", host.Call(block, "OSTypeZKT", {8}));
  // This is four characters but five bytes in UTF-8, so the dump shows whether the field was
  // filled by character or by byte.
  AssignString(host, block, "OSTypeZKT", 8, "Caf\xC3\xA9");
  ShowBytes("block.OSTypeZKT(8) = UTF-8 43 61 66 C3 A9", host, block);
  ShowString(host, "block.OSTypeZKT(8)", host.Call(block, "OSTypeZKT", {8}));
  // A four-byte code at 13 would need byte 16, one past the end.
  ShowString(host, "block.OSTypeZKT(13)", host.Call(block, "OSTypeZKT", {13}));
  host.Release(block);

  // A classic Mac OS FSSpec takes 70 bytes: 2 for the volume, 4 for the directory and 64 for the
  // name with its length byte. It fits at offset 0 and misses by one byte at offset 1.
  standin::ObjectRef record = host.NewBlock(std::vector<uint8_t>(70, 0));
  standin::ObjectRef notes = host.NewFolderItem({-1, 1234, "Notes.txt"});
  host.Assign(record, "FSSpecZKT", {0}, Value::Object(standin::ValueType::FolderItem, notes));
  host.Release(notes);
  // Twenty bytes are enough to show the used part: 2 + 4 + 1 + the 9 characters of the name make
  // 16.
  printf("  %-44s    %s ...\n", "record.FSSpecZKT(0) = Notes.txt",
         standin::Hex(host.BytesOf(record, 20)).c_str());
  ShowFolderItem(host, "record.FSSpecZKT(0)", host.Call(record, "FSSpecZKT", {0}));
  ShowFolderItem(host, "record.FSSpecZKT(1)", host.Call(record, "FSSpecZKT", {1}));
  host.Release(record);
}
