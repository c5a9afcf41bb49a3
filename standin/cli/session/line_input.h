// The lines of an interactive session: with line editing, a history kept
// across sessions and completion of the session's words when the input is
// a terminal and the build has libedit; read plainly otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace session {

class LineInput {
 public:
  // `words` gives what a Tab may complete, asked afresh each time.
  explicit LineInput(std::function<std::vector<std::string>()> words);
  ~LineInput();  // keeps the history
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Whether lines are typed at a terminal, where prompts are shown.
  bool IsInteractive() const { return interactive_; }
  // The next line, without its end; nothing at the end of the input.
  std::optional<std::string> Read(const char* prompt);

 private:
  bool interactive_;
  bool editing_ = false;
  std::string historyPath_;
};

}  // namespace session
