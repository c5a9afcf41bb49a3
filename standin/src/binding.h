// What a BoundMember holds: the member's signature and its prepared call,
// and a weak reference to the object store of the Host that bound it.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "invoke.h"
#include "standin/bound_member.h"

namespace standin {

class ObjectStore;

struct BoundMember::Binding {
  // A call of `function`; `label` names the member in messages.
  Binding(std::weak_ptr<ObjectStore* const> boundBy, std::string memberName,
          std::string memberLabel, uint32_t function, bool takesSelf, std::vector<ValueType> types,
          ValueType result);
  // A property whose field the host reads itself, at `offset` into an
  // instance's plugin data.
  Binding(std::weak_ptr<ObjectStore* const> boundBy, std::string property, ValueType type,
          uint32_t offset);

  // Expires with the Host; a field the host reads is read through it.
  std::weak_ptr<ObjectStore* const> objects;
  std::string name;
  std::string label;
  std::vector<ValueType> argumentTypes;
  ValueType resultType;
  uint32_t function;
  uint32_t fieldOffset = 0;
  std::optional<PreparedCall> call;  // none for a field the host reads
};

}  // namespace standin
