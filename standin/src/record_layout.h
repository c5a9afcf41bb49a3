// The records a plugin registers, word by word, as the host reads them. Every
// record is an array of 32-bit little-endian words.
//
// The stand-in keeps its own description of these layouts and never includes
// the plugin's headers: it plays the host, and a host that read the records
// through the plugin's own definitions would agree with any mistake in them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace standin {

// The NUL-terminated text that a record word points to; empty for 0.
inline std::string TextAt(uint32_t address) {
  return address != 0 ? std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)))
                      : std::string();
}

// A method record, a global method's or a class member's: 4 words, the last
// of them flags. A host older than 5.9 reads 3-word records, without the flags.
namespace method_record {
constexpr size_t kFunction = 0;
constexpr size_t kSetter = 1;       // 0 when the method is not assignable
constexpr size_t kDeclaration = 2;  // address of the declaration's text
constexpr size_t kWords = 4;
constexpr size_t kLegacyWords = 3;
}  // namespace method_record

// A property record: 10 words. Word 0 is reserved, word 3 holds flags and
// words 7 to 9 are reserved.
namespace property_record {
constexpr size_t kName = 1;      // address of the name's text
constexpr size_t kTypeName = 2;  // address of the type name's text
constexpr size_t kGetter = 4;    // kHostReadsField: the host reads the field itself
constexpr size_t kSetter = 5;
constexpr size_t kFieldOffset = 6;  // bytes into the instance's plugin data
constexpr size_t kWords = 10;
}  // namespace property_record

// A class record, which a class extension's record shares: 32 words. Word 0
// holds the record's version and word 20 flags; words 2, 5, 11 to 19 and 21
// to 31 are reserved.
namespace class_record {
constexpr size_t kName = 1;        // address of the class name's text
constexpr size_t kDataSize = 3;    // bytes of plugin data in each instance
constexpr size_t kDataOffset = 4;  // where that data starts; the host writes it at registration
constexpr size_t kDestructor = 6;  // 0 when the class has none
constexpr size_t kProperties = 7;  // address of the first property record
constexpr size_t kPropertyCount = 8;
constexpr size_t kMethods = 9;  // address of the first method record
constexpr size_t kMethodCount = 10;
}  // namespace class_record

}  // namespace standin
