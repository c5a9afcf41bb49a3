#include "session/characters.h"

#include <stdio.h>

namespace session {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The controls, the spaces other than U+0020, and the characters Unicode
// counts as default-ignorable, which a terminal draws as nothing.
constexpr Range kInvisible[] = {
    {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
    {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// The lead bytes of the characters of two, three and four bytes, the bits
// of the code each keeps, and the smallest code that needs that many bytes
// (a longer form of a smaller one is no character).
struct Form {
  unsigned char firstLead;
  unsigned char lastLead;
  size_t length;
  unsigned char leadBits;
  char32_t least;
};
constexpr Form kForms[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
};

}  // namespace

Utf8Character FirstCharacter(std::string_view text) {
  constexpr Utf8Character kNone{0, 0};
  if (text.empty()) return kNone;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  const Form* form = nullptr;
  for (const Form& candidate : kForms) {
    if (lead >= candidate.firstLead && lead <= candidate.lastLead) form = &candidate;
  }
  if (form == nullptr || text.size() < form->length) return kNone;
  char32_t code = lead & form->leadBits;
  for (size_t i = 1; i < form->length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return kNone;
    code = (code << 6) | (byte & 0x3F);
  }
  if (code < form->least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kNone;
  return {code, form->length};
}

bool IsInvisible(char32_t code) {
  for (const Range& range : kInvisible) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

std::string CodePointName(char32_t code) {
  char name[16];
  snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

}  // namespace session
