#include "session/line_input.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef ZKT_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace session {

namespace {

constexpr int kHistoryLines = 1000;

std::function<std::vector<std::string>()> gWords;

#ifdef ZKT_HAVE_LIBEDIT
// The words that begin with what was typed, one a call, as readline asks.
char* NextCompletion(const char* typed, int state) {
  static std::vector<std::string> candidates;
  static size_t next;
  if (state == 0) {
    candidates = gWords();
    next = 0;
  }
  const size_t length = strlen(typed);
  while (next < candidates.size()) {
    const std::string& word = candidates[next++];
    if (strncasecmp(word.c_str(), typed, length) == 0) return strdup(word.c_str());
  }
  return nullptr;
}

char** Complete(const char* typed, int, int) {
  rl_attempted_completion_over = 1;  // no file names
  rl_completion_append_character = '\0';  // "b.LeftZKT" is followed by "(", not a space
  return rl_completion_matches(typed, NextCompletion);
}
#endif

std::optional<std::string> ReadPlainly(const char* prompt) {
  if (prompt != nullptr) {
    fputs(prompt, stdout);
    fflush(stdout);
  }
  std::string line;
  for (int c; (c = getchar()) != EOF;) {
    if (c == '\n') return line;
    line += static_cast<char>(c);
  }
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

LineInput::LineInput(std::function<std::vector<std::string>()> words)
    : interactive_(isatty(STDIN_FILENO) != 0) {
  gWords = std::move(words);
#ifdef ZKT_HAVE_LIBEDIT
  if (!interactive_) return;
  editing_ = true;
  rl_readline_name = "zkt-host";
  rl_attempted_completion_function = Complete;
  // A member name after "b." completes on its own.
  rl_basic_word_break_characters = " \t\n\"'.,()[]=";
  using_history();
  stifle_history(kHistoryLines);
  if (const char* home = getenv("HOME")) {
    historyPath_ = std::string(home) + "/.zkt-host_history";
    read_history(historyPath_.c_str());
  }
#endif
}

LineInput::~LineInput() {
#ifdef ZKT_HAVE_LIBEDIT
  if (editing_ && !historyPath_.empty()) write_history(historyPath_.c_str());
#endif
}

std::optional<std::string> LineInput::Read(const char* prompt) {
#ifdef ZKT_HAVE_LIBEDIT
  if (editing_) {
    char* typed = readline(prompt);
    if (typed == nullptr) return std::nullopt;
    std::string line = typed;
    free(typed);
    if (!line.empty()) add_history(line.c_str());
    return line;
  }
#endif
  return ReadPlainly(interactive_ ? prompt : nullptr);
}

}  // namespace session
