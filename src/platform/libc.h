// Everything the plugin takes from the C library, in one place: byte moves,
// compares, searches and fills (memcpy, memmove, memset, memcmp, memchr) and
// the zero-filled allocator with its release (calloc, free). The plugin's
// binary check holds its imports to this list and NewPtr.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
