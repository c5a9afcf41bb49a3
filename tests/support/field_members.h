// The members that read and write a fixed-width integer field, as the tests
// call them: the plain ones in little-endian order, the Endian ones with the
// Boolean word that picks the order.
#pragma once

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/plugin_test.h"

constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

struct FieldMember {
  const char* name;
  int32_t width;
  std::optional<uint32_t> littleEndian;  // the Boolean word of an Endian member
  bool decimalText;                      // exchanges a String rather than a Double

  bool IsBigEndian() const { return littleEndian && (*littleEndian & 0xFF) == 0; }

  std::vector<Value> Arguments(int32_t offset) const {
    if (!littleEndian) return {offset};
    return {offset, Value::Boolean(*littleEndian)};
  }

  std::string Describe(int32_t offset) const {
    std::string text = std::string(name) + "(" + std::to_string(offset);
    if (littleEndian) text += IsBigEndian() ? ", False" : ", True";
    return text + ")";
  }
};

inline void PrintTo(const FieldMember& member, std::ostream* out) { *out << member.Describe(0); }

inline const FieldMember kULong{"ULongZKT", 4, std::nullopt, false};
inline const FieldMember kULongLittle{"ULongEndianZKT", 4, kTrue, false};
inline const FieldMember kULongBig{"ULongEndianZKT", 4, kFalse, false};
inline const FieldMember kInt64{"Int64DoubleZKT", 8, std::nullopt, false};
inline const FieldMember kInt64Little{"Int64DoubleEndianZKT", 8, kTrue, false};
inline const FieldMember kInt64Big{"Int64DoubleEndianZKT", 8, kFalse, false};
inline const FieldMember kUInt64{"UInt64DoubleZKT", 8, std::nullopt, false};
inline const FieldMember kUInt64Little{"UInt64DoubleEndianZKT", 8, kTrue, false};
inline const FieldMember kUInt64Big{"UInt64DoubleEndianZKT", 8, kFalse, false};

inline const FieldMember kInt64Str{"Int64StrZKT", 8, std::nullopt, true};
inline const FieldMember kInt64StrLittle{"Int64StrEndianZKT", 8, kTrue, true};
inline const FieldMember kInt64StrBig{"Int64StrEndianZKT", 8, kFalse, true};
inline const FieldMember kUInt64Str{"UInt64StrZKT", 8, std::nullopt, true};
inline const FieldMember kUInt64StrLittle{"UInt64StrEndianZKT", 8, kTrue, true};
inline const FieldMember kUInt64StrBig{"UInt64StrEndianZKT", 8, kFalse, true};

// The eight bytes of `value` in little-endian order.
inline Bytes Little(uint64_t value) {
  Bytes bytes(8);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return bytes;
}

// The eight bytes of `value` in the order `member` uses.
inline Bytes InOrderOf(const FieldMember& member, uint64_t value) {
  Bytes bytes = Little(value);
  if (member.IsBigEndian()) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

inline Value StringValue(ObjectRef string) {
  return Value::Object(standin::ValueType::String, string);
}
