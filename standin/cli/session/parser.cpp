#include "session/parser.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <limits>

#include "session/characters.h"
#include "standin/value.h"

namespace session {

namespace {

using standin::EqualsIgnoringCase;

// No count of words exceeds this, so the check in ParseCommand cannot fail for such a command and
// its "takes" text can stay empty.
constexpr size_t kAnyCount = SIZE_MAX;

constexpr Command kCommands[] = {
    {"show", Statement::Kind::Show, 2, "a name, and all after it, at most", "show [name [all]]",
     "every bound value, or one; all shows every byte of a long one"},
    {"help", Statement::Kind::Help, 1, "one name at most", "help [name]",
     "the members with their declarations, or one member's entry in the manual, or one of the "
     "session's words"},
    {"host", Statement::Kind::Host, kAnyCount, "",
     "host [version V | none] [missing NAME ... | none]",
     "the host's version and the services it lacks; given either, a fresh host with those, the "
     "plugin loaded again and the values rebuilt"},
    {"quit", Statement::Kind::Quit, 0, "nothing after it", "quit",
     "ends the session, as Ctrl-D and the end of the input do"},
    {"exit", Statement::Kind::Quit, 0, "nothing after it", "exit", "the same as quit"},
};
// These are the words that ParseWord gives a meaning of their own. ParseWord tests for them
// separately, so a new one has to be added in both places.
constexpr std::string_view kLiteralWords[] = {"True", "False", "Nil", "New", "NaN", "Infinity"};

// The casts here and below matter: the ctype functions are undefined for negative values, which a
// plain char can have for bytes from &h80 up.
bool IsNameStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNamePart(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// How deep expressions may nest: parentheses, arguments, negations and the
// links of a member chain. Each level costs the parser and the evaluator a
// stack frame; no line a person types comes near this.
constexpr size_t kDeepestNesting = 200;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view line) : line_(WithoutComment(WithoutByteOrderMark(line))) {}

  Statement ParseStatement() {
    Statement statement;
    SkipSpaces();
    if (AtEnd()) return statement;
    if (const size_t start = at_; IsNameStart(Peek())) {
      const std::string word = ReadName();
      // Commands are tested before expressions, so "show = 5" is a show with the words "=" and
      // "5", not a binding. Any other word is given back by resetting the cursor and read again as
      // part of an expression.
      if (IsCommand(word)) return ParseCommand(word);
      at_ = start;
    }

    ExpressionPtr expression = ParseExpression();
    SkipSpaces();
    if (AtEnd()) {
      statement.kind = Statement::Kind::Evaluate;
      statement.target = std::move(expression);
      return statement;
    }
    if (Peek() != '=') Fail("expected the end of the line or \"=\"");
    ++at_;
    // Parentheses leave no node, so "(b) = 1" binds b, while "f() = 1" is refused because a call
    // is not a name.
    if (expression->kind == Expression::Kind::Name && !expression->hasParentheses) {
      statement.kind = Statement::Kind::Bind;
      statement.name = expression->name;
    } else if (expression->kind == Expression::Kind::Member) {
      statement.kind = Statement::Kind::Assign;
      statement.target = std::move(expression);
    } else {
      FailAt(0, "only a name or a member such as b.ULongZKT(0) can stand before \"=\"");
    }
    statement.value = ParseExpression();
    SkipSpaces();
    if (!AtEnd()) Fail("expected the end of the line");
    return statement;
  }

 private:
  // A file saved as UTF-8 may begin with the byte-order mark, U+FEFF, which
  // is no part of its first line.
  static std::string_view WithoutByteOrderMark(std::string_view line) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    return line.substr(0, kByteOrderMark.size()) == kByteOrderMark
               ? line.substr(kByteOrderMark.size())
               : line;
  }

