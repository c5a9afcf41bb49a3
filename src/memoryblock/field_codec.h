// Fields read and written through codec rows. A field of `width` bytes (4 or
// 8) holds one unsigned unit in the member's byte order; the row says how
// that unit becomes the member's value (a Double, or decimal text) and back.
// The field follows FixedWidthField (ranges.h): one that fails reads as the
// value type's neutral result (0.0, nil) and is never written.
#pragma once

#include "kernels/byte_order.h"
#include "memoryblock/ranges.h"

// The order of the members that take no `LittleEndian` argument.
constexpr kernels::ByteOrder kPlainOrder = kernels::ByteOrder::LittleEndian;

template <typename Value>
struct FieldCodec {
  int32_t width;
  Value (*decode)(uint64_t unit);
  // Only the unit's low `width` bytes are stored.
  uint64_t (*encode)(Value value);
};

// The unit in the `width` bytes at `field`, and the storing of one.
uint64_t LoadUnit(const uint8_t* field, int32_t width, kernels::ByteOrder order);
void StoreUnit(uint8_t* field, int32_t width, uint64_t unit, kernels::ByteOrder order);

// A codec is a template argument, so that each member calls its decode and
// encode directly and no row of function addresses is kept in the data.
template <const auto& codec>
auto ReadField(HostObject block, int32_t offset, kernels::ByteOrder order) {
  const Ruling<ByteRange> field = FixedWidthField(DeferredBlockView(block), offset, codec.width);
  if (field.IsRefused()) return decltype(codec.decode(0)){};
  return codec.decode(LoadUnit(field->start, codec.width, order));
}

// The value is looked at (a String read) only once the field is known to fit.
template <const auto& codec, typename Value>
void WriteField(HostObject block, int32_t offset, kernels::ByteOrder order, Value value) {
  const Ruling<ByteRange> field = FixedWidthField(DeferredBlockView(block), offset, codec.width);
  if (!field.IsRefused()) StoreUnit(field->start, codec.width, codec.encode(value), order);
}

// A field row, as a group's source lists its fields: the codec of the field
// `Name`, `width` bytes whose unit `decode` makes a `Value` and `encode` makes
// from one, and the field's four members, which DECLARE_FIELD_MEMBERS
// (field_members.h) declares: Name##ZKT and its setter Set##Name##ZKT in the
// plain order, and Name##EndianZKT and Set##Name##EndianZKT, which take the
// host's LittleEndian word. A new field is one row, one declaration in the
// group's header and its two registration rows.
#define FIELD_ROW(Name, Value, width, decode, encode)                                   \
  constexpr FieldCodec<Value> k##Name##Codec{width, decode, encode};                    \
  Value Name##ZKT(HostObject instance, int32_t offset) {                                \
    return ReadField<k##Name##Codec>(instance, offset, kPlainOrder);                    \
  }                                                                                     \
  void Set##Name##ZKT(HostObject instance, int32_t offset, Value value) {               \
    WriteField<k##Name##Codec>(instance, offset, kPlainOrder, value);                   \
  }                                                                                     \
  Value Name##EndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian) {   \
    return ReadField<k##Name##Codec>(instance, offset, ByteOrderOf(littleEndian));      \
  }                                                                                     \
  void Set##Name##EndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian, \
                            Value value) {                                              \
    WriteField<k##Name##Codec>(instance, offset, ByteOrderOf(littleEndian), value);     \
  }
