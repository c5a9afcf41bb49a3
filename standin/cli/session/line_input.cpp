#include "session/line_input.h"

#include <ctype.h>
#include <errno.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>

#ifdef ZKT_HAVE_LIBEDIT
#include <histedit.h>
#endif

namespace session {

namespace {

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

// The bytes typed at the terminal, read as many as have come (a paste comes
// thousands at a time) and handed out one at a time.
class TypedBytes {
 public:
  // The next byte, waited for; or why there is none.
  Waited Next(char& byte) {
    if (next_ == end_) {
      const Waited waited = WaitForInput();
      if (waited != Waited::Input) return waited;
      const ssize_t got = read(STDIN_FILENO, buffer_, sizeof buffer_);
      if (got <= 0) return Waited::Closed;
      next_ = 0;
      end_ = static_cast<size_t>(got);
    }
    byte = buffer_[next_++];
    return Waited::Input;
  }

  // What was typed ahead of an interrupt goes with the line it dropped.
  void Drop() { next_ = end_ = 0; }

 private:
  char buffer_[4096];
  size_t next_ = 0;
  size_t end_ = 0;
};

Typed Interrupted(TypedBytes& typed) {
  gInterrupted = 0;
  typed.Drop();
  fputs("^C\n", stdout);
  fflush(stdout);
  return {Typed::Kind::Interrupted, ""};
}

// A byte at a time from the terminal, which hands over a line at a time.
Typed ReadPlainly(TypedBytes& typed, const char* prompt) {
  fputs(prompt, stdout);
  fflush(stdout);
  std::string line;
  for (;;) {
    char c = 0;
    const Waited waited = typed.Next(c);
    if (waited == Waited::Interrupted) return Interrupted(typed);
    if (waited == Waited::Closed) break;
    if (c == '\n') return {Typed::Kind::Line, line};
    line += c;
  }
  if (line.empty()) return {Typed::Kind::End, ""};
  return {Typed::Kind::Line, line};
}

#ifdef ZKT_HAVE_LIBEDIT
constexpr int kHistoryLines = 1000;

// Where a word to complete begins: after one of these.
constexpr wchar_t kWordBreaks[] = L" \t\n\"'.,()[]=";

// The words that begin with `typed`, in any case, each once.
std::vector<std::string> WordsBeginning(const std::string& typed,
                                        const std::vector<std::string>& words) {
  std::vector<std::string> matches;
  for (const std::string& word : words) {
    const auto same = [&](const std::string& match) {
      return strcasecmp(match.c_str(), word.c_str()) == 0;
    };
    if (strncasecmp(word.c_str(), typed.c_str(), typed.size()) == 0 &&
        std::none_of(matches.begin(), matches.end(), same)) {
      matches.push_back(word);
    }
  }
  return matches;
}

// The longest beginning every match shares, in any case, spelled as the first.
std::string SharedBeginning(const std::vector<std::string>& matches) {
  size_t length = matches.front().size();
  for (const std::string& match : matches) {
    size_t same = 0;
    while (same < length && same < match.size() &&
           tolower(static_cast<unsigned char>(match[same])) ==
               tolower(static_cast<unsigned char>(matches.front()[same]))) {
      ++same;
    }
    length = same;
  }
  return matches.front().substr(0, length);
}

// The matches in columns under the line being typed, as wide as the terminal.
void ListUnderTheLine(const std::vector<std::string>& matches) {
  size_t widest = 0;
  for (const std::string& match : matches) widest = std::max(widest, match.size());
  winsize terminal{};
  const size_t width = ioctl(STDOUT_FILENO, TIOCGWINSZ, &terminal) == 0 && terminal.ws_col > 0
                           ? terminal.ws_col
                           : 80;
  const size_t perRow = std::max<size_t>(1, width / (widest + 2));
  std::string list = "\n";
  for (size_t i = 0; i < matches.size(); ++i) {
    list += matches[i];
    const bool rowEnds = (i + 1) % perRow == 0 || i + 1 == matches.size();
    list += rowEnds ? std::string("\n") : std::string(widest + 2 - matches[i].size(), ' ');
  }
  fputs(list.c_str(), stdout);
}

// The thread's locale for as long as it lives: the editor's wide characters
// are UTF-8's, as the session reads its lines, whatever the program's locale.
class InLocale {
 public:
  explicit InLocale(locale_t locale) : previous_(locale != nullptr ? uselocale(locale) : nullptr) {}
  ~InLocale() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  locale_t previous_;
};

// libedit's own interface. (Its readline interface keeps rl_line_buffer
// pointing at a copy of the line that it moves as the line grows, and
// writes the line's end through the old pointer: a pasted line of a few
// kilobytes corrupted the heap.)
class Editor {
 public:
  // Null when libedit cannot take the terminal.
  static std::unique_ptr<Editor> Open(TypedBytes& typed,
                                      std::function<std::vector<std::string>()> words) {
    std::unique_ptr<Editor> editor(new Editor(typed, std::move(words)));
    if (editor->editor_ == nullptr) return nullptr;
    return editor;
  }

  ~Editor() {
    const InLocale utf8(utf8_);
    if (!historyPath_.empty()) history(history_, &event_, H_SAVE, historyPath_.c_str());
    if (history_ != nullptr) history_end(history_);
    if (editor_ != nullptr) el_end(editor_);
    if (utf8_ != nullptr) freelocale(utf8_);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  Typed Read(const char* prompt) {
    prompt_ = prompt;
    const InLocale utf8(utf8_);
    int count = 0;
    const char* line = el_gets(editor_, &count);
    if (gInterrupted) return Interrupted(typed_);
    if (line == nullptr || count <= 0) return {Typed::Kind::End, ""};
    // The editor ends the line with its newline, and the text at a NUL.
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) history(history_, &event_, H_ENTER, text.c_str());
    return {Typed::Kind::Line, text};
  }