  // A comment runs from ' or // to the end of the line, outside quotes.
  static std::string_view WithoutComment(std::string_view line) {
    // A doubled quote inside a text flips this twice and leaves it as it was, so the apostrophe in
    // "a""b'c" is not taken for a comment. After an unclosed quote the rest of the line is kept,
    // and ReadQuoted reports it.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (quoted) continue;
      if (line[i] == '\'' || line.substr(i, 2) == "//") return line.substr(0, i);
    }
    return line;
  }

  static const Command* CommandNamed(std::string_view word) {
    for (const Command& command : kCommands) {
      if (EqualsIgnoringCase(word, command.name)) return &command;
    }
    return nullptr;
  }
  static bool IsCommand(std::string_view word) { return CommandNamed(word) != nullptr; }

  Statement ParseCommand(const std::string& word) {
    const Command& command = *CommandNamed(word);
    Statement statement;
    statement.kind = command.kind;
    for (SkipSpaces(); !AtEnd(); SkipSpaces()) {
      const size_t start = at_;
      while (!AtEnd() && !isspace(static_cast<unsigned char>(Peek()))) ++at_;
      statement.words.emplace_back(line_.substr(start, at_ - start));
    }
    if (statement.words.size() > command.mostWords)
      FailAt(0, word + " takes " + std::string(command.takes));
    return statement;
  }

  // One level of nesting for as long as it lives.
  class Nested {
   public:
    // If Enter throws, the object was never constructed and its destructor does not run, so a
    // level that was refused is not subtracted either.
    explicit Nested(Parser& parser) : parser_(parser) { parser_.Enter(); }
    ~Nested() { --parser_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  void Enter() {
    if (depth_ == kDeepestNesting) {
      Fail("expressions nest " + std::to_string(kDeepestNesting) + " deep at most");
    }
    ++depth_;
  }

  // A leading minus applies to the whole chain after it: "-b.x" negates b.x. Otherwise a primary
  // is read and then any ".name" links.
  ExpressionPtr ParseExpression() {
    const Nested level(*this);
    SkipSpaces();
    const size_t start = at_;
    if (!AtEnd() && Peek() == '-') {
      ++at_;
      SkipSpaces();
      // The minus becomes part of a number literal here, which lets -2147483648 be an Integer:
      // without its sign that number is out of range and would be a Double.
      if (!AtEnd() && (IsDigit(Peek()) || Peek() == '.' || Peek() == '&')) {
        return Finish(ParseNumber(true), start);
      }
      auto negate = Make(Expression::Kind::Negate);
      negate->target = ParseExpression();
      return Finish(std::move(negate), start);
    }
    ExpressionPtr expression = ParsePrimary();
    // For a parenthesised primary this replaces the inner source with one that includes the
    // parentheses.
    Finish(expression.get(), start);
    // Each link of a chain holds the one before it as its target.
    const size_t depthBefore = depth_;
    for (SkipSpaces(); !AtEnd() && Peek() == '.'; SkipSpaces()) {
      Enter();
      ++at_;
      SkipSpaces();
      if (AtEnd() || !IsNameStart(Peek())) Fail("expected a member name after \".\"");
      auto member = Make(Expression::Kind::Member);
      member->name = ReadName();
      member->target = std::move(expression);
      ParseArgumentsIfAny(*member);
      expression = Finish(std::move(member), start);
    }
    depth_ = depthBefore;
    return expression;
  }

  ExpressionPtr ParsePrimary() {
    if (AtEnd()) Fail("the line ends where a value should be");
    const char c = Peek();
    // A point starts a number only when a digit follows; the bounds test comes first because the
    // point may be the last character.
    if (IsDigit(c) || c == '&' || (c == '.' && at_ + 1 < line_.size() && IsDigit(line_[at_ + 1]))) {
      return ParseNumber(false);
    }
    if (c == '"') {
      auto text = Make(Expression::Kind::Text);
      text->text = ReadQuoted();
      return text;
    }
    if (c == '[') return ParseBytes();
    if (c == '(') {
      ++at_;
      ExpressionPtr inner = ParseExpression();
      Expect(')', "expected \")\"");
      return inner;
    }
    if (!IsNameStart(c)) Fail("unexpected " + CharacterAt(at_));
    return ParseWord();
  }

  ExpressionPtr ParseWord() {
    const std::string word = ReadName();
    if (EqualsIgnoringCase(word, "True") || EqualsIgnoringCase(word, "False")) {
      auto boolean = Make(Expression::Kind::Boolean);
      boolean->boolean = EqualsIgnoringCase(word, "True");
      return boolean;
    }
    if (EqualsIgnoringCase(word, "Nil")) return Make(Expression::Kind::Nil);
    if (EqualsIgnoringCase(word, "NaN") || EqualsIgnoringCase(word, "Infinity")) {
      auto number = Make(Expression::Kind::Double);
      number->number = EqualsIgnoringCase(word, "NaN") ? std::numeric_limits<double>::quiet_NaN()
                                                       : std::numeric_limits<double>::infinity();
      return number;
    }
    if (EqualsIgnoringCase(word, "New")) {
      SkipSpaces();
      if (AtEnd() || !IsNameStart(Peek())) Fail("expected a class name after New");
      auto made = Make(Expression::Kind::New);
      made->name = ReadName();
      ParseArgumentsIfAny(*made);
      return made;
    }
    if (IsCommand(word)) FailAt(0, word + " is a command and stands at the start of a line");
    auto name = Make(Expression::Kind::Name);
    name->name = word;
    ParseArgumentsIfAny(*name);
    return name;
  }

  // hasParentheses keeps "f()" apart from "f", as both have no arguments. After a comma another
  // expression is required, so "f(1,)" fails at the closing parenthesis.
  void ParseArgumentsIfAny(Expression& call) {
    SkipSpaces();
    if (AtEnd() || Peek() != '(') return;
    ++at_;
    call.hasParentheses = true;
    SkipSpaces();
    if (!AtEnd() && Peek() == ')') {
      ++at_;
      return;
    }
    for (;;) {
      call.arguments.push_back(ParseExpression());
      SkipSpaces();
      if (AtEnd()) Fail("expected \",\" or \")\" after an argument");
      if (Peek() == ')') break;
      Expect(',', "expected \",\" or \")\" after an argument");
    }
    ++at_;
  }

  // Decimal, with a fraction or an exponent for a Double; &h hex and &b
  // binary give the Integer with those 32 bits, as the host language reads them.
  ExpressionPtr ParseNumber(bool negative) {
    if (Peek() == '&') return ParseRadixInteger(negative);
    const size_t start = at_;
    bool isDouble = false;
    while (!AtEnd() && IsDigit(Peek())) ++at_;
    // A point after digits belongs to the number even with no digit behind it, so "5." is a Double
    // and "5.x" fails below as a number that runs into a name. "(5).x" parses as a member.
    if (!AtEnd() && Peek() == '.') {
      isDouble = true;
      for (++at_; !AtEnd() && IsDigit(Peek());) ++at_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      isDouble = true;
      ++at_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++at_;
      if (AtEnd() || !IsDigit(Peek())) Fail("expected the digits of an exponent");
      while (!AtEnd() && IsDigit(Peek())) ++at_;
    }
    if (!AtEnd() && IsNamePart(Peek())) Fail("a number runs into a name");
    const std::string digits(line_.substr(start, at_ - start));
    const double value = strtod(digits.c_str(), nullptr);
    const double signedValue = negative ? -value : value;
    // The range is tested with the sign applied, and a double holds every 32-bit integer exactly,
    // so the conversion loses nothing. 2147483648 is one too large and becomes a Double.
    if (!isDouble && signedValue >= std::numeric_limits<int32_t>::min() &&
        signedValue <= std::numeric_limits<int32_t>::max()) {
      auto integer = Make(Expression::Kind::Integer);
      integer->integer = static_cast<int32_t>(signedValue);
      return integer;
    }
    auto number = Make(Expression::Kind::Double);
    number->number = signedValue;
    return number;
  }

  ExpressionPtr ParseRadixInteger(bool negative) {
    ++at_;
    if (AtEnd()) Fail("expected h or b after &");
    const char radixLetter = static_cast<char>(tolower(static_cast<unsigned char>(Peek())));
    if (radixLetter != 'h' && radixLetter != 'b') Fail("expected h (hex) or b (binary) after &");
    ++at_;
    const uint32_t radix = radixLetter == 'h' ? 16 : 2;
    // Eight hex or 32 binary digits fill 32 bits exactly, so value cannot overflow in the loop.
    // Leading zeros count towards the limit.
    const size_t maxDigits = radix == 16 ? 8 : 32;
    uint32_t value = 0;
    size_t digits = 0;
    // Runs over all name characters, not just valid digits, so that "&b102" is reported at the 2
    // instead of ending early.
    for (; !AtEnd() && IsNamePart(Peek()); ++at_, ++digits) {
      const int digit = HexDigit(Peek());
      if (digit < 0 || static_cast<uint32_t>(digit) >= radix) {
        Fail(CharacterAt(at_) + " is not a " + (radix == 16 ? "hex" : "binary") + " digit");
      }
      if (digits == maxDigits) {
        Fail("an Integer holds 32 bits: " + std::to_string(maxDigits) + " digits at most");
      }
      value = value * radix + static_cast<uint32_t>(digit);
    }
    if (digits == 0) Fail("expected digits after &" + std::string(1, radixLetter));
    auto integer = Make(Expression::Kind::Integer);
    // Unsigned subtraction wraps by definition: -&h1 gives &hFFFFFFFF, which is -1, and &hFFFFFFFF
    // without a minus gives the same.
    integer->integer = static_cast<int32_t>(negative ? 0u - value : value);
    return integer;
  }

  // "..." with "" for a quote, as the host language writes it.
  std::string ReadQuoted() {
    std::string text;
    // The opening quote's place is kept because a missing end is noticed only at the end of the
    // line, where a column would say little.
    const size_t open = at_++;
    for (;;) {
      if (AtEnd()) FailAt(open, "this text has no closing quote");
      const char c = line_[at_++];
      if (c != '"') {
        text += c;
      } else if (!AtEnd() && Peek() == '"') {
        text += '"';
        ++at_;
      } else {
        return text;
      }
    }
  }

  // [01 02 0304 "AB" 2E*16]: hex bytes, two digits each, texts, and a byte repeated.
  ExpressionPtr ParseBytes() {
    auto block = Make(Expression::Kind::Bytes);
    ++at_;
    // Commas are skipped like spaces, so "[01,,02]" is two bytes. Every other branch consumes
    // something or throws, which is what ends the loop.
    for (SkipSpaces(); !AtEnd() && Peek() != ']'; SkipSpaces()) {
      if (Peek() == ',') {
        ++at_;
      } else if (Peek() == '"') {
        const std::string text = ReadQuoted();
        block->bytes.insert(block->bytes.end(), text.begin(), text.end());
      } else if (Peek() == '*') {
        ParseRepeat(*block);
      } else {
        ParseHexRun(*block);
      }
    }
    if (AtEnd()) Fail("expected \"]\" at the end of the bytes");
    ++at_;
    if (block->bytes.empty()) {
      Fail("a block needs a byte at least; OpenEnded(n) makes a block that reports size 0");
    }
    return block;
  }

  void ParseHexRun(Expression& block) {
    const size_t start = at_;
    while (!AtEnd() && HexDigit(Peek()) >= 0) ++at_;
    const size_t count = at_ - start;
    if (count == 0) Fail(CharacterAt(at_) + " is not a hex digit");
    // Digits that touch form one run: 0304 is the bytes 03 and 04, while 030 is refused at its
    // start because the odd digit could belong to either side.
    if (count % 2 != 0) FailAt(start, "a byte is two hex digits");
    for (size_t i = start; i < at_; i += 2) {
      block.bytes.push_back(static_cast<uint8_t>(HexDigit(line_[i]) * 16 + HexDigit(line_[i + 1])));
    }
  }

  void ParseRepeat(Expression& block) {
    const size_t star = at_++;
    if (block.bytes.empty()) FailAt(star, "\"*\" repeats the byte before it");
    SkipSpaces();
    const size_t start = at_;
    while (!AtEnd() && IsDigit(Peek())) ++at_;
    if (at_ == start) Fail("expected a count of bytes after \"*\"");
    const unsigned long count =
        strtoul(std::string(line_.substr(start, at_ - start)).c_str(), nullptr, 10);
    if (count < 1 || count > kLargestRepeat) {
      FailAt(start, "a byte is repeated 1 to " + std::to_string(kLargestRepeat) + " times");
    }
    block.bytes.insert(block.bytes.end(), count - 1, block.bytes.back());
  }

  // Enough for any block a person reads in hex.
  static constexpr unsigned long kLargestRepeat = 1 << 20;

  // Yields an empty name when the cursor is not on a name character, so callers test IsNameStart
  // first, which also rules out a leading digit.
  std::string ReadName() {
    const size_t start = at_;
    while (!AtEnd() && IsNamePart(Peek())) ++at_;
    return std::string(line_.substr(start, at_ - start));
  }

  ExpressionPtr Make(Expression::Kind kind) {
    auto expression = std::make_unique<Expression>();
    expression->kind = kind;
    return expression;
  }

  ExpressionPtr Finish(ExpressionPtr expression, size_t start) {
    Finish(expression.get(), start);
    return expression;
  }

  // The cursor may have passed spaces while looking for "(", so they are trimmed: in "b  = 5" the
  // source of the name is "b".
  void Finish(Expression* expression, size_t start) {
    size_t end = at_;
    while (end > start && isspace(static_cast<unsigned char>(line_[end - 1]))) --end;
    expression->source = std::string(line_.substr(start, end - start));
  }

  void Expect(char c, const char* what) {
    SkipSpaces();
    if (AtEnd() || Peek() != c) Fail(what);
    ++at_;
  }

  void SkipSpaces() {
    while (!AtEnd() && isspace(static_cast<unsigned char>(Peek()))) ++at_;
  }

  bool AtEnd() const { return at_ >= line_.size(); }
  // Has no bounds check; AtEnd must be false first.
  char Peek() const { return line_[at_]; }

  // The character at byte `at` as a message quotes it: a whole UTF-8
  // character; one that cannot be seen by its code point; a byte that is
  // no character, or a control, by its value.
  std::string CharacterAt(size_t at) const {
    const auto lead = static_cast<unsigned char>(line_[at]);
    const Utf8Character character = FirstCharacter(line_.substr(at));
    if (lead >= 0x80 && character.length != 0) {
      if (IsInvisible(character.code)) return CodePointName(character.code);
      return "\"" + std::string(line_.substr(at, character.length)) + "\"";
    }
    if (isprint(lead)) return "\"" + std::string(1, static_cast<char>(lead)) + "\"";
    char byte[16];
    snprintf(byte, sizeof byte, "byte &h%02X", lead);
    return byte;
  }

  [[noreturn]] void Fail(const std::string& what) const { FailAt(at_, what); }

  // A column counts characters, so that it points where the eye does on a
  // line with UTF-8 text before it. Where the eye sees nothing there, the
  // message names what stands there.
  [[noreturn]] void FailAt(size_t at, const std::string& what) const {
    size_t column = 1;
    for (size_t i = 0; i < at && i < line_.size(); ++i) {
      if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) ++column;
    }
    const Utf8Character unseen =
        at < line_.size() ? FirstCharacter(line_.substr(at)) : Utf8Character{0, 0};
    if (unseen.length > 1 && IsInvisible(unseen.code) &&
        what.find(CodePointName(unseen.code)) == std::string::npos) {
      throw SyntaxError(column, what + " (" + CodePointName(unseen.code) + " there shows nothing)");
    }
    throw SyntaxError(column, what);
  }

  std::string_view line_;
  // A byte offset into line_, which FailAt turns into a column.
  size_t at_ = 0;
  size_t depth_ = 0;
};

}  // namespace

// The statement owns its strings, so it stays valid after the line is gone.
Statement Parse(std::string_view line) { return Parser(line).ParseStatement(); }

std::span<const Command> Commands() { return kCommands; }

// Compares without regard to case, as the parser does, so "SHOW" and "nil" are reserved too.
bool IsReservedWord(std::string_view word) {
  for (const Command& command : kCommands) {
    if (EqualsIgnoringCase(word, command.name)) return true;
  }
  for (std::string_view reserved : kLiteralWords) {
    if (EqualsIgnoringCase(word, reserved)) return true;
  }
  return false;
}

}  // namespace session
