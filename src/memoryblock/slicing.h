// New blocks made from the bytes of others, the size property, and the global
// that wraps raw memory in a block. The slices follow SliceRange, SliceToEnd
// and SliceTail (ranges.h). Every block returned belongs to the caller.
#pragma once

#include "host/host_api.h"

HostObject LeftZKT(HostObject instance, int32_t length);
HostObject RightZKT(HostObject instance, int32_t length);
HostObject MidZKT(HostObject instance, int32_t offset);
HostObject MidZKT(HostObject instance, int32_t offset, int32_t length);
HostObject AppendZKT(HostObject instance, HostObject other);
int32_t BytesZKT(HostObject instance);
HostObject NewMemoryBlockFromPtrZKT(int32_t ptr);
