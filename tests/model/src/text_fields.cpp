// Addresses, raw text, four-character codes and FSSpec records in a block.
#include <algorithm>

#include "call_context.h"

namespace zkt_model {

namespace {

constexpr uint8_t kSpace = 0x20;

// Where text at `offset` lies, its count cut at a sized block's end:
// nullopt when refused. A read may start at a sized block's end and take
// nothing; a write needs a byte there.
std::optional<Range> TextAt(CallContext& call, ObjectId self, int32_t offset, int64_t count,
                            bool writes) {
  if (self == 0) return std::nullopt;
  return CutAtEnd(call.ViewOf(self), offset, count, writes ? 1 : 0);
}

}  // namespace

// The address of byte `offset`, the one just past a sized block's end
// included; 0 when refused, for a block without data, or at the top of memory.
Value AddressZKT(CallContext& call, ObjectId self, int32_t offset) {
  const std::optional<Range> at = TextAt(call, self, offset, 0, false);
  if (!at) return Value::OfInteger(0);
  return Value::OfInteger(static_cast<int32_t>(static_cast<uint32_t>(at->start)));
}

Value GetStringZKT(CallContext& call, ObjectId self, int32_t offset, int32_t numBytes) {
  if (numBytes < 0) return Value::OfObject(Type::String, 0);
  const std::optional<Range> text = TextAt(call, self, offset, numBytes, false);
  if (!text || text->count == 0) return Value::OfObject(Type::String, 0);
  call.Touch(text->start, text->count);
  const std::vector<uint8_t> bytes = call.ReadBytes(text->start, text->count);
  return Value::OfObject(Type::String, call.BuildHostString(bytes, kUnknownEncoding));
}

void SetStringZKT(CallContext& call, ObjectId self, ObjectId str, int32_t offset) {
  const std::vector<uint8_t> text = call.TextOf(str);
  if (text.empty()) return;
  const std::optional<Range> target =
      TextAt(call, self, offset, static_cast<int64_t>(text.size()), true);
  if (!target) return;
  call.Touch(target->start, target->count);
  for (uint64_t i = 0; i < target->count; ++i) call.Write(target->start + i, text[i]);
}

// Byte offset + 3 holds the first character, offset the fourth.
Value OSTypeZKT(CallContext& call, ObjectId self, int32_t offset) {
  const std::optional<Address> field = FixedWidthField(call, self, offset, 4);
  if (!field) return Value::OfObject(Type::String, 0);
  std::vector<uint8_t> characters;
  for (int i = 3; i >= 0; --i) characters.push_back(call.Read(*field + i));
  const ObjectId code = call.BuildString(characters);
  if (code == 0) return Value::OfObject(Type::String, 0);
  const bool beyondASCII =
      std::any_of(characters.begin(), characters.end(), [](uint8_t c) { return c >= 0x80; });
  call.SetStringEncoding(code, beyondASCII ? kMacRoman : kASCII);
  return Value::OfObject(Type::String, code);
}

void SetOSTypeZKT(CallContext& call, ObjectId self, int32_t offset, ObjectId value) {
  const std::optional<Address> field = FixedWidthField(call, self, offset, 4);
  if (!field) return;
  // Asked for nil too; a String the host cannot convert is used as it is.
  const ObjectId converted = call.ConvertString(value, kMacRoman);
  const std::vector<uint8_t> text = call.TextOf(converted != 0 ? converted : value);
  uint8_t characters[4] = {kSpace, kSpace, kSpace, kSpace};
  for (size_t k = 0; k < text.size() && k < 4; ++k) characters[k] = text[k];
  const uint32_t code = uint32_t{characters[0]} << 24 | uint32_t{characters[1]} << 16 |
                        uint32_t{characters[2]} << 8 | characters[3];
  if (converted != 0) call.UnlockString(converted);
  call.WriteWord(*field, code);
}

Value FSSpecZKT(CallContext& call, ObjectId self, int32_t offset) {
  const std::optional<Address> record = FixedWidthField(call, self, offset, 70);
  if (!record) return Value::OfObject(Type::FolderItem, 0);
  return Value::OfObject(Type::FolderItem, call.FolderItemFromFSSpec(*record));
}

void SetFSSpecZKT(CallContext& call, ObjectId self, int32_t offset, ObjectId value) {
  const std::optional<Address> record = FixedWidthField(call, self, offset, 70);
  if (record) call.FSSpecFromFolderItem(*record, value);
}

}  // namespace zkt_model
