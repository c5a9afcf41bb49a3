// 64-bit fields read and written as decimal text, signed or unsigned, at any
// byte offset. The plain members use little-endian order; the Endian members
// take the host's `LittleEndian` Boolean word.
//
// A getter returns a new MacRoman String, or nil when the field fails
// FixedWidthField (ranges.h). Each member is assignable: its setter is named Set + the
// member's name and takes the assigned String (maybe nil) last; it reads
// neither the String nor the block when the field fails.
#pragma once

#include "host/host_api.h"

HostString Int64StrZKT(HostObject instance, int32_t offset);
void SetInt64StrZKT(HostObject instance, int32_t offset, HostString text);
HostString Int64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian);
void SetInt64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                          HostString text);

HostString UInt64StrZKT(HostObject instance, int32_t offset);
void SetUInt64StrZKT(HostObject instance, int32_t offset, HostString text);
HostString UInt64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian);
void SetUInt64StrEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                           HostString text);
