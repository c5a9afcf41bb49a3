// Fields of a block that are not numbers: the address of a byte, raw text,
// four-character codes and FSSpec records. None of them reports a failure: a
// field that does not lie in the block gives nil or 0, or changes nothing.
// The address follows AddressRange and the text TextRange (ranges.h), cut at
// a sized block's end; the code and the record follow FixedWidthField, whole
// or not at all. Every object returned belongs to the caller; arguments are
// never released.
#pragma once

#include "host/host_api.h"

int32_t AddressZKT(HostObject instance, int32_t offset);

HostString GetStringZKT(HostObject instance, int32_t offset, int32_t numBytes);
void SetStringZKT(HostObject instance, HostString str, int32_t offset);

HostString OSTypeZKT(HostObject instance, int32_t offset);
void SetOSTypeZKT(HostObject instance, int32_t offset, HostString value);

HostObject FSSpecZKT(HostObject instance, int32_t offset);
void SetFSSpecZKT(HostObject instance, int32_t offset, HostObject value);
