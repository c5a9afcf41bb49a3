// Everything the plugin takes from the C library, in one place: byte moves,
// compares and fills, and the zero-filled allocator with its release. The
// plugin's binary checks hold its imports to the list below (and NewPtr,
// which the loading process provides), so a new one is a decision made here.
//
// Imports: memcpy memmove memset memcmp calloc free
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__APPLE__)
// The Mac OS X bundle is compiled without any system's headers (only the
// compiler's own, such as stddef.h and stdint.h), so the functions of the
// list are declared here, as the C library defines them.
extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int byte, size_t count);
int memcmp(const void* left, const void* right, size_t count);
void* calloc(size_t count, size_t size);
void free(void* block);
}
#else
#include <stdlib.h>
#include <string.h>
#endif
