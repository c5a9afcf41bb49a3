// Calls of the plugin's members by name and arguments, as a host program
// makes them: finding the registered member whose declaration fits, binding
// it (standin/bound_member.h), then calling it. It reads the loaded plugin's
// records and asks the object store what kind of object each argument is;
// the members it binds read the fields the host reads itself through the store.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standin/bound_member.h"
#include "standin/loaded_plugin.h"
#include "standin/value.h"

namespace standin {

class ObjectStore;

class Dispatcher {
 public:
  Dispatcher(const LoadedPlugin& plugin, ObjectStore& objects);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // A nil self calls a MemoryBlock extension member.
  Value Call(ObjectRef self, std::string_view member, const std::vector<Value>& arguments = {});
  // Assigns to an assignable method: the setter gets the arguments, then `assigned`.
  void Assign(ObjectRef self, std::string_view member, const std::vector<Value>& arguments,
              Value assigned);
  Value Get(ObjectRef self, std::string_view property);
  Value CallGlobal(std::string_view member, const std::vector<Value>& arguments = {});

  // Members resolved once, to be called many times without a lookup. Each
  // finds its member as the call above of the same name does; the arguments
  // given choose among overloads, and later calls need not repeat them.
  // BindAssign's are those before the assigned value.
  BoundMember BindCall(ObjectRef self, std::string_view member,
                       const std::vector<Value>& arguments = {});
  BoundMember BindAssign(ObjectRef self, std::string_view member,
                         const std::vector<Value>& arguments);
  BoundMember BindGet(ObjectRef self, std::string_view property);
  BoundMember BindGlobal(std::string_view member, const std::vector<Value>& arguments = {});
  // A registered entry as it is, e.g. one of Extensions()' methods. A Setter
  // of a method that is not assignable is refused.
  BoundMember Bind(const MethodEntry& method, MemberRole role);
  BoundMember Bind(const PropertyEntry& property);

 private:
  std::string ClassNameOf(ObjectRef self) const;
  const Declaration& DeclarationOf(const std::string& text) const;
  const MethodEntry& FindMethod(std::string_view className, std::string_view member,
                                const std::vector<Value>& arguments) const;

  const LoadedPlugin& plugin_;
  ObjectStore& objects_;
  mutable std::map<std::string, Declaration, std::less<>> declarations_;
  // Expires with the Dispatcher, and so with its Host: the members it bound
  // hold weak references to it.
  std::shared_ptr<ObjectStore* const> lifetime_;
};

}  // namespace standin
