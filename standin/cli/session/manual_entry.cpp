#include "session/manual_entry.h"

#include <ctype.h>

#include <algorithm>

#include "manual.h"
#include "standin/value.h"

namespace session {

namespace {

// The width help's prose is wrapped to, that of the manual's own lines.
constexpr size_t kWidth = 78;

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

bool StartsWith(std::string_view line, std::string_view start) {
  return line.substr(0, start.size()) == start;
}

size_t LeadingSpaces(std::string_view line) {
  size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == ' ') ++spaces;
  return spaces;
}

bool IsBlank(std::string_view line) { return LeadingSpaces(line) == line.size(); }

// How many decimal digits `text` begins with.
size_t LeadingDigits(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  return digits;
}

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

// --- Inline marks

// The words of a run of prose, its marks made plain: a code span keeps its
// text in quotes, as one word even where it holds spaces, so that "of `size`
// zero bytes" still reads as code; a link is its text followed by its target
// in parentheses, a page of the manual named by its path; emphasis is
// dropped.
class PlainWords {
 public:
  PlainWords(std::string_view text, std::string_view pageDirectory) : directory_(pageDirectory) {
    for (size_t at = 0; at < text.size();) at = Read(text, at);
    EndWord();
  }
  std::vector<std::string> Words() && { return std::move(words_); }

 private:
  // Reads the mark or character at `at`; where the rest begins.
  size_t Read(std::string_view text, size_t at) {
    const char c = text[at];
    if (c == '`') {
      const size_t close = text.find('`', at + 1);
      if (close != std::string_view::npos) {
        word_ += "'" + std::string(text.substr(at + 1, close - at - 1)) + "'";
        return close + 1;
      }
    }
    if (text.substr(at, 2) == "**") return at + 2;
    if (c == '[') {
      const size_t middle = text.find(']', at);
      const size_t close = middle == std::string_view::npos ? middle : text.find(')', middle);
      if (close != std::string_view::npos && text.substr(middle, 2) == "](") {
        linkTargets_.push_back(Target(text.substr(middle + 2, close - middle - 2)));
        return at + 1;
      }
    }
    if (c == ']' && !linkTargets_.empty() && text.substr(at, 2) == "](") {
      EndWord();
      word_ = "(" + linkTargets_.back() + ")";
      linkTargets_.pop_back();
      return text.find(')', at) + 1;
    }
    if (c == ' ' || c == '\t') {
      EndWord();
    } else {
      word_ += c;
    }
    return at + 1;
  }

  // A link to another page of the manual, by the path help names pages by.
  std::string Target(std::string_view target) const {
    const bool isPage = target.find(':') == std::string_view::npos && !StartsWith(target, "#");
    return isPage ? std::string(directory_) + std::string(target.substr(0, target.find('#')))
                  : std::string(target);
  }

  void EndWord() {
    if (!word_.empty()) words_.push_back(std::move(word_));
    word_.clear();
  }

  std::string_view directory_;
  std::vector<std::string> linkTargets_;
  std::vector<std::string> words_;
  std::string word_;
};

std::vector<std::string> WordsOf(std::string_view text, std::string_view pageDirectory) {
  return PlainWords(text, pageDirectory).Words();
}

// The words of `text`, one space apart.
std::string Plain(std::string_view text, std::string_view pageDirectory) {
  std::string plain;
  for (const std::string& word : WordsOf(text, pageDirectory))
    plain += (plain.empty() ? "" : " ") + word;
  return plain;
}

// A word that, first on a line, would read as the marker of a list item.
bool LooksLikeListMarker(std::string_view word) {
  if (word == "-" || word == "*" || word == "+") return true;
  const size_t digits = LeadingDigits(word);
  return digits > 0 && digits + 1 == word.size() && (word.back() == '.' || word.back() == ')');
}

// `words` filled into lines of at most kWidth characters where they allow:
// the first after `lead`, the rest indented to its width. A word that would
// read as a list marker at the start of a line stays with the word before it.
void Fill(const std::string& lead, const std::vector<std::string>& words,
          std::vector<std::string>& lines) {
  const std::string indent(lead.size(), ' ');
  std::string line = lead;
  bool lineHasWords = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string unit = words[i];
    while (i + 1 < words.size() && LooksLikeListMarker(words[i + 1])) unit += " " + words[++i];
    if (lineHasWords && line.size() + 1 + unit.size() > kWidth) {
      lines.push_back(line);
      line = indent;
      lineHasWords = false;
    }
    line += (lineHasWords ? " " : "") + unit;
    lineHasWords = true;
  }
  lines.push_back(line);
}

// --- Blocks

// The marker a list item's first line begins with ("- ", "12. "), or empty.
std::string_view ListMarker(std::string_view line) {
  if (StartsWith(line, "- ") || StartsWith(line, "* ")) return line.substr(0, 2);
  const size_t digits = LeadingDigits(line);
  if (digits > 0 && line.substr(digits, 2) == ". ") return line.substr(0, digits + 2);
  return {};
}

