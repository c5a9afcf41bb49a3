// Calls by name and arguments, as a host program makes them: finding the
// registered member whose declaration fits, then calling its function.
#include <string.h>

#include <stdexcept>

#include "host_internal.h"
#include "invoke.h"
#include "record_layout.h"

namespace standin {

namespace {

// An Instance matches none of these cases, so a live plugin-class instance fits no declared
// parameter type.
bool ObjectFits(ValueType type, ObjectKind kind) {
  switch (type) {
    case ValueType::String: return kind == ObjectKind::String;
    case ValueType::MemoryBlock: return kind == ObjectKind::MemoryBlock;
    case ValueType::FolderItem: return kind == ObjectKind::FolderItem;
    default: return false;
  }
}

// Whether a declaration's text begins with the name `member`, a cheap test
// before the declaration is read in full.
bool NamesMember(std::string_view declaration, std::string_view member) {
  // The size test also keeps the index in the return statement within the text.
  if (declaration.size() < member.size() ||
      !EqualsIgnoringCase(declaration.substr(0, member.size()), member)) {
    return false;
  }
  // The name must end here: "Size" matches "Size(x as Integer)" and "Size as Integer" but not
  // "SizeOf(x as Integer)". A wrong match would do no harm, since Fits compares the parsed name
  // again.
  return declaration.size() == member.size() || declaration[member.size()] == '(' ||
         declaration[member.size()] == ' ';
}

bool IsObjectType(ValueType type) {
  return type == ValueType::String || type == ValueType::MemoryBlock ||
         type == ValueType::FolderItem;
}

// Nil passes for any object type, and so does a dead object, whose kind the
// host no longer knows.
bool ArgumentFits(const Host& host, ValueType type, const Value& argument) {
  if (!IsObjectType(type)) return !argument.IsObject() && argument.Type() == type;
  if (!argument.IsObject()) return false;
  const ObjectRef object = argument.AsObject();
  return object == nullptr || !host.IsAlive(object) || ObjectFits(type, host.KindOf(object));
}

// Whether `candidate` declares `member` with parameters that take `arguments`.
bool Fits(const Host& host, const Declaration& candidate, std::string_view member,
          const std::vector<Value>& arguments) {
  if (!EqualsIgnoringCase(candidate.name, member)) return false;
  if (candidate.parameters.size() != arguments.size()) return false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!ArgumentFits(host, candidate.parameters[i].type, arguments[i])) return false;
  }
  return true;
}

std::vector<ValueType> ParameterTypes(const Declaration& declaration) {
  std::vector<ValueType> types;
  for (const auto& parameter : declaration.parameters) types.push_back(parameter.type);
  return types;
}

}  // namespace

// The class whose members a call on self searches. Nil has no kind to look up and counts as a
// MemoryBlock, so its members can be called on nil too.
std::string Host::ClassNameOf(ObjectRef self) const {
  if (self == nullptr) return "MemoryBlock";
  auto found = objects_.find(self);
  if (found == objects_.end()) throw std::logic_error("a call on a dead object");
  switch (found->second->kind) {
    case ObjectKind::MemoryBlock: return "MemoryBlock";
    case ObjectKind::Instance:
      // An instance's class name comes from its plugin's own class record, not from a table of the
      // host.
      return TextAt(
          static_cast<InstanceObject&>(*found->second).classRecord[class_record::kName]);
    default: throw std::logic_error(std::string("no plugin members on a ") + KindName(found->second->kind));
  }
}

MethodEntry Host::FindMethod(std::string_view className, std::string_view member,
                             const std::vector<Value>& arguments, Declaration& declaration) const {
  std::optional<MethodEntry> match;
  for (const ClassEntry& entry : Members()) {
    if (!EqualsIgnoringCase(entry.name, className)) continue;
    for (const MethodEntry& method : entry.methods) {
      if (!NamesMember(method.declaration, member)) continue;
      const Declaration& candidate = DeclarationOf(method.declaration);
      if (!Fits(*this, candidate, member, arguments)) continue;
      if (match) throw std::logic_error("ambiguous call of " + std::string(member));
      match = method;
      declaration = candidate;
    }
  }
  if (!match) {
    throw std::logic_error(std::string(className) + " has no member " + std::string(member) +
                           " for these arguments");
  }
  return *match;
}

const std::vector<ClassEntry>& Host::Members() const {
  // Joined on first use and then kept, extensions before classes. FindMethod returns references
  // into it, which a list built anew for each call could not support.
  if (!members_) {
    members_ = Extensions();
    for (ClassEntry& entry : Classes()) members_->push_back(std::move(entry));
  }
  return *members_;
}

const Declaration& Host::DeclarationOf(const std::string& text) const {
  auto found = declarations_.find(text);
  // Each text is parsed once. If ParseDeclaration throws, nothing is stored, and the next lookup
  // of that text throws again.
  if (found == declarations_.end()) found = declarations_.emplace(text, ParseDeclaration(text)).first;
  return found->second;
}

Value Host::Call(ObjectRef self, std::string_view member, const std::vector<Value>& arguments) {
  Declaration declaration;
  const MethodEntry method = FindMethod(ClassNameOf(self), member, arguments, declaration);
  return Invoke(method.function,
                CallShape{true, self, ParameterTypes(declaration), declaration.resultType},
                arguments);
}

void Host::Assign(ObjectRef self, std::string_view member, const std::vector<Value>& arguments,
                  Value assigned) {
  Declaration declaration;
  const MethodEntry method = FindMethod(ClassNameOf(self), member, arguments, declaration);
  if (method.setter == 0) throw std::logic_error(std::string(member) + " is not assignable");
  std::vector<ValueType> types = ParameterTypes(declaration);
  types.push_back(declaration.resultType);
  std::vector<Value> withAssigned = arguments;
  withAssigned.push_back(assigned);
  Invoke(method.setter, CallShape{true, self, types, ValueType::Nothing}, withAssigned);
}

Value Host::Get(ObjectRef self, std::string_view property) {
  const std::string className = ClassNameOf(self);
  for (const ClassEntry& entry : Members()) {
    if (!EqualsIgnoringCase(entry.name, className)) continue;
    for (const PropertyEntry& candidate : entry.properties) {
      if (!EqualsIgnoringCase(candidate.name, property)) continue;
      const ValueType type = ParseTypeName(candidate.type);
      if (candidate.getter != kHostReadsField) {
        return Invoke(candidate.getter, CallShape{true, self, {}, type}, {});
      }
      uint32_t word;
      memcpy(&word, PluginDataOf(self) + candidate.offset, sizeof word);
      if (type == ValueType::Integer) return Value(static_cast<int32_t>(word));
      return Value::Object(type, reinterpret_cast<ObjectRef>(static_cast<uintptr_t>(word)));
    }
  }
  throw std::logic_error(className + " has no property " + std::string(property));
}

Value Host::CallGlobal(std::string_view member, const std::vector<Value>& arguments) {
  for (const MethodEntry& method : GlobalMethods()) {
    const Declaration& declaration = DeclarationOf(method.declaration);
    if (!EqualsIgnoringCase(declaration.name, member) ||
        declaration.parameters.size() != arguments.size()) {
      continue;
    }
    return Invoke(method.function,
                  CallShape{false, nullptr, ParameterTypes(declaration), declaration.resultType},
                  arguments);
  }
  throw std::logic_error("no global method " + std::string(member));
}

}  // namespace standin
