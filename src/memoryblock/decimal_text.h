// 64-bit fields read and written as decimal text, signed or unsigned, at any
// byte offset. The plain members use little-endian order; the Endian members
// take the host's `LittleEndian` Boolean word.
//
// A getter returns a new MacRoman String, or nil when the field fails
// FixedWidthField (ranges.h). Each member is assignable: its setter is named Set + the
// member's name and takes the assigned String (maybe nil) last; it reads
// neither the String nor the block when the field fails.
#pragma once

#include "memoryblock/field_members.h"

// Int64StrZKT, SetInt64StrZKT, Int64StrEndianZKT and SetInt64StrEndianZKT: signed.
DECLARE_FIELD_MEMBERS(Int64Str, HostString);
// UInt64StrZKT and its three fellows: unsigned.
DECLARE_FIELD_MEMBERS(UInt64Str, HostString);