std::vector<std::string> Cells(std::string_view row) {
  std::vector<std::string> cells;
  if (StartsWith(row, "|")) row.remove_prefix(1);
  if (!row.empty() && row.back() == '|') row.remove_suffix(1);
  for (size_t at = 0; at <= row.size();) {
    size_t end = row.find('|', at);
    if (end == std::string_view::npos) end = row.size();
    std::string_view cell = row.substr(at, end - at);
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    cells.emplace_back(cell);
    at = end + 1;
  }
  return cells;
}

// The row under a table's header: dashes and colons alone in each cell.
bool IsDelimiterRow(std::string_view row) {
  return row.find_first_not_of("|-: ") == std::string_view::npos &&
         row.find('-') != std::string_view::npos;
}

// A table's rows in aligned columns, two spaces apart; the last column is
// filled under its own start.
void AddTable(const std::vector<std::string_view>& rows, std::string_view pageDirectory,
              std::vector<std::string>& prose) {
  // The cells before the last made plain, and the words of the last.
  struct Row {
    std::vector<std::string> cells;
    std::vector<std::string> lastWords;
  };
  std::vector<Row> table;
  for (const std::string_view row : rows) {
    if (IsDelimiterRow(row)) continue;
    const std::vector<std::string> cells = Cells(row);
    Row plain;
    for (size_t column = 0; column + 1 < cells.size(); ++column)
      plain.cells.push_back(Plain(cells[column], pageDirectory));
    if (!cells.empty()) plain.lastWords = WordsOf(cells.back(), pageDirectory);
    table.push_back(std::move(plain));
  }
  std::vector<size_t> widths;
  for (const Row& row : table) {
    for (size_t column = 0; column < row.cells.size(); ++column) {
      if (widths.size() <= column) widths.push_back(0);
      widths[column] = std::max(widths[column], row.cells[column].size());
    }
  }
  for (const Row& row : table) {
    std::string lead;
    for (size_t column = 0; column < row.cells.size(); ++column) {
      lead += row.cells[column] + std::string(widths[column] - row.cells[column].size() + 2, ' ');
    }
    Fill(lead, row.lastWords, prose);
  }
}

// The prose of lines [begin, end) as plain text: paragraphs and list items
// filled, tables aligned, fenced examples and indented declarations left
// out, and one blank line between paragraphs.
void AddProse(const std::vector<std::string_view>& lines, size_t begin, size_t end,
              std::string_view pageDirectory, std::vector<std::string>& prose) {
  const size_t first = prose.size();
  const auto addBlank = [&] {
    if (prose.size() > first && !prose.back().empty()) prose.emplace_back();
  };
  for (size_t i = begin; i < end;) {
    const std::string_view line = lines[i];
    if (IsBlank(line)) {
      addBlank();
      ++i;
    } else if (StartsWith(line, "```")) {
      do ++i;
      while (i < end && !StartsWith(lines[i], "```"));
      ++i;
    } else if (LeadingSpaces(line) >= 4) {  // a declaration, which help shows from the records
      ++i;
    } else if (StartsWith(line, "|")) {
      std::vector<std::string_view> rows;
      for (; i < end && StartsWith(lines[i], "|"); ++i) rows.push_back(lines[i]);
      AddTable(rows, pageDirectory, prose);
    } else {
      // A paragraph or a list item: its lines up to a blank one, a fence, a
      // table or the next item.
      const std::string_view marker = ListMarker(line);
      std::string text(line.substr(marker.size()));
      for (++i; i < end && !IsBlank(lines[i]) && !StartsWith(lines[i], "```") &&
                !StartsWith(lines[i], "|") && ListMarker(lines[i]).empty();
           ++i) {
        text += " " + std::string(lines[i].substr(LeadingSpaces(lines[i])));
      }
      Fill(std::string(marker), WordsOf(text, pageDirectory), prose);
    }
  }
  while (prose.size() > first && prose.back().empty()) prose.pop_back();
}

}  // namespace

std::vector<std::string> ManualEntry(std::string_view member) {
  for (const ManualPage& page : ManualPages()) {
    const std::string_view path = page.path;
    const std::string_view directory = path.substr(0, path.rfind('/') + 1);
    const std::vector<std::string_view> lines = LinesOf(page.text);
    size_t title = 0;
    while (title < lines.size() && !StartsWith(lines[title], "# ")) ++title;
    size_t firstSection = title;
    while (firstSection < lines.size() && !StartsWith(lines[firstSection], "## ")) ++firstSection;
    for (size_t at = firstSection; at < lines.size(); ++at) {
      if (!StartsWith(lines[at], "## ") || !HeadingNames(lines[at], member)) continue;
      size_t end = at + 1;
      while (end < lines.size() && !StartsWith(lines[end], "## ")) ++end;
      std::vector<std::string> entry;
      // A section on several members speaks of them all ("the two names of
      // one transform"), so its heading says which.
      const std::string heading = Plain(lines[at].substr(3), directory);
      if (!standin::EqualsIgnoringCase(heading, member))
        entry.push_back("The manual's entry for " + heading + ":");
      AddProse(lines, at + 1, end, directory, entry);
      if (title < lines.size()) {
        entry.emplace_back();
        entry.push_back("From " + Plain(lines[title].substr(2), directory) + " (" + page.path +
                        "), for every member of the page:");
        AddProse(lines, title + 1, firstSection, directory, entry);
      }
      return entry;
    }
  }
  return {};
}

}  // namespace session
