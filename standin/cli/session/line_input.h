// The lines of an interactive session: with line editing, a history kept
// across sessions and completion of the session's words when the input is
// a terminal and the build has libedit; read plainly otherwise. At a
// terminal, Ctrl-C drops the line being typed and Ctrl-D on an empty line
// ends the input.
#pragma once

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace session {

struct Typed {
  enum class Kind { Line, Interrupted, End };
  Kind kind;
  std::string line;  // without its end
};

class LineInput {
 public:
  // `words` gives what a Tab may complete, asked afresh each time.
  explicit LineInput(std::function<std::vector<std::string>()> words);
  ~LineInput();  // keeps the history, and gives an interrupt its default action again
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Whether lines are typed at a terminal, where prompts are shown.
  bool IsInteractive() const { return interactive_; }
  // The next line typed at the terminal; Interrupted when Ctrl-C dropped
  // it, End at the end of the input and at once when it is no terminal.
  Typed Read(const char* prompt);

 private:
  class Terminal;  // the bytes typed, and the line editor when there is one

  bool interactive_;
  std::unique_ptr<Terminal> terminal_;
  struct sigaction previousInterrupt_ {};
};

}  // namespace session
