/*
 * Turns numbers, encoding codes and runs of bytes into the text a session shows, and keeps no
 * state between calls. ByteLines cuts bytes into rows and takes its change marks from MarkRow,
 * whose empty answer means an unchanged row. FormatDouble tries longer and longer forms until one
 * reads back as the same value. The encoding functions read one table in opposite directions.
 * QuotedText answers with an empty string when the text cannot be shown; an empty text still gives
 * two quotes, so the two cases stay apart.
 */
#include "session/render.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "session/characters.h"
#include "standin/host.h"

namespace session {

namespace {

struct NamedEncoding {
  const char* name;
  uint32_t code;
};

// EncodingName answers UTF-8 before it reaches this table, so the UTF8 spelling here serves only
// EncodingCode.
constexpr NamedEncoding kEncodings[] = {
    {"MacRoman", standin::encoding::kMacRoman},
    {"ASCII", standin::encoding::kASCII},
    {"UTF8", standin::encoding::kUTF8},
    {"Unknown", standin::encoding::kUnknown},
};

std::string Printed(const char* format, double value) {
  char text[400];
  snprintf(text, sizeof text, format, value);
  return text;
}

// ^^ under each byte of `row` that differs from `before`.
std::string MarkRow(std::span<const uint8_t> row, std::span<const uint8_t> before) {
  // `before` must be at least as long as `row`. Trailing spaces are dropped, so 01 02 03 against
  // 01 FF 03 gives three spaces and ^^, and a row without changes gives an empty string.
  std::string marks;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i != 0) marks += ' ';
    marks += row[i] != before[i] ? "^^" : "  ";
  }
  while (!marks.empty() && marks.back() == ' ') marks.pop_back();
  return marks;
}

}  // namespace

std::string FormatDouble(double value) {
  if (isnan(value)) return "NaN";
  if (isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // NaN and the infinities must be gone by here, since an infinity also equals its own trunc.
  // Below 1e21 the text has at most 24 characters, well inside the buffer of Printed.
  if (value == trunc(value) && fabs(value) < 1e21) return Printed("%.1f", value);
  // %g drops trailing zeros, so 0.1 already comes out as 0.1 at 15 digits. 0.1 + 0.2 fails to read
  // back at 15 and 16 and falls through to 17 digits, which are enough for any Double.
  for (int digits = 15; digits < 17; ++digits) {
    const std::string text = Printed(("%." + std::to_string(digits) + "g").c_str(), value);
    if (strtod(text.c_str(), nullptr) == value) return text;
  }
  return Printed("%.17g", value);
}

std::string EncodingName(uint32_t code) {
  if (code == standin::encoding::kUTF8) return "UTF-8";
  if (code == standin::encoding::kUntagged) return "untagged";
  for (const NamedEncoding& encoding : kEncodings) {
    if (encoding.code == code) return encoding.name;
  }
  char text[32];
  snprintf(text, sizeof text, "encoding &h%X", code);
  return text;
}

// `code` is left as it was when no name matches.
bool EncodingCode(std::string_view name, uint32_t& code) {
  for (const NamedEncoding& encoding : kEncodings) {
    if (standin::EqualsIgnoringCase(name, encoding.name)) {
      code = encoding.code;
      return true;
    }
  }
  return false;
}

std::string QuotedText(std::span<const uint8_t> bytes, bool utf8, const RowLimit& limit) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t rows = (text.size() + kBytesPerRow - 1) / kBytesPerRow;
  // The product is taken only when the rows exceed the limit, so the default limit of SIZE_MAX
  // never overflows it.
  const size_t shown = rows <= limit.rows ? text.size() : limit.rows * kBytesPerRow;
  size_t cut = 0;
  // The loop reads the whole text, past the cut as well: one unreadable character among the bytes
  // left out still makes the answer empty.
  for (size_t at = 0; at < text.size();) {
    const Utf8Character character = FirstCharacter(text.substr(at));
    const bool readable = character.length == 1 || (utf8 && character.length != 0);
    // A length of 0 must return here, or `at` would never advance.
    if (!readable || IsInvisible(character.code)) return "";
    at += character.length;
    // `cut` stops at the last character that ends within the shown rows. With one row, a two-byte
    // character at offsets 15 and 16 ends at 17, so the cut stays at 15 and that character counts
    // among the bytes left out.
    if (at <= shown) cut = at;
  }
  std::string quoted = "\"";
  for (const char c : text.substr(0, cut)) {
    // A quote is written twice, as in a literal.
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  quoted += '"';
  if (cut < text.size()) quoted += " and " + std::to_string(text.size() - cut) + " more bytes";
  return quoted;
}

std::vector<std::string> ByteLines(std::string_view lead, std::span<const uint8_t> bytes,
                                   const std::vector<uint8_t>* before, const RowLimit& limit) {
  std::vector<std::string> lines;
  if (bytes.size() <= kBytesPerRow) {
    lines.push_back(std::string(lead) + " " + standin::Hex(bytes));
    if (before != nullptr)
      lines.push_back(std::string(lead.size() + 1, ' ') + MarkRow(bytes, *before));
    return lines;
  }
  lines.emplace_back(lead);
  // The width of the largest possible offset, so the hex columns line up: 300 bytes give offsets
  // padded to 3 characters.
  const size_t width = std::to_string(bytes.size() - 1).size();
  size_t rowsShown = 0;
  size_t changedRowsLeft = 0;
  for (size_t start = 0; start < bytes.size(); start += kBytesPerRow) {
    const std::span<const uint8_t> row =
        bytes.subspan(start, std::min(kBytesPerRow, bytes.size() - start));
    const std::string marks =
        before != nullptr
            ? MarkRow(row, std::span<const uint8_t>(*before).subspan(start, row.size()))
            : "";
    // Unchanged rows are passed over before the limit is tested, so they use up none of it.
    if (before != nullptr && marks.empty()) continue;
    // Without `before` the rest is a simple subtraction and the loop can end. With it, the loop
    // must go on comparing rows to count those that changed.
    if (rowsShown == limit.rows) {
      if (before == nullptr) {
        lines.push_back("  ... " + std::to_string(bytes.size() - start) + " more bytes" +
                        limit.more);
        break;
      }
      ++changedRowsLeft;
      continue;
    }
    ++rowsShown;
    std::string offset = std::to_string(start);
    offset.resize(width, ' ');
    const std::string head = "  +" + offset + "  ";
    lines.push_back(head + standin::Hex(row));
    if (before != nullptr) lines.push_back(std::string(head.size(), ' ') + marks);
  }
  if (changedRowsLeft != 0) {
    lines.push_back("  ... " + std::to_string(changedRowsLeft) +
                    (changedRowsLeft == 1 ? " more row" : " more rows") + " changed" + limit.more);
  }
  return lines;
}

}  // namespace session
