#pragma once

// Hands the host the MemoryBlock extension, the MemoryBlockZKT class and the
// global method, in that order; each goes on whatever became of the one before.
void RegisterPlugin();
