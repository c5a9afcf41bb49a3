// The registration records the host reads: arrays of 32-bit words whose
// addresses the host keeps for the life of the process. Every word the host
// reads is pinned below to the place it reads it from.
#pragma once

#include "platform/libc.h"
#include "platform/target.h"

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

static_assert(sizeof(PluginFunction) == 4 && sizeof(void*) == 4,
              "a record word holds a function or text address");

static_assert(offsetof(MethodRecord, function) == 0);
static_assert(offsetof(MethodRecord, setter) == 4);
static_assert(offsetof(MethodRecord, declaration) == 8);
static_assert(offsetof(MethodRecord, flags) == 12);
static_assert(sizeof(MethodRecord) == 16 && alignof(MethodRecord) == 4);

static_assert(offsetof(LegacyMethodRecord, function) == 0);
static_assert(offsetof(LegacyMethodRecord, setter) == 4);
static_assert(offsetof(LegacyMethodRecord, declaration) == 8);
static_assert(sizeof(LegacyMethodRecord) == 12 && alignof(LegacyMethodRecord) == 4);

static_assert(offsetof(PropertyRecord, name) == 4);
static_assert(offsetof(PropertyRecord, type) == 8);
static_assert(offsetof(PropertyRecord, flags) == 12);
static_assert(offsetof(PropertyRecord, getter) == 16);
static_assert(offsetof(PropertyRecord, setter) == 20);
static_assert(offsetof(PropertyRecord, fieldOffset) == 24);
static_assert(sizeof(PropertyRecord) == 40 && alignof(PropertyRecord) == 4);

static_assert(offsetof(ClassRecord, version) == 0);
static_assert(offsetof(ClassRecord, name) == 4);
static_assert(offsetof(ClassRecord, dataSize) == 12);
static_assert(offsetof(ClassRecord, dataOffset) == 16);
static_assert(offsetof(ClassRecord, destructor) == 24);
static_assert(offsetof(ClassRecord, properties) == 28);
static_assert(offsetof(ClassRecord, propertyCount) == 32);
static_assert(offsetof(ClassRecord, methods) == 36);
static_assert(offsetof(ClassRecord, methodCount) == 40);
static_assert(offsetof(ClassRecord, flags) == 80);
static_assert(sizeof(ClassRecord) == 128 && alignof(ClassRecord) == 4);
