// Host-language values as the stand-in host passes them to plugin members and
// takes them back, and the member declarations that give their types.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// What a plugin sees as a host object: a String, MemoryBlock, FolderItem or
// plugin-class instance. Null is nil.
using ObjectRef = void*;

// The types a declaration may name; the host language ignores their case.
enum class ValueType { Nothing, Integer, Boolean, Double, String, MemoryBlock, FolderItem };

std::string_view NameOf(ValueType type);

class Value {
 public:
  Value() = default;  // no value: a method without a result
  Value(int32_t integer) : type_(ValueType::Integer), integer_(integer) {}
  Value(double number) : type_(ValueType::Double), number_(number) {}
  Value(bool) = delete;  // say Boolean(word) to choose the word
  // An object of any type; the host checks it against the declaration.
  Value(ObjectRef object) : type_(ValueType::MemoryBlock), object_(object), isObject_(true) {}
  Value(std::nullptr_t) : Value(ObjectRef{nullptr}) {}

  // A Boolean as the 32-bit word that crosses the call: True when its low 8
  // bits are nonzero, so 0x100 is False.
  static Value Boolean(uint32_t word);
  static Value Object(ValueType type, ObjectRef object);

  bool IsNothing() const { return type_ == ValueType::Nothing; }
  bool IsObject() const { return isObject_; }
  ValueType Type() const { return type_; }

  int32_t AsInteger() const;
  double AsDouble() const;
  uint32_t BooleanWord() const;
  bool AsBoolean() const;  // a Boolean result: True when nonzero
  ObjectRef AsObject() const;

 private:
  ValueType type_ = ValueType::Nothing;
  int32_t integer_ = 0;
  uint32_t booleanWord_ = 0;
  double number_ = 0.0;
  ObjectRef object_ = nullptr;
  bool isObject_ = false;
};

// "Name(param as Type, ...) as Type", with its texts kept as registered.
struct Declaration {
  struct Parameter {
    std::string name;
    std::string typeName;
    ValueType type;
  };
  std::string name;
  std::vector<Parameter> parameters;
  std::string resultTypeName;  // empty when the method gives no result
  ValueType resultType = ValueType::Nothing;
};

// Throws std::invalid_argument for text that is not a declaration.
Declaration ParseDeclaration(std::string_view text);

// The type a declaration names, in any case; throws for an unknown name.
ValueType ParseTypeName(std::string_view name);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace standin
