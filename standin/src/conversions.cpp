// The FSSpec records of FolderItems and the conversion of text between
// encodings, through iconv.
#include "standin/conversions.h"

#include <iconv.h>
#include <string.h>

#include <vector>

namespace standin {

namespace {

const char* IconvNameOf(uint32_t code) {
  switch (code) {
    case encoding::kMacRoman:
      return "MACINTOSH";
    case encoding::kASCII:
      return "ASCII";
    case encoding::kUTF8:
      return "UTF-8";
    default:
      return nullptr;
  }
}

// Converts with iconv; false when a character has no place in the target.
bool Convert(const char* from, const char* to, const std::vector<uint8_t>& input,
             std::vector<uint8_t>& output) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  output.assign(input.size() * 4 + 16, 0);
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
  char* out = reinterpret_cast<char*>(output.data());
  size_t inLeft = input.size();
  size_t outLeft = output.size();
  const bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
  iconv_close(converter);
  output.resize(output.size() - outLeft);
  return converted && inLeft == 0;
}

}  // namespace

std::array<uint8_t, kFSSpecSize> FSSpecRecordOf(const FolderItemSpec& item) {
  std::array<uint8_t, kFSSpecSize> record{};
  memcpy(record.data(), &item.volume, 2);
  memcpy(record.data() + 2, &item.directory, 4);
  record[6] = static_cast<uint8_t>(item.name.size());
  memcpy(record.data() + 7, item.name.data(), item.name.size());
  return record;
}

FolderItemSpec FolderItemSpecOf(const uint8_t* record) {
  FolderItemSpec item;
  memcpy(&item.volume, record, 2);
  memcpy(&item.directory, record + 2, 4);
  const size_t length = record[6] < 63 ? record[6] : 63;
  item.name.assign(reinterpret_cast<const char*>(record + 7), length);
  return item;
}

std::optional<std::string> ConvertedText(std::string_view text, uint32_t from, uint32_t to) {
  const char* fromName = IconvNameOf(from);
  const char* toName = IconvNameOf(to);
  if (fromName == nullptr || toName == nullptr || from == to) return std::string(text);
  std::vector<uint8_t> converted;
  if (!Convert(fromName, toName, std::vector<uint8_t>(text.begin(), text.end()), converted)) {
    return std::nullopt;
  }
  return std::string(converted.begin(), converted.end());
}

}  // namespace standin
