// What the services make of what they are given, as plain functions, which
// harnesses call to foresee a service's answer: the FSSpec record of a
// FolderItem and the item made of one, and the text of a converted String.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "standin/object_store.h"

namespace standin {

// The record REALFSSpecFromFolderItem fills in for `item`, and the item
// FolderItemFromFSSpec makes of a record.
std::array<uint8_t, kFSSpecSize> FSSpecRecordOf(const FolderItemSpec& item);
FolderItemSpec FolderItemSpecOf(const uint8_t* record);

// What REALConvertString makes of `text` in encoding `from` for encoding
// `to`: the text unchanged where either encoding is one it does not convert,
// or the same, and nullopt when a character has no place in `to`.
std::optional<std::string> ConvertedText(std::string_view text, uint32_t from, uint32_t to);

}  // namespace standin
