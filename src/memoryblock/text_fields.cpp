// Text is taken and stored byte for byte, in whatever encoding it has, and is
// cut at the end of a sized block. The four-character code and the FSSpec
// record are fixed-width fields that must fit whole.
#include "memoryblock/text_fields.h"

#include <string.h>

#include "memoryblock/block.h"

namespace {

constexpr int32_t kCodeBytes = 4;
// The host alone reads and fills the record; the plugin only places it.
constexpr int32_t kFSSpecBytes = 70;

// Text at an offset and how many of its bytes fit: a sized block cuts the
// count at its end, an open-ended one takes it whole.
struct TextRange {
  uint8_t* start;  // null when refused
  int32_t count;
};

// A read may start at the end of a sized block and take nothing; a write
// needs at least one byte there.
constexpr int32_t kBytesAReadNeeds = 0;
constexpr int32_t kBytesAWriteNeeds = 1;

// Refused: a negative offset, fewer than `bytesNeeded` bytes from the offset to
// a sized block's end, or no data. The size is asked for before the offset is
// looked at.
TextRange TextRangeAt(HostObject instance, int32_t offset, int32_t count, int32_t bytesNeeded) {
  constexpr TextRange kRefused{nullptr, 0};
  const int32_t size = HostApi::memoryBlockGetSize(instance);
  if (offset < 0) return kRefused;
  const bool sized = size > 0;
  if (sized && int64_t{offset} + bytesNeeded > size) return kRefused;
  uint8_t* data = BlockData(instance);
  if (data == nullptr) return kRefused;
  const bool cut = sized && int64_t{offset} + count > size;
  return TextRange{data + offset, cut ? size - offset : count};
}

// A four-character code is a little-endian 32-bit value whose most significant
// byte is the first character, so the characters lie in the field in reverse.
void CharactersOfCode(const uint8_t* field, uint8_t (&characters)[kCodeBytes]) {
  for (int32_t k = 0; k < kCodeBytes; ++k) characters[k] = field[kCodeBytes - 1 - k];
}

void StoreCode(const uint8_t (&characters)[kCodeBytes], uint8_t* field) {
  for (int32_t k = 0; k < kCodeBytes; ++k) field[kCodeBytes - 1 - k] = characters[k];
}

bool HasNonASCII(const uint8_t (&characters)[kCodeBytes]) {
  for (uint8_t character : characters) {
    if (character >= 0x80) return true;
  }
  return false;
}

}  // namespace

int32_t AddressZKT(HostObject instance, int32_t offset) {
  const int32_t size = HostApi::memoryBlockGetSize(instance);
  if (offset < 0 || (size > 0 && offset > size)) return 0;
  // A block without data has no byte at any offset, so no address either.
  const uint8_t* data = BlockData(instance);
  if (data == nullptr) return 0;
  // Formed on the address's 32 bits: past an open-ended block's memory the sum
  // may leave the address space, and it wraps as the host's Integer does.
  return static_cast<int32_t>(static_cast<uint32_t>(IntegerFromAddress(data)) +
                              static_cast<uint32_t>(offset));
}

HostString GetStringZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  if (numBytes < 0) return nullptr;
  const TextRange text = TextRangeAt(instance, offset, numBytes, kBytesAReadNeeds);
  // A count of 0, given or left by the cut, gives nil rather than an empty String.
  return BuildHostString(text.start, text.count, TextEncodingUnknown);
}

void SetStringZKT(HostObject instance, HostString str, int32_t offset) {
  const HostText text = ReadHostText(str);
  if (text.length == 0) return;
  const TextRange target = TextRangeAt(instance, offset, text.length, kBytesAWriteNeeds);
  if (target.start == nullptr) return;
  // Only the text's own bytes: no terminator, length or padding.
  memmove(target.start, text.bytes, static_cast<size_t>(target.count));
}

HostString OSTypeZKT(HostObject instance, int32_t offset) {
  const uint8_t* field = FixedWidthField(instance, offset, kCodeBytes);
  if (field == nullptr) return nullptr;
  uint8_t characters[kCodeBytes];
  CharactersOfCode(field, characters);
  return BuildHostString(characters, kCodeBytes,
                         HasNonASCII(characters) ? TextEncodingMacRoman : TextEncodingASCII);
}

void SetOSTypeZKT(HostObject instance, int32_t offset, HostString value) {
  uint8_t* field = FixedWidthField(instance, offset, kCodeBytes);
  if (field == nullptr) return;
  // Codes are Mac Roman characters. The host is asked even for nil, and a text
  // it cannot convert is used as it stands.
  HostString converted = HostApi::REALConvertString(value, TextEncodingMacRoman);
  const HostText text = ReadHostText(converted != nullptr ? converted : value);
  uint8_t characters[kCodeBytes] = {' ', ' ', ' ', ' '};
  const int32_t taken = text.length < kCodeBytes ? text.length : kCodeBytes;
  if (taken > 0) memcpy(characters, text.bytes, static_cast<size_t>(taken));
  if (converted != nullptr) HostApi::REALUnlockString(converted);
  StoreCode(characters, field);
}

HostObject FSSpecZKT(HostObject instance, int32_t offset) {
  const uint8_t* record = FixedWidthField(instance, offset, kFSSpecBytes);
  return record != nullptr ? HostApi::FolderItemFromFSSpec(record) : nullptr;
}

void SetFSSpecZKT(HostObject instance, int32_t offset, HostObject value) {
  uint8_t* record = FixedWidthField(instance, offset, kFSSpecBytes);
  // The host decides what a nil or unusable FolderItem leaves in the record.
  if (record != nullptr) HostApi::REALFSSpecFromFolderItem(record, value);
}
