/*
 * Describes a C call to libffi once, in the PreparedCall constructor, and then makes it as often
 * as asked. FfiTypeOf picks the C type of a parameter, SlotFor stores a value in the matching
 * form, and the call operator passes libffi the addresses of those slots and turns the raw result
 * back into a Value. The types and the slots have to follow the same order, the instance first
 * when there is one.
 */
#include "invoke.h"

#include <stdexcept>
#include <string>

namespace standin {

namespace {

ffi_type* FfiTypeOf(ValueType type) {
  switch (type) {
    case ValueType::Nothing:
      return &ffi_type_void;
    case ValueType::Integer:
      return &ffi_type_sint32;
    case ValueType::Boolean:
      return &ffi_type_uint32;
    case ValueType::Double:
      return &ffi_type_double;
    case ValueType::String:
    case ValueType::MemoryBlock:
    case ValueType::FolderItem:
      return &ffi_type_pointer;
  }
  throw std::logic_error("no C type for this value");
}

bool IsObjectType(ValueType type) {
  return type == ValueType::String || type == ValueType::MemoryBlock ||
         type == ValueType::FolderItem;
}

// libffi gets only a slot's address and reads as many bytes as the parameter's ffi_type says, so
// the member written has to agree with FfiTypeOf.
union Slot {
  int32_t integer;
  uint32_t word;
  double number;
  void* pointer;
};

Slot SlotFor(ValueType type, const Value& value) {
  Slot slot{};
  switch (type) {
    case ValueType::Integer:
      slot.integer = value.AsInteger();
      break;
    case ValueType::Boolean:
      slot.word = value.BooleanWord();
      break;
    case ValueType::Double:
      slot.number = value.AsDouble();
      break;
    default:
      slot.pointer = value.AsObject();
      break;
  }
  return slot;
}

}  // namespace

bool PassesAs(const Value& value, ValueType type) {
  if (IsObjectType(type)) return value.IsObject();
  return !value.IsObject() && value.Type() == type;
}

PreparedCall::PreparedCall(uint32_t function, bool takesSelf,
                           std::span<const ValueType> argumentTypes, ValueType resultType)
    : function_(function),
      takesSelf_(takesSelf),
      argumentTypes_(argumentTypes),
      resultType_(resultType) {
  // Checked before the loop below, because ffiTypes_ has room for the instance and kMaxArguments
  // types and no more.
  if (argumentTypes.size() > kMaxArguments) {
    throw std::logic_error("a call of more than " + std::to_string(kMaxArguments) + " arguments");
  }
  size_t count = 0;
  if (takesSelf) ffiTypes_[count++] = &ffi_type_pointer;
  for (ValueType type : argumentTypes) ffiTypes_[count++] = FfiTypeOf(type);
  if (ffi_prep_cif(&cif_, FFI_DEFAULT_ABI, static_cast<unsigned>(count), FfiTypeOf(resultType),
                   ffiTypes_) != FFI_OK) {
    throw std::runtime_error("libffi cannot describe this call");
  }
}

Value PreparedCall::operator()(ObjectRef self, std::span<const Value> arguments) const {
  Slot slots[kMaxArguments + 1];
  void* values[kMaxArguments + 1];
  size_t count = 0;
  if (takesSelf_) slots[count++].pointer = self;
  // The count comes from the types, not from `arguments`, so a shorter span would be read past its
  // end.
  for (size_t i = 0; i < argumentTypes_.size(); ++i) {
    slots[count++] = SlotFor(argumentTypes_[i], arguments[i]);
  }
  for (size_t i = 0; i < count; ++i) values[i] = &slots[i];

  // libffi widens an integer result to a full ffi_arg, hence `word`; a double is written as it is
  // and needs its own member.
  union {
    ffi_arg word;
    double number;
  } result{};
  // libffi's i386 ffi_call places the arguments at a 16-byte boundary it
  // makes itself (ffi_call_int rounds its alloca'd block up to 16, then
  // ffi_call_i386 calls with the stack pointer there), whatever its caller's
  // stack: every member is entered as Darwin's i386 rule has it.
  ffi_call(&cif_, reinterpret_cast<void (*)()>(static_cast<uintptr_t>(function_)), &result, values);

  switch (resultType_) {
    case ValueType::Nothing:
      return Value();
    case ValueType::Integer:
      return Value(static_cast<int32_t>(result.word));
    case ValueType::Boolean:
      return Value::Boolean(static_cast<uint32_t>(result.word));
    case ValueType::Double:
      return Value(result.number);
    default:
      return Value::Object(resultType_,
                           reinterpret_cast<ObjectRef>(static_cast<uintptr_t>(result.word)));
  }
}

}  // namespace standin
