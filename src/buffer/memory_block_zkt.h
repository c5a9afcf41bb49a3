// MemoryBlockZKT: a host class whose instances own one zero-filled buffer and
// show it as a MemoryBlock (Memory), an address (Address) and a size (Size).
#pragma once

#include "host/host_api.h"
#include "host/records.h"

// The plugin data of each instance, which the host reads for the three
// properties: Memory at byte 0, Size at 4, Address at 8.
struct BufferData {
  HostObject memory;  // an open-ended block over the buffer, holding one reference
  int32_t size;
  int32_t address;
};
static_assert(offsetof(BufferData, memory) == 0);
static_assert(offsetof(BufferData, size) == 4);
static_assert(offsetof(BufferData, address) == 8);
static_assert(sizeof(BufferData) == 12 && alignof(BufferData) == 4);

// The class as the host registers it. The host writes the data offset into
// it at registration, and an older host's method table is put in its place.
extern ClassRecord gMemoryBlockZKTClass;

// Releases the block, then frees the buffer it covers; the instance is empty
// afterwards. Also the class's destructor.
void Close(HostObject instance);

// Replaces whatever the instance owned by a new zero-filled buffer of `size`
// bytes. False, with the instance empty, when size is 0 or less or the
// buffer cannot be had.
int32_t Create(HostObject instance, int32_t size);
