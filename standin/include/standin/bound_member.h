// A plugin member resolved once and called many times: what Host::Call does
// on every call (finding the member by name and argument types, reading its
// declaration, describing the C call to libffi) is done when it is bound, so
// that a call costs little more than the member itself. Benchmarks and
// fuzzers call members this way.
//
//   BoundMember mirror = host.BindCall(block, "MirrorBytesZKT", {0, 4});
//   for (int32_t count : counts) mirror.Call(block, {0, count});
//
//   for (const MethodEntry& method : host.Extensions().at(0).methods) {
//     BoundMember member = host.Bind(method, MemberRole::Method);
//     // member.ArgumentTypes() says what to draw for each argument
//   }
//
// A bound member is a small handle: copies share what was prepared. It is
// tied to the Host that bound it, and refuses calls once that Host is gone.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "standin/value.h"

namespace standin {

// Which of a method record's functions a bound member calls: the method
// itself, its setter (the member assigned to), or a global method's function.
enum class MemberRole { Method, Setter, Global };

class BoundMember {
 public:
  // Bound to nothing: every call is refused.
  BoundMember() = default;

  // Calls the member on `self` with `arguments`, one per ArgumentTypes(), as
  // Host::Call, Host::Assign (the assigned value last), Host::Get or
  // Host::CallGlobal would: `self` is a live object of the class the member
  // was bound on, or nil for a MemoryBlock extension member; a global ignores
  // it. An object result is new and belongs to the caller.
  //
  // Throws std::logic_error, and calls nothing, when the member is bound to
  // nothing or its Host is gone, when the count of arguments differs, or when
  // an argument is not of its parameter's type. Unlike Host::Call it does not
  // look up an object argument to check its kind, nor `self`.
  Value Call(ObjectRef self, std::span<const Value> arguments) const;
  Value Call(ObjectRef self, std::initializer_list<Value> arguments = {}) const {
    return Call(self, std::span<const Value>(arguments.begin(), arguments.size()));
  }

  // What the member is: its name as declared ("OSTypeZKT", for its setter
  // too), the type of each argument a call takes (a setter's ends in the
  // assigned value's), and the type of its result (Nothing for a setter).
  const std::string& Name() const;
  std::span<const ValueType> ArgumentTypes() const;
  ValueType ResultType() const;
  // The registered function word a call ends in; kHostReadsField for a
  // property whose field the host reads itself.
  uint32_t Function() const;

  // What was prepared; defined in the stand-in's sources.
  struct Binding;

 private:
  friend class Dispatcher;
  explicit BoundMember(std::shared_ptr<const Binding> binding) : binding_(std::move(binding)) {}
  // What was prepared, or throws for a member bound to nothing.
  const Binding& Bound() const;
  // The same, for a call: throws once the Host is gone.
  const Binding& Live() const;

  std::shared_ptr<const Binding> binding_;
};

}  // namespace standin
