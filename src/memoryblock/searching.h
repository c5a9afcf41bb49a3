// Finding the first occurrence of a byte pattern in a range of a block. The
// pattern comes from a host String or from a range of a block (maybe the same
// one); bytes are compared for plain equality, with no encoding applied.
// The ranges follow SearchRange and PatternRange (ranges.h): only a block
// that reports a size of exactly 0 is open-ended there, and a negative size
// refuses the call.
#pragma once

#include "host/host_api.h"

// What the search members return besides a position counted from byte 0 of
// the block. These are the only error codes the plugin has.
constexpr int32_t FindNotFound = -1;
constexpr int32_t FindBadArguments = -2;

int32_t FindStringZKT(HostObject instance, int32_t srcOfs, int32_t maxBytes, HostString target);
int32_t FindBytesZKT(HostObject instance, int32_t srcOfs, int32_t maxBytes, HostObject target,
                     int32_t targOfs, int32_t targLen);