 private:
  Editor(TypedBytes& typed, std::function<std::vector<std::string>()> words)
      : typed_(typed),
        words_(std::move(words)),
        utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    const InLocale utf8(utf8_);
    editor_ = el_init("zkt-host", stdin, stdout, stderr);
    if (editor_ == nullptr) return;
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_PROMPT, &Editor::Prompt);
    el_set(editor_, EL_EDITOR, "emacs");
    // The session takes the interrupt itself; the editor's handlers would
    // pass it on to the whole process group.
    el_set(editor_, EL_SIGNAL, 0);
    el_set(editor_, EL_GETCFN, &Editor::ReadCharacter);
    // Given as wide text, the name and its help are kept as they are; the
    // editor would copy narrow text, and never free the copies.
    el_wset(editor_, EL_ADDFN, L"zkt-complete", L"complete a word of the session",
            &Editor::Complete);
    el_set(editor_, EL_BIND, "^I", "zkt-complete", nullptr);
    el_set(editor_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    history_ = history_init();
    if (history_ != nullptr) {
      history(history_, &event_, H_SETSIZE, kHistoryLines);
      el_set(editor_, EL_HIST, history, history_);
      if (const char* home = getenv("HOME")) {
        historyPath_ = std::string(home) + "/.zkt-host_history";
        history(history_, &event_, H_LOAD, historyPath_.c_str());
      }
    }
    el_source(editor_, nullptr);  // the user's ~/.editrc
  }

  static Editor& Of(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return *static_cast<Editor*>(self);
  }

  static char* Prompt(EditLine* editor) { return Of(editor).prompt_.data(); }

  // The editor's next character: 1 with it, 0 at the end of the input, -1
  // when an interrupt ends the wait. A byte that begins or continues no
  // UTF-8 character is dropped, as the editor's own reader does.
  static int ReadCharacter(EditLine* editor, wchar_t* character) {
    TypedBytes& typed = Of(editor).typed_;
    mbstate_t state{};
    for (;;) {
      char byte = 0;
      const Waited waited = typed.Next(byte);
      if (waited == Waited::Interrupted) {
        errno = EINTR;
        return -1;
      }
      if (waited == Waited::Closed) return 0;
      const size_t length = mbrtowc(character, &byte, 1, &state);
      if (length == static_cast<size_t>(-2)) continue;  // more bytes of the character to come
      if (length == static_cast<size_t>(-1)) {
        state = mbstate_t{};
        continue;
      }
      return 1;
    }
  }

  static unsigned char Complete(EditLine* editor, int) { return Of(editor).CompleteWord(); }

  // Tab: the one word that begins with what was typed, or as much as the
  // words that do share; when they share no more, a list of them.
  unsigned char CompleteWord() {
    const LineInfoW* line = el_wline(editor_);
    const wchar_t* start = line->cursor;
    while (start > line->buffer && wcschr(kWordBreaks, start[-1]) == nullptr) --start;
    std::string typed;
    for (const wchar_t* c = start; c < line->cursor; ++c) {
      if (*c >= 0x80) return CC_ERROR;  // the session's words are ASCII
      typed += static_cast<char>(*c);
    }
    const std::vector<std::string> matches = WordsBeginning(typed, words_());
    if (matches.empty()) return CC_ERROR;
    const std::string shared = SharedBeginning(matches);
    if (matches.size() == 1 || shared.size() > typed.size()) {
      el_deletestr(editor_, static_cast<int>(typed.size()));
      el_insertstr(editor_, shared.c_str());
      return CC_REFRESH;
    }
    ListUnderTheLine(matches);
    return CC_REDISPLAY;
  }

  TypedBytes& typed_;
  std::function<std::vector<std::string>()> words_;
  locale_t utf8_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
  HistEvent event_{};
  std::string prompt_;
  std::string historyPath_;
};
#endif

}  // namespace

class LineInput::Terminal {
 public:
  explicit Terminal(std::function<std::vector<std::string>()> words) {
#ifdef ZKT_HAVE_LIBEDIT
    editor_ = Editor::Open(typed_, std::move(words));
#else
    (void)words;
#endif
  }

  Typed Read(const char* prompt) {
#ifdef ZKT_HAVE_LIBEDIT
    if (editor_ != nullptr) return editor_->Read(prompt);
#endif
    return ReadPlainly(typed_, prompt);
  }

 private:
  TypedBytes typed_;
#ifdef ZKT_HAVE_LIBEDIT
  std::unique_ptr<Editor> editor_;
#endif
};

LineInput::LineInput(std::function<std::vector<std::string>()> words)
    : interactive_(isatty(STDIN_FILENO) != 0) {
  if (!interactive_) return;
  // No SA_RESTART: the interrupt ends the wait for input.
  struct sigaction interrupt {};
  interrupt.sa_handler = NoteInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, &previousInterrupt_);
  terminal_ = std::make_unique<Terminal>(std::move(words));
}

LineInput::~LineInput() {
  terminal_.reset();
  if (interactive_) sigaction(SIGINT, &previousInterrupt_, nullptr);
}

Typed LineInput::Read(const char* prompt) {
  if (terminal_ == nullptr) return {Typed::Kind::End, ""};
  const InterruptBlocked blocked;
  gInterrupted = 0;
  return terminal_->Read(prompt);
}

}  // namespace session
