#include "session/line_input.h"

#include <errno.h>
#include <poll.h>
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

// Set by an interrupt, which only interrupts the wait for input: the line
// being read is dropped. A call's trial child takes its own interrupt.
volatile sig_atomic_t gInterrupted = 0;

void NoteInterrupt(int) { gInterrupted = 1; }

enum class Waited { Input, Interrupted, Closed };

// Waits until standard input has something to read. Reading runs with the
// interrupt blocked and lets it in only while it waits here, so that none
// is missed between a look at the flag and the wait.
Waited WaitForInput() {
  sigset_t waiting;
  sigprocmask(SIG_SETMASK, nullptr, &waiting);
  sigdelset(&waiting, SIGINT);
  for (;;) {
    if (gInterrupted) return Waited::Interrupted;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, &waiting);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (input.revents & POLLIN) == 0) return Waited::Closed;
    return Waited::Input;
  }
}

// The interrupt blocked for as long as it lives.
class InterruptBlocked {
 public:
  InterruptBlocked() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &previous_);
  }
  ~InterruptBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptBlocked(const InterruptBlocked&) = delete;
  InterruptBlocked& operator=(const InterruptBlocked&) = delete;

 private:
  sigset_t previous_;
};

Typed Interrupted() {
  gInterrupted = 0;
  fputs("^C\n", stdout);
  fflush(stdout);
  return {Typed::Kind::Interrupted, ""};
}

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

// What the line editor handed over: a line, or nothing at the end of the input.
bool gLineDone = false;
bool gInputEnded = false;
std::string gLine;

void TakeLine(char* line) {
  gLineDone = true;
  gInputEnded = line == nullptr;
  if (line == nullptr) return;
  gLine = line;
  free(line);
  if (!gLine.empty()) add_history(gLine.c_str());
}

// The editor is fed a character at a time as input arrives, so that an
// interrupt stops the wait here rather than inside the editor, which would
// take it as the end of the input or pass it over.
Typed ReadEdited(const char* prompt) {
  gLineDone = false;
  rl_callback_handler_install(prompt, TakeLine);
  Waited waited;
  while ((waited = WaitForInput()) == Waited::Input) {
    rl_callback_read_char();
    if (gLineDone) break;
  }
  rl_callback_handler_remove();
  if (waited == Waited::Interrupted) return Interrupted();
  if (!gLineDone || gInputEnded) return {Typed::Kind::End, ""};
  return {Typed::Kind::Line, gLine};
}
#endif

// A byte at a time from the terminal, which hands over a line at a time.
Typed ReadPlainly(const char* prompt) {
  fputs(prompt, stdout);
  fflush(stdout);
  std::string line;
  for (;;) {
    const Waited waited = WaitForInput();
    if (waited == Waited::Interrupted) return Interrupted();
    char c;
    if (waited == Waited::Closed || read(STDIN_FILENO, &c, 1) != 1) break;
    if (c == '\n') return {Typed::Kind::Line, line};
    line += c;
  }
  if (line.empty()) return {Typed::Kind::End, ""};
  return {Typed::Kind::Line, line};
}

}  // namespace

LineInput::LineInput(std::function<std::vector<std::string>()> words)
    : interactive_(isatty(STDIN_FILENO) != 0) {
  gWords = std::move(words);
  if (!interactive_) return;
  // No SA_RESTART: the interrupt ends the wait for input.
  struct sigaction interrupt {};
  interrupt.sa_handler = NoteInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, &previousInterrupt_);
#ifdef ZKT_HAVE_LIBEDIT
  editing_ = true;
  rl_readline_name = "zkt-host";
  // The editor's own handlers would pass the interrupt on to the whole process group.
  rl_catch_signals = 0;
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
  if (interactive_) sigaction(SIGINT, &previousInterrupt_, nullptr);
}

Typed LineInput::Read(const char* prompt) {
  const InterruptBlocked blocked;
  gInterrupted = 0;
#ifdef ZKT_HAVE_LIBEDIT
  if (editing_) return ReadEdited(prompt);
#endif
  return ReadPlainly(prompt);
}

}  // namespace session
