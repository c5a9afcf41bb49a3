// Calls a plugin function with the C signature its declaration implies:
// the instance first (when there is one), Integer as int32_t, Boolean as a
// 32-bit word, Double, and Strings, MemoryBlocks and FolderItems as object
// references; a setter gets the assigned value last and gives no result.
#pragma once

#include <ffi.h>
#include <stdint.h>

#include <span>

#include "standin/value.h"

namespace standin {

// Whether `value` can cross as a parameter of `type`: any object (nil
// included) for an object type, a value of that very type otherwise.
bool PassesAs(const Value& value, ValueType type);

// One function and its signature, with libffi's description of the call
// made once, so that each call only converts its arguments.
class PreparedCall {
 public:
  // The most arguments a call takes, besides the instance.
  static constexpr size_t kMaxArguments = 8;

  // `argumentTypes` must outlive the call. Throws std::logic_error for more
  // than kMaxArguments of them.
  PreparedCall(uint32_t function, bool takesSelf, std::span<const ValueType> argumentTypes,
               ValueType resultType);
  // libffi's description points into the object.
  PreparedCall(const PreparedCall&) = delete;
  PreparedCall& operator=(const PreparedCall&) = delete;

  // `arguments` holds one value per argument type, each passing as its type.
  Value operator()(ObjectRef self, std::span<const Value> arguments) const;

 private:
  uint32_t function_;
  bool takesSelf_;
  std::span<const ValueType> argumentTypes_;
  ValueType resultType_;
  ffi_type* ffiTypes_[kMaxArguments + 1];
  mutable ffi_cif cif_;  // ffi_call takes it as mutable, and reads it only
};

}  // namespace standin
