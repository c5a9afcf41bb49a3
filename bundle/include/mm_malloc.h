/* The compiler's vector intrinsics headers include <mm_malloc.h> for
   _mm_malloc and _mm_free, which need the C library's stdlib.h. The bundle is
   built without any system's headers and takes nothing from them: what it
   takes from the C library is declared in src/platform/libc.h. So this stands
   in for the compiler's own mm_malloc.h, and declares nothing. */
#pragma once
