// Calls of bound members: the checks a call needs, then the prepared call.
#include <string.h>

#include <stdexcept>

#include "binding.h"
#include "standin/loaded_plugin.h"
#include "standin/object_store.h"

namespace standin {

namespace {

// Each refusal here is a std::logic_error: the caller misused a member, and no plugin code has run
// yet.
[[noreturn]] void Refuse(const std::string& why) { throw std::logic_error(why); }

// The word at the field's offset, as Host::Get reads it.
Value ReadField(const BoundMember::Binding& binding, ObjectRef self) {
  ObjectStore& objects = **binding.objects.lock();
  uint32_t word;
  memcpy(&word, objects.PluginDataOf(self) + binding.fieldOffset, sizeof word);
  if (binding.resultType == ValueType::Integer) return Value(static_cast<int32_t>(word));
  return Value::Object(binding.resultType,
                       reinterpret_cast<ObjectRef>(static_cast<uintptr_t>(word)));
}

}  // namespace

BoundMember::Binding::Binding(std::weak_ptr<ObjectStore* const> boundBy, std::string memberName,
                              std::string memberLabel, uint32_t function, bool takesSelf,
                              std::vector<ValueType> types, ValueType result)
    : objects(std::move(boundBy)),
      name(std::move(memberName)),
      label(std::move(memberLabel)),
      argumentTypes(std::move(types)),
      resultType(result),
      function(function) {
  call.emplace(function, takesSelf, argumentTypes, resultType);
}

BoundMember::Binding::Binding(std::weak_ptr<ObjectStore* const> boundBy, std::string property,
                              ValueType type, uint32_t offset)
    : objects(std::move(boundBy)),
      name(property),
      label(std::move(property)),
      resultType(type),
      function(kHostReadsField),
      fieldOffset(offset) {}

const BoundMember::Binding& BoundMember::Bound() const {
  if (!binding_) Refuse("a call of a member bound to nothing");
  return *binding_;
}

const BoundMember::Binding& BoundMember::Live() const {
  const Binding& binding = Bound();
  if (binding.objects.expired()) Refuse("a call of " + binding.label + " after its Host is gone");
  return binding;
}

Value BoundMember::Call(ObjectRef self, std::span<const Value> arguments) const {
  const Binding& binding = Live();
  const std::vector<ValueType>& types = binding.argumentTypes;
  // The count comes first, because the loop below and the prepared call both index arguments by
  // the number of types.
  if (arguments.size() != types.size()) {
    Refuse(binding.label + " takes " + std::to_string(types.size()) + " arguments, not " +
           std::to_string(arguments.size()));
  }
  for (size_t i = 0; i < types.size(); ++i) {
    if (!PassesAs(arguments[i], types[i])) {
      Refuse(binding.label + ": argument " + std::to_string(i + 1) + " must be " +
             std::string(NameOf(types[i])));
    }
  }
  if (!binding.call) return ReadField(binding, self);
  return (*binding.call)(self, arguments);
}

const std::string& BoundMember::Name() const { return Bound().name; }
std::span<const ValueType> BoundMember::ArgumentTypes() const { return Bound().argumentTypes; }
ValueType BoundMember::ResultType() const { return Bound().resultType; }
uint32_t BoundMember::Function() const { return Bound().function; }

}  // namespace standin
