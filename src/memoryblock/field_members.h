// The four members of a field, as a field row makes them (FIELD_ROW,
// field_codec.h): Name##ZKT reads the field and Set##Name##ZKT assigns it, in
// little-endian order; Name##EndianZKT and Set##Name##EndianZKT take the
// host's `LittleEndian` Boolean word. Each setter takes its getter's
// parameters and then the assigned value, as the host calls an assignable
// member.
#pragma once

#include "host/host_api.h"

#define DECLARE_FIELD_MEMBERS(Name, Value)                                           \
  Value Name##ZKT(HostObject instance, int32_t offset);                              \
  void Set##Name##ZKT(HostObject instance, int32_t offset, Value value);             \
  Value Name##EndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian); \
  void Set##Name##EndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian, Value value)
