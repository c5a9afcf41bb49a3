// The text the stand-in makes for messages, test names and zkt-host.
#include <stdio.h>

#include "standin/host.h"

namespace standin {

// A value outside the four kinds falls out of the switch and yields "?".
const char* KindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::String:
      return "String";
    case ObjectKind::MemoryBlock:
      return "MemoryBlock";
    case ObjectKind::FolderItem:
      return "FolderItem";
    case ObjectKind::Instance:
      return "instance";
  }
  return "?";
}

void PrintTo(Guard guard, std::ostream* out) {
  *out << (guard == Guard::AfterLastByte ? "AfterLastByte" : "BeforeFirstByte");
}

// Upper-case digit pairs parted by single spaces: bytes 10 and 255 give "0A FF", and an empty span
// gives empty text.
std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  // Holds the longest piece exactly: a space, two digits and the NUL.
  char digits[4];
  for (uint8_t byte : bytes) {
    snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
    text += digits;
  }
  return text;
}

}  // namespace standin
