// The session language, one statement a line, read like the host language's
// own calls: `b = [01 02 03]`, `b.MirrorBytesZKT(0, 3)`, `b.ULongZKT(0) = 5`.
// This file turns a line into a statement; session.cpp runs it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// A line that is not a statement. The message says what was expected and
// the column (from 1) where it was not found.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(size_t column, const std::string& what)
      : std::runtime_error("column " + std::to_string(column) + ": " + what) {}
};

struct Expression;
using ExpressionPtr = std::unique_ptr<Expression>;

struct Expression {
  enum class Kind {
    Integer,  // 5, -5, &hFF, &b101
    Double,   // 1.5, 1e30, NaN, Infinity, and decimal literals beyond the Integer range
    Boolean,  // True, False
    Nil,
    Text,    // "text": the literal's bytes, as typed
    Bytes,   // [01 02 "AB" 2E*16]: the bytes of a sized block
    Name,    // a bound value; with parentheses, a global method or a session builtin
    Member,  // target.name, with arguments when it has parentheses
    New,     // New name, with arguments when it has parentheses
    Negate,  // -target
  };

  Kind kind;
  std::string source;  // the expression as typed, for labels and messages
  int32_t integer = 0;
  double number = 0.0;
  bool boolean = false;
  std::string text;            // Text
  std::vector<uint8_t> bytes;  // Bytes
  std::string name;            // Name, Member, New
  ExpressionPtr target;        // Member: the object; Negate: the operand
  bool hasParentheses = false;
  std::vector<ExpressionPtr> arguments;
};

struct Statement {
  enum class Kind {
    Empty,     // a blank line or a comment
    Evaluate,  // an expression, whose value is shown
    Bind,      // name = expression
    Assign,    // member = expression, which calls the member's setter
    Show,      // show [name [all]]
    Help,      // help [name]
    Host,      // host [version V|none] [missing NAME...|none]
    Quit,      // quit, exit
  };

  Kind kind = Kind::Empty;
  std::string name;                // Bind: the name
  ExpressionPtr target;            // Evaluate: the expression; Assign: the member
  ExpressionPtr value;             // Bind, Assign
  std::vector<std::string> words;  // Show, Help, Host: the words after the command
};

// A word that begins a line and takes plain words after it, with its usage
// and meaning as help shows them.
struct Command {
  std::string_view name;
  Statement::Kind kind;
  size_t mostWords;        // how many words may follow it
  std::string_view takes;  // what may follow it, for the message when more do
  std::string_view usage;
  std::string_view meaning;
};
std::span<const Command> Commands();

// Throws SyntaxError.
Statement Parse(std::string_view line);

// Words that name no value: the language's own and the session's commands.
bool IsReservedWord(std::string_view word);

}  // namespace session
