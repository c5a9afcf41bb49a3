// Everything the plugin takes from the C library, in one place: byte moves,
// compares, searches and fills, and the zero-filled allocator with its
// release. The plugin's binary check holds its imports to the list below
// (and NewPtr, which the loading process provides), so a new one is a
// decision made here.
//
// Imports: memcpy memmove memset memcmp memchr calloc free
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
