#pragma once

#include <stdint.h>

// Hands the host the MemoryBlock extension, the MemoryBlockZKT class and the
// global method, in that order; each goes on whatever became of the one before.
void RegisterPlugin();

// Where the host puts the plugin's data inside each MemoryBlockZKT instance,
// as it wrote it into the class record at registration.
uint32_t MemoryBlockZKTDataOffset();
