// Calls a plugin function with the C signature its declaration implies:
// the instance first (when there is one), Integer as int32_t, Boolean as a
// 32-bit word, Double, and Strings, MemoryBlocks and FolderItems as object
// references; a setter gets the assigned value last and gives no result.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "standin/value.h"

namespace standin {

struct CallShape {
  bool hasSelf;
  ObjectRef self;
  std::vector<ValueType> parameterTypes;
  ValueType resultType;  // Nothing for a setter or a method without result
};

Value Invoke(uint32_t function, const CallShape& shape, const std::vector<Value>& arguments);

}  // namespace standin
