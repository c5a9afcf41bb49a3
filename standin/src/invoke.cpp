#include "invoke.h"

#include <ffi.h>

#include <stdexcept>

namespace standin {

namespace {

ffi_type* FfiTypeOf(ValueType type) {
  switch (type) {
    case ValueType::Nothing: return &ffi_type_void;
    case ValueType::Integer: return &ffi_type_sint32;
    case ValueType::Boolean: return &ffi_type_uint32;
    case ValueType::Double: return &ffi_type_double;
    case ValueType::String:
    case ValueType::MemoryBlock:
    case ValueType::FolderItem: return &ffi_type_pointer;
  }
  throw std::logic_error("no C type for this value");
}

union Slot {
  int32_t integer;
  uint32_t word;
  double number;
  void* pointer;
};

Slot SlotFor(ValueType type, const Value& value) {
  Slot slot{};
  switch (type) {
    case ValueType::Integer: slot.integer = value.AsInteger(); break;
    case ValueType::Boolean: slot.word = value.BooleanWord(); break;
    case ValueType::Double: slot.number = value.AsDouble(); break;
    default: slot.pointer = value.AsObject(); break;
  }
  return slot;
}

}  // namespace

Value Invoke(uint32_t function, const CallShape& shape, const std::vector<Value>& arguments) {
  if (arguments.size() != shape.parameterTypes.size()) {
    throw std::logic_error("argument count does not match the declaration");
  }
  std::vector<ffi_type*> types;
  std::vector<Slot> slots;
  if (shape.hasSelf) {
    types.push_back(&ffi_type_pointer);
    Slot self{};
    self.pointer = shape.self;
    slots.push_back(self);
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    types.push_back(FfiTypeOf(shape.parameterTypes[i]));
    slots.push_back(SlotFor(shape.parameterTypes[i], arguments[i]));
  }
  std::vector<void*> values;
  for (Slot& slot : slots) values.push_back(&slot);

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()),
                   FfiTypeOf(shape.resultType), types.data()) != FFI_OK) {
    throw std::runtime_error("libffi cannot describe this call");
  }
  union {
    ffi_arg word;
    double number;
  } result{};
  ffi_call(&cif, reinterpret_cast<void (*)()>(static_cast<uintptr_t>(function)), &result,
           values.data());

  switch (shape.resultType) {
    case ValueType::Nothing: return Value();
    case ValueType::Integer: return Value(static_cast<int32_t>(result.word));
    case ValueType::Boolean: return Value::Boolean(static_cast<uint32_t>(result.word));
    case ValueType::Double: return Value(result.number);
    default:
      return Value::Object(shape.resultType,
                           reinterpret_cast<ObjectRef>(static_cast<uintptr_t>(result.word)));
  }
}

}  // namespace standin
