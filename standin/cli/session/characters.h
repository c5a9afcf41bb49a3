// UTF-8 characters as the session reads them in a line and shows them in a
// String: which are well formed, and which show nothing where they stand.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace session {

struct Utf8Character {
  char32_t code;
  size_t length;  // in bytes; 0 when the text begins with no well-formed character
};

// The character `text` begins with: shortest form, no surrogate, at most U+10FFFF.
Utf8Character FirstCharacter(std::string_view text);

// Whether a character shows nothing of itself where it is printed, or looks
// like a plain space: a control, another space, a joiner, a mark that only
// steers the text around it, a variation selector, the byte-order mark.
bool IsInvisible(char32_t code);

// "U+FEFF": how a message names a character that cannot be seen.
std::string CodePointName(char32_t code);

}  // namespace session
