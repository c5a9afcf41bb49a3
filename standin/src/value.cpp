/*
 * Turns the text of a host-language declaration into a name, parameters and a result type, and
 * holds typed values whose getters refuse a reading of another kind. ParseDeclaration cuts the
 * text at its parentheses and commas, SplitAtAs divides a piece into name and type, and
 * ParseTypeName matches the type against NameOf, so one set of spellings serves printing and
 * parsing. Bad text ends in std::invalid_argument, a mismatched getter in std::logic_error. The
 * helpers return views into the caller's text, so ParseDeclaration copies what it keeps into
 * strings.
 */
#include "standin/value.h"

#include <ctype.h>

#include <stdexcept>

namespace standin {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

[[noreturn]] void Malformed(std::string_view text, const char* why) {
  throw std::invalid_argument("declaration \"" + std::string(text) + "\": " + why);
}

// Splits "name as Type" at its last " as ", which the host language writes in any case.
std::pair<std::string_view, std::string_view> SplitAtAs(std::string_view text,
                                                        std::string_view whole) {
  // Scanning from the end leaves an earlier " as " in the name: "x as y as Double" gives "x as y"
  // and "Double". The decrement inside the test lets the unsigned index stop at 0 without
  // wrapping.
  for (size_t at = text.size(); at-- > 0;) {
    // The length test comes first because it keeps text[at + 3] inside the view.
    if (at + 4 <= text.size() && isspace(static_cast<unsigned char>(text[at])) &&
        EqualsIgnoringCase(text.substr(at + 1, 2), "as") &&
        isspace(static_cast<unsigned char>(text[at + 3]))) {
      return {Trim(text.substr(0, at)), Trim(text.substr(at + 4))};
    }
  }
  Malformed(whole, "expected \"name as Type\"");
}

}  // namespace

std::string_view NameOf(ValueType type) {
  switch (type) {
    case ValueType::Nothing:
      return "nothing";
    case ValueType::Integer:
      return "Integer";
    case ValueType::Boolean:
      return "Boolean";
    case ValueType::Double:
      return "Double";
    case ValueType::String:
      return "String";
    case ValueType::MemoryBlock:
      return "MemoryBlock";
    case ValueType::FolderItem:
      return "FolderItem";
  }
  // Reached when the value matches no enumerator, as after a cast from an arbitrary number.
  return "?";
}

Value Value::Boolean(uint32_t word) {
  Value value;
  value.type_ = ValueType::Boolean;
  value.booleanWord_ = word;
  return value;
}

Value Value::Object(ValueType type, ObjectRef object) {
  Value value(object);
  value.type_ = type;
  return value;
}

int32_t Value::AsInteger() const {
  if (type_ != ValueType::Integer) throw std::logic_error("value is not an Integer");
  return integer_;
}

double Value::AsDouble() const {
  if (type_ != ValueType::Double) throw std::logic_error("value is not a Double");
  return number_;
}

// Returns the word as it was stored, not folded to 0 or 1, so a caller can tell 0x80 from 1
// although AsBoolean reads both as true.
uint32_t Value::BooleanWord() const {
  if (type_ != ValueType::Boolean) throw std::logic_error("value is not a Boolean");
  return booleanWord_;
}

bool Value::AsBoolean() const { return BooleanWord() != 0; }

ObjectRef Value::AsObject() const {
  if (!isObject_) throw std::logic_error("value is not an object");
  return object_;
}

namespace {

// Declarations are ASCII, and the host language folds ASCII letters alone.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

ValueType ParseTypeName(std::string_view name) {
  for (ValueType type : {ValueType::Integer, ValueType::Boolean, ValueType::Double,
                         ValueType::String, ValueType::MemoryBlock, ValueType::FolderItem}) {
    // "nothing" is absent from the list above, so it is refused as a type name although NameOf can
    // print it.
    if (EqualsIgnoringCase(name, NameOf(type))) return type;
  }
  throw std::invalid_argument("unknown type name \"" + std::string(name) + "\"");
}

Declaration ParseDeclaration(std::string_view text) {
  Declaration declaration;
  std::string_view rest = Trim(text);
  const size_t open = rest.find('(');
  if (open == std::string_view::npos) {
    // "Close", or "Name as Type" for a method without parameters.
    if (rest.find(' ') == std::string_view::npos) {
      declaration.name = std::string(rest);
      return declaration;
    }
    auto [name, type] = SplitAtAs(rest, text);
    declaration.name = std::string(name);
    declaration.resultTypeName = std::string(type);
    declaration.resultType = ParseTypeName(type);
    return declaration;
  }

  // Searching from the opening parenthesis ignores a ')' that stands before it, and keeps the
  // length computed below from going negative.
  const size_t close = rest.find(')', open);
  if (close == std::string_view::npos) Malformed(text, "missing ')'");
  declaration.name = std::string(Trim(rest.substr(0, open)));
  if (declaration.name.empty()) Malformed(text, "missing name");

  std::string_view parameters = Trim(rest.substr(open + 1, close - open - 1));
  while (!parameters.empty()) {
    const size_t comma = parameters.find(',');
    // Without a comma the count is npos, and substr then takes the remainder as the last
    // parameter.
    std::string_view one = Trim(parameters.substr(0, comma));
    auto [name, type] = SplitAtAs(one, text);
    declaration.parameters.push_back({std::string(name), std::string(type), ParseTypeName(type)});
    if (comma == std::string_view::npos) break;
    parameters = parameters.substr(comma + 1);
  }

  std::string_view result = Trim(rest.substr(close + 1));
  if (!result.empty()) {
    // The size test guards result[2]. "asInteger" is refused because its third character is no
    // space.
    if (result.size() < 3 || !EqualsIgnoringCase(result.substr(0, 2), "as") ||
        !isspace(static_cast<unsigned char>(result[2]))) {
      Malformed(text, "expected \"as Type\" after the parameters");
    }
    declaration.resultTypeName = std::string(Trim(result.substr(3)));
    declaration.resultType = ParseTypeName(declaration.resultTypeName);
  }
  return declaration;
}

}  // namespace standin
