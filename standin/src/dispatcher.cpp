// Calls by name and arguments, as a host program makes them: finding the
// registered member whose declaration fits, binding it, then calling it.
#include "standin/dispatcher.h"

#include <stdexcept>

#include "binding.h"
#include "record_layout.h"
#include "standin/object_store.h"

namespace standin {

namespace {

bool ObjectFits(ValueType type, ObjectKind kind) {
  switch (type) {
    case ValueType::String:
      return kind == ObjectKind::String;
    case ValueType::MemoryBlock:
      return kind == ObjectKind::MemoryBlock;
    case ValueType::FolderItem:
      return kind == ObjectKind::FolderItem;
    default:
      return false;
  }
}

// Whether a declaration's text begins with the name `member`, a cheap test
// before the declaration is read in full.
bool NamesMember(std::string_view declaration, std::string_view member) {
  if (declaration.size() < member.size() ||
      !EqualsIgnoringCase(declaration.substr(0, member.size()), member)) {
    return false;
  }
  return declaration.size() == member.size() || declaration[member.size()] == '(' ||
         declaration[member.size()] == ' ';
}

// Nil passes for any object type, and so does a dead object, whose kind the
// host no longer knows.
bool ArgumentFits(const ObjectStore& objects, ValueType type, const Value& argument) {
  if (!PassesAs(argument, type)) return false;
  if (!argument.IsObject()) return true;
  const ObjectRef object = argument.AsObject();
  return object == nullptr || !objects.IsAlive(object) || ObjectFits(type, objects.KindOf(object));
}

// Whether `candidate` declares `member` with parameters that take `arguments`.
bool Fits(const ObjectStore& objects, const Declaration& candidate, std::string_view member,
          const std::vector<Value>& arguments) {
  if (!EqualsIgnoringCase(candidate.name, member)) return false;
  if (candidate.parameters.size() != arguments.size()) return false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!ArgumentFits(objects, candidate.parameters[i].type, arguments[i])) return false;
  }
  return true;
}

std::vector<ValueType> ParameterTypes(const Declaration& declaration) {
  std::vector<ValueType> types;
  for (const auto& parameter : declaration.parameters) types.push_back(parameter.type);
  return types;
}

}  // namespace

Dispatcher::Dispatcher(const LoadedPlugin& plugin, ObjectStore& objects)
    : plugin_(plugin),
      objects_(objects),
      lifetime_(std::make_shared<ObjectStore* const>(&objects)) {}

std::string Dispatcher::ClassNameOf(ObjectRef self) const {
  if (self == nullptr) return "MemoryBlock";
  if (!objects_.IsAlive(self)) throw std::logic_error("a call on a dead object");
  const ObjectKind kind = objects_.KindOf(self);
  switch (kind) {
    case ObjectKind::MemoryBlock:
      return "MemoryBlock";
    case ObjectKind::Instance:
      return TextAt(objects_.ClassRecordOf(self)[class_record::kName]);
    default:
      throw std::logic_error(std::string("no plugin members on a ") + KindName(kind));
  }
}

const MethodEntry& Dispatcher::FindMethod(std::string_view className, std::string_view member,
                                          const std::vector<Value>& arguments) const {
  const MethodEntry* match = nullptr;
  for (const ClassEntry& entry : plugin_.Members()) {
    if (!EqualsIgnoringCase(entry.name, className)) continue;
    for (const MethodEntry& method : entry.methods) {
      if (!NamesMember(method.declaration, member)) continue;
      if (!Fits(objects_, DeclarationOf(method.declaration), member, arguments)) continue;
      if (match != nullptr) throw std::logic_error("ambiguous call of " + std::string(member));
      match = &method;
    }
  }
  if (match == nullptr) {
    throw std::logic_error(std::string(className) + " has no member " + std::string(member) +
                           " for these arguments");
  }
  return *match;
}

const Declaration& Dispatcher::DeclarationOf(const std::string& text) const {
  auto found = declarations_.find(text);
  if (found == declarations_.end())
    found = declarations_.emplace(text, ParseDeclaration(text)).first;
  return found->second;
}

BoundMember Dispatcher::Bind(const MethodEntry& method, MemberRole role) {
  const Declaration& declaration = DeclarationOf(method.declaration);
  std::vector<ValueType> types = ParameterTypes(declaration);
  std::string label = declaration.name;
  uint32_t function = method.function;
  ValueType result = declaration.resultType;
  if (role == MemberRole::Setter) {
    if (method.setter == 0) throw std::logic_error(declaration.name + " is not assignable");
    types.push_back(result);
    label = "the setter of " + label;
    function = method.setter;
    result = ValueType::Nothing;
  }
  return BoundMember(std::make_shared<BoundMember::Binding>(
      lifetime_, declaration.name, std::move(label), function, role != MemberRole::Global,
      std::move(types), result));
}

BoundMember Dispatcher::Bind(const PropertyEntry& property) {
  const ValueType type = ParseTypeName(property.type);
  if (property.getter == kHostReadsField) {
    return BoundMember(
        std::make_shared<BoundMember::Binding>(lifetime_, property.name, type, property.offset));
  }
  return BoundMember(std::make_shared<BoundMember::Binding>(lifetime_, property.name, property.name,
                                                            property.getter, true,
                                                            std::vector<ValueType>{}, type));
}

BoundMember Dispatcher::BindCall(ObjectRef self, std::string_view member,
                                 const std::vector<Value>& arguments) {
  return Bind(FindMethod(ClassNameOf(self), member, arguments), MemberRole::Method);
}

BoundMember Dispatcher::BindAssign(ObjectRef self, std::string_view member,
                                   const std::vector<Value>& arguments) {
  return Bind(FindMethod(ClassNameOf(self), member, arguments), MemberRole::Setter);
}

BoundMember Dispatcher::BindGet(ObjectRef self, std::string_view property) {
  const std::string className = ClassNameOf(self);
  for (const ClassEntry& entry : plugin_.Members()) {
    if (!EqualsIgnoringCase(entry.name, className)) continue;
    for (const PropertyEntry& candidate : entry.properties) {
      if (EqualsIgnoringCase(candidate.name, property)) return Bind(candidate);
    }
  }
  throw std::logic_error(className + " has no property " + std::string(property));
}

BoundMember Dispatcher::BindGlobal(std::string_view member, const std::vector<Value>& arguments) {
  for (const MethodEntry& method : plugin_.GlobalMethods()) {
    const Declaration& declaration = DeclarationOf(method.declaration);
    if (EqualsIgnoringCase(declaration.name, member) &&
        declaration.parameters.size() == arguments.size()) {
      return Bind(method, MemberRole::Global);
    }
  }
  throw std::logic_error("no global method " + std::string(member));
}

Value Dispatcher::Call(ObjectRef self, std::string_view member,
                       const std::vector<Value>& arguments) {
  return BindCall(self, member, arguments).Call(self, arguments);
}

void Dispatcher::Assign(ObjectRef self, std::string_view member,
                        const std::vector<Value>& arguments, Value assigned) {
  std::vector<Value> withAssigned = arguments;
  withAssigned.push_back(assigned);
  BindAssign(self, member, arguments).Call(self, withAssigned);
}

Value Dispatcher::Get(ObjectRef self, std::string_view property) {
  return BindGet(self, property).Call(self);
}

Value Dispatcher::CallGlobal(std::string_view member, const std::vector<Value>& arguments) {
  return BindGlobal(member, arguments).Call(nullptr, arguments);
}

}  // namespace standin
