// How a session writes values: numbers, encodings and bytes in hex, with
// the bytes a call changed marked underneath.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// Bytes in one row; longer runs are shown in rows under their label.
constexpr size_t kBytesPerRow = 16;

// The Double as the host language would read it back: integral values in
// full with ".0" (2^64 as 18446744073709551616.0), others in as few digits as
// give the same Double, and NaN, Infinity, -Infinity.
std::string FormatDouble(double value);

// "MacRoman", "ASCII", "UTF-8", "Unknown", "untagged" or "encoding &h…".
std::string EncodingName(uint32_t code);
// The encoding code a name stands for, in any case; false for no such name.
bool EncodingCode(std::string_view name, uint32_t& code);

// How many rows of bytes a value shows, and what the line that counts the
// rest says after the count: how to see them all.
struct RowLimit {
  size_t rows = SIZE_MAX;
  std::string more;
};
// The rows a long value shows unless every byte is asked for.
constexpr size_t kRowsShown = 16;

// The text of a String, "text", as a literal writes it (a quote twice), when
// every character can be read: printable ASCII in any String, and any
// visible character in a UTF-8 one; empty otherwise. Text longer than the
// bytes in `limit.rows` rows is cut where they end, between characters, and
// the quote is followed by a count of the bytes it leaves out.
std::string QuotedText(std::span<const uint8_t> bytes, bool utf8, const RowLimit& limit = {});

// `lead` followed by the bytes: on the same line when they fit one row, else
// in rows of kBytesPerRow under it, each with its offset. Given `before`, the
// bytes as they were, a line of ^^ under each row marks the bytes that
// changed, and only rows that changed are shown. Past `limit.rows` rows, one
// line counts the bytes (or the changed rows) left out.
std::vector<std::string> ByteLines(std::string_view lead, std::span<const uint8_t> bytes,
                                   const std::vector<uint8_t>* before = nullptr,
                                   const RowLimit& limit = {});

}  // namespace session
