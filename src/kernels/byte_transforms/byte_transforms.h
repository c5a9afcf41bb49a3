// In-place byte transforms over a run of memory. They know nothing of blocks:
// the caller has settled which bytes they may change. Each has a plain
// version, one unit at a time, that the tests hold the others to.
#pragma once

#include "kernels/versions.h"
#include "platform/libc.h"

namespace kernels {

// Reverses the order of `count` bytes.
using ReverseBytesFunction = void(uint8_t* bytes, size_t count);
// Exchanges the two bytes of each of `units` 16-bit units, or reverses the
// four bytes of each of `units` 32-bit units, at any alignment.
using SwapEachUnitFunction = void(uint8_t* bytes, size_t units);
// Replaces each of `count` bytes by its complement.
using InvertBytesFunction = void(uint8_t* bytes, size_t count);
using FillBytesFunction = void(uint8_t* bytes, size_t count, uint8_t value);

namespace plain {
ReverseBytesFunction ReverseBytes;
SwapEachUnitFunction SwapEachUnit16;
SwapEachUnitFunction SwapEachUnit32;
InvertBytesFunction InvertBytes;
FillBytesFunction FillBytes;
}  // namespace plain

// The vector versions, each to be run only where its level can: 16 bytes at
// a time with SSE2, or with SSSE3's byte shuffle, and 32 at a time with AVX2.
// A run shorter than a vector goes to the version of the level below.
namespace sse2 {
ReverseBytesFunction ReverseBytes;
SwapEachUnitFunction SwapEachUnit16;
SwapEachUnitFunction SwapEachUnit32;
InvertBytesFunction InvertBytes;
}  // namespace sse2

namespace ssse3 {
ReverseBytesFunction ReverseBytes;
SwapEachUnitFunction SwapEachUnit16;
SwapEachUnitFunction SwapEachUnit32;
}  // namespace ssse3

namespace avx2 {
ReverseBytesFunction ReverseBytes;
SwapEachUnitFunction SwapEachUnit16;
SwapEachUnitFunction SwapEachUnit32;
InvertBytesFunction InvertBytes;
}  // namespace avx2

// The C library's memset, which must be given a valid pointer even for no
// bytes: a range of no bytes may start anywhere, null included.
namespace libc {
FillBytesFunction FillBytes;
}

inline constexpr Version<ReverseBytesFunction> kReverseBytesVersions[] = {
    {"plain", VectorLevel::SSE2, plain::ReverseBytes},
    {"sse2", VectorLevel::SSE2, sse2::ReverseBytes},
    {"ssse3", VectorLevel::SSSE3, ssse3::ReverseBytes},
    {"avx2", VectorLevel::AVX2, avx2::ReverseBytes},
};
inline constexpr Version<SwapEachUnitFunction> kSwapEachUnit16Versions[] = {
    {"plain", VectorLevel::SSE2, plain::SwapEachUnit16},
    {"sse2", VectorLevel::SSE2, sse2::SwapEachUnit16},
    {"ssse3", VectorLevel::SSSE3, ssse3::SwapEachUnit16},
    {"avx2", VectorLevel::AVX2, avx2::SwapEachUnit16},
};
inline constexpr Version<SwapEachUnitFunction> kSwapEachUnit32Versions[] = {
    {"plain", VectorLevel::SSE2, plain::SwapEachUnit32},
    {"sse2", VectorLevel::SSE2, sse2::SwapEachUnit32},
    {"ssse3", VectorLevel::SSSE3, ssse3::SwapEachUnit32},
    {"avx2", VectorLevel::AVX2, avx2::SwapEachUnit32},
};
// SSSE3's shuffle does not help a complement.
inline constexpr Version<InvertBytesFunction> kInvertBytesVersions[] = {
    {"plain", VectorLevel::SSE2, plain::InvertBytes},
    {"sse2", VectorLevel::SSE2, sse2::InvertBytes},
    {"avx2", VectorLevel::AVX2, avx2::InvertBytes},
};
inline constexpr Version<FillBytesFunction> kFillBytesVersions[] = {
    {"plain", VectorLevel::SSE2, plain::FillBytes},
    {"memset", VectorLevel::SSE2, libc::FillBytes},
};

// The pointers the kernels below call through (kernels/versions.h).
namespace chosen {
extern KernelPointer<ReverseBytesFunction> reverseBytes;
extern KernelPointer<SwapEachUnitFunction> swapEachUnit16;
extern KernelPointer<SwapEachUnitFunction> swapEachUnit32;
extern KernelPointer<InvertBytesFunction> invertBytes;
}  // namespace chosen

inline void ReverseBytes(uint8_t* bytes, size_t count) {
  chosen::reverseBytes.Load()(bytes, count);
}
inline void SwapEachUnit16(uint8_t* bytes, size_t units) {
  chosen::swapEachUnit16.Load()(bytes, units);
}
inline void SwapEachUnit32(uint8_t* bytes, size_t units) {
  chosen::swapEachUnit32.Load()(bytes, units);
}
inline void InvertBytes(uint8_t* bytes, size_t count) { chosen::invertBytes.Load()(bytes, count); }
inline void FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  libc::FillBytes(bytes, count, value);
}

}  // namespace kernels
