/*
 * Finds the manual section whose heading names a member and returns its prose as plain lines for
 * help to print. Each page is cut into lines, its "# " title and "## " headings mark the sections,
 * and the first section that matches is taken. Its text comes first, then the page's opening, both
 * filtered by the same routine, which drops examples and declarations. Lines are views into the
 * page's text until they are copied into the result.
 */
#include "session/manual_entry.h"

#include <ctype.h>

#include "manual.h"
#include "standin/value.h"

namespace session {

namespace {

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

bool StartsWith(std::string_view line, std::string_view start) { return line.substr(0, start.size()) == start; }

// Whether a heading such as "## MirrorBytesZKT and SwapBytesZKT" names `member`.
bool HeadingNames(std::string_view heading, std::string_view member) {
  // Whole runs of letters and digits are compared, ignoring case, so SwapBytes does not match a
  // heading that names SwapBytesZKT.
  for (size_t at = 0; at < heading.size();) {
    while (at < heading.size() && !isalnum(static_cast<unsigned char>(heading[at]))) ++at;
    size_t end = at;
    while (end < heading.size() && isalnum(static_cast<unsigned char>(heading[end]))) ++end;
    if (end > at && standin::EqualsIgnoringCase(heading.substr(at, end - at), member)) return true;
    at = end;
  }
  return false;
}

// A line of prose without the marks of code and emphasis.
std::string Plain(std::string_view line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`') continue;
    // Both stars of a pair are skipped; a single star is text and stays.
    if (line.substr(i, 2) == "**") {
      ++i;
      continue;
    }
    plain += line[i];
  }
  return plain;
}

// The prose of lines [begin, end): fenced examples and indented
// declarations left out, and one blank line between paragraphs.
void AddProse(const std::vector<std::string_view>& lines, size_t begin, size_t end,
              std::vector<std::string>& prose) {
  bool fenced = false;
  // Where this call's own lines begin. Blank lines before its first prose are dropped even when
  // the caller has already put lines in the vector.
  const size_t first = prose.size();
  for (size_t i = begin; i < end; ++i) {
    const std::string_view line = lines[i];
    if (StartsWith(line, "```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced || StartsWith(line, "    ")) continue;
    if (line.empty() && (prose.size() == first || prose.back().empty())) continue;
    prose.push_back(Plain(line));
  }
  while (!prose.empty() && prose.back().empty()) prose.pop_back();
}

}  // namespace

std::vector<std::string> ManualEntry(std::string_view member) {
  for (const ManualPage& page : ManualPages()) {
    const std::vector<std::string_view> lines = LinesOf(page.text);
    size_t title = 0;
    while (title < lines.size() && !StartsWith(lines[title], "# ")) ++title;
    size_t firstSection = title;
    while (firstSection < lines.size() && !StartsWith(lines[firstSection], "## ")) ++firstSection;
    for (size_t at = firstSection; at < lines.size(); ++at) {
      if (!StartsWith(lines[at], "## ") || !HeadingNames(lines[at], member)) continue;
      // The section ends at the next "## " heading. A "### " line does not match that prefix, so
      // subsections stay part of it.
      size_t end = at + 1;
      while (end < lines.size() && !StartsWith(lines[end], "## ")) ++end;
      std::vector<std::string> entry;
      AddProse(lines, at + 1, end, entry);
      if (title < lines.size()) {
        entry.emplace_back();
        entry.push_back("From " + std::string(lines[title].substr(2)) + " (" + page.path +
                        "), for every member of the page:");
        // The opening lies between the title and the first section, whichever section matched.
        AddProse(lines, title + 1, firstSection, entry);
      }
      return entry;
    }
  }
  return {};
}

}  // namespace session
