// Integer fields read and written as Doubles: unsigned 32-bit, signed 64-bit
// and unsigned 64-bit, at any byte offset. The plain members use little-endian
// order; the Endian members take the host's `LittleEndian` Boolean word.
//
// Each member is assignable. Its setter is named Set + the member's name and
// takes the assigned Double last. A field that fails FixedWidthField
// (ranges.h) reads as 0.0 and is never written.
#pragma once

#include "memoryblock/field_members.h"

// ULongZKT, SetULongZKT, ULongEndianZKT and SetULongEndianZKT: unsigned 32-bit.
DECLARE_FIELD_MEMBERS(ULong, double);
// Int64DoubleZKT and its three fellows: signed 64-bit.
DECLARE_FIELD_MEMBERS(Int64Double, double);
// UInt64DoubleZKT and its three fellows: unsigned 64-bit.
DECLARE_FIELD_MEMBERS(UInt64Double, double);
