// The one machine the plugin is built for. The host's records are made of
// 32-bit words, and the Double conversions round once, in SSE2 arithmetic,
// where x87 arithmetic would round twice.
#pragma once

#if !defined(__i386__) || !defined(__SSE2_MATH__)
#error "the plugin is built for 32-bit x86 with SSE2 Double arithmetic (-m32 -msse2 -mfpmath=sse)"
#endif
