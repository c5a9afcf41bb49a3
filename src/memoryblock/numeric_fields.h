// Integer fields read and written as Doubles: unsigned 32-bit, signed 64-bit
// and unsigned 64-bit, at any byte offset. The plain members use little-endian
// order; the Endian members take the host's `LittleEndian` Boolean word.
//
// Each member is assignable. Its setter is named Set + the member's name and
// takes the assigned Double last. A field that fails FixedWidthField
// (ranges.h) reads as 0.0 and is never written.
#pragma once

#include "host/host_api.h"

double ULongZKT(HostObject instance, int32_t offset);
void SetULongZKT(HostObject instance, int32_t offset, double value);
double ULongEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian);
void SetULongEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian, double value);

double Int64DoubleZKT(HostObject instance, int32_t offset);
void SetInt64DoubleZKT(HostObject instance, int32_t offset, double value);
double Int64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian);
void SetInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                             double value);

double UInt64DoubleZKT(HostObject instance, int32_t offset);
void SetUInt64DoubleZKT(HostObject instance, int32_t offset, double value);
double UInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian);
void SetUInt64DoubleEndianZKT(HostObject instance, int32_t offset, uint32_t littleEndian,
                              double value);
