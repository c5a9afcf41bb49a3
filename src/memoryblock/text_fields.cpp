// Text is taken and stored byte for byte, in whatever encoding it has, and is
// cut at the end of a sized block (TextRange); an address is placed by
// AddressRange. The four-character code and the FSSpec record are
// fixed-width fields that must fit whole (FixedWidthField).
#include "memoryblock/text_fields.h"

#include "kernels/byte_order.h"
#include "memoryblock/ranges.h"

namespace {

using kernels::ByteOrder;

constexpr int32_t kCodeBytes = 4;
// The host alone reads and fills the record; the plugin only places it.
constexpr int32_t kFSSpecBytes = 70;

// A four-character code is a little-endian 32-bit value whose most
// significant byte is the first character: its characters are the value's
// big-endian bytes.
void CharactersOfCode(const uint8_t* field, uint8_t (&characters)[kCodeBytes]) {
  kernels::StoreInOrder(characters, kernels::LoadInOrder<uint32_t>(field, ByteOrder::LittleEndian),
                        ByteOrder::BigEndian);
}

void StoreCode(const uint8_t (&characters)[kCodeBytes], uint8_t* field) {
  kernels::StoreInOrder(field, kernels::LoadInOrder<uint32_t>(characters, ByteOrder::BigEndian),
                        ByteOrder::LittleEndian);
}

bool HasNonASCII(const uint8_t (&characters)[kCodeBytes]) {
  for (uint8_t character : characters) {
    if (character >= 0x80) return true;
  }
  return false;
}

}  // namespace

int32_t AddressZKT(HostObject instance, int32_t offset) {
  const Ruling<ByteRange> at = AddressRange(ViewBlock(instance), offset);
  return at.IsRefused() ? 0 : IntegerFromAddress(at->start);
}

HostString GetStringZKT(HostObject instance, int32_t offset, int32_t numBytes) {
  const Ruling<ByteRange> text = TextRange(ViewBlock(instance), offset, numBytes, TextAccess::Read);
  if (text.IsRefused()) return nullptr;
  // A count of 0, given or left by the cut, gives nil rather than an empty String.
  return BuildHostString(text->start, static_cast<int32_t>(text->count), TextEncodingUnknown);
}

void SetStringZKT(HostObject instance, HostString str, int32_t offset) {
  const HostText text = ReadHostText(str);
  if (text.length == 0) return;
  const Ruling<ByteRange> target =
      TextRange(ViewBlock(instance), offset, text.length, TextAccess::Write);
  if (target.IsRefused()) return;
  // Only the text's own bytes: no terminator, length or padding.
  memmove(target->start, text.bytes, target->count);
}

HostString OSTypeZKT(HostObject instance, int32_t offset) {
  const Ruling<ByteRange> field = FixedWidthField(DeferredBlockView(instance), offset, kCodeBytes);
  if (field.IsRefused()) return nullptr;
  uint8_t characters[kCodeBytes];
  CharactersOfCode(field->start, characters);
  return BuildHostString(characters, kCodeBytes,
                         HasNonASCII(characters) ? TextEncodingMacRoman : TextEncodingASCII);
}

void SetOSTypeZKT(HostObject instance, int32_t offset, HostString value) {
  const Ruling<ByteRange> field = FixedWidthField(DeferredBlockView(instance), offset, kCodeBytes);
  if (field.IsRefused()) return;
  // Codes are Mac Roman characters. The host is asked even for nil, and a text
  // it cannot convert is used as it stands.
  HostString converted = HostApi::REALConvertString(value, TextEncodingMacRoman);
  const HostText text = ReadHostText(converted != nullptr ? converted : value);
  uint8_t characters[kCodeBytes] = {' ', ' ', ' ', ' '};
  const int32_t taken = text.length < kCodeBytes ? text.length : kCodeBytes;
  if (taken > 0) memcpy(characters, text.bytes, static_cast<size_t>(taken));
  if (converted != nullptr) HostApi::REALUnlockString(converted);
  StoreCode(characters, field->start);
}

HostObject FSSpecZKT(HostObject instance, int32_t offset) {
  const Ruling<ByteRange> record =
      FixedWidthField(DeferredBlockView(instance), offset, kFSSpecBytes);
  return record.IsRefused() ? nullptr : HostApi::FolderItemFromFSSpec(record->start);
}

void SetFSSpecZKT(HostObject instance, int32_t offset, HostObject value) {
  const Ruling<ByteRange> record =
      FixedWidthField(DeferredBlockView(instance), offset, kFSSpecBytes);
  // The host decides what a nil or unusable FolderItem leaves in the record.
  if (!record.IsRefused()) HostApi::REALFSSpecFromFolderItem(record->start, value);
}
