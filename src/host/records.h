// The registration records the host reads: arrays of 32-bit words whose
// addresses the host keeps for the life of the process.
#pragma once

#include <stdint.h>

static_assert(sizeof(void*) == 4, "the host's records are made of 32-bit words");

// Any plugin function, as a record word holds it; the host calls it with the
// signature that the member's declaration implies.
using PluginFunction = void (*)();

// Values the host expects in the words that carry no other meaning.
constexpr uint32_t kPluginInterfaceVersion = 9;
constexpr uint32_t kMethodRecordFlags = 4;
constexpr uint32_t kPropertyRecordFlags = 6;
constexpr uint32_t kClassRecordFlags = 4;

struct MethodRecord {
  PluginFunction function;  // instance first, then the declared arguments
  PluginFunction setter;    // or null when the method is not assignable
  const char* declaration;
  uint32_t flags;
};

// What a host older than 5.9 reads: a method record without its last word.
struct LegacyMethodRecord {
  PluginFunction function;
  PluginFunction setter;
  const char* declaration;
};

struct PropertyRecord {
  uint32_t reserved0;
  const char* name;
  const char* type;
  uint32_t flags;
  PluginFunction getter;  // or HOST_READS_FIELD
  PluginFunction setter;  // always null: every property is read-only
  uint32_t fieldOffset;   // in the instance's plugin data, read when getter is HOST_READS_FIELD
  uint32_t reserved7[3];
};

// A getter word of all ones asks the host to read the property's word itself.
#define HOST_READS_FIELD reinterpret_cast<PluginFunction>(~uintptr_t{0})

struct ClassRecord {
  uint32_t version;
  const char* name;
  uint32_t reserved2;
  uint32_t dataSize;    // bytes of plugin data in each instance
  uint32_t dataOffset;  // written by the host at registration
  uint32_t reserved5;
  PluginFunction destructor;
  const PropertyRecord* properties;
  uint32_t propertyCount;
  const void* methods;  // MethodRecord[], or LegacyMethodRecord[] for an older host
  uint32_t methodCount;
  uint32_t reserved11[9];
  uint32_t flags;
  uint32_t reserved21[11];
};

static_assert(sizeof(MethodRecord) == 16);
static_assert(sizeof(LegacyMethodRecord) == 12);
static_assert(sizeof(PropertyRecord) == 40);
static_assert(sizeof(ClassRecord) == 128);
