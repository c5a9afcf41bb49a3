// Every version of each kernel that has more than one, by name. The plain
// version, one unit at a time, comes first in each table: the tests hold every
// later row to it, and the benchmarks time every row side by side. A new
// version of a kernel is one more row here, with the vector level it needs:
// a row this processor cannot run is left out of the table as it is read.
#pragma once

#include <initializer_list>
#include <vector>

#include "kernels/compare.h"
#include "kernels/cpu.h"
#include "kernels/decimal.h"
#include "kernels/find.h"
#include "kernels/gather.h"
#include "kernels/transforms.h"

template <typename Function>
struct KernelVariant {
  const char* name;
  Function* function;
  kernels::VectorLevel level = kernels::VectorLevel::SSE2;
};

template <typename Function>
using KernelVariants = std::vector<KernelVariant<Function>>;

// The rows this processor can run, in their order.
template <typename Function>
KernelVariants<Function> Runnable(std::initializer_list<KernelVariant<Function>> rows) {
  KernelVariants<Function> runnable;
  for (const KernelVariant<Function>& row : rows) {
    if (kernels::CanRun(row.level)) runnable.push_back(row);
  }
  return runnable;
}

inline const auto kReverseBytesVariants = Runnable<decltype(kernels::ReverseBytes)>({
    {"plain", kernels::plain::ReverseBytes},
    {"fast", kernels::ReverseBytes},
    {"sse2", kernels::sse2::ReverseBytes, kernels::VectorLevel::SSE2},
    {"ssse3", kernels::ssse3::ReverseBytes, kernels::VectorLevel::SSSE3},
    {"avx2", kernels::avx2::ReverseBytes, kernels::VectorLevel::AVX2},
});

inline const auto kSwapEachUnit16Variants = Runnable<decltype(kernels::SwapEachUnit16)>({
    {"plain", kernels::plain::SwapEachUnit16},
    {"fast", kernels::SwapEachUnit16},
    {"sse2", kernels::sse2::SwapEachUnit16, kernels::VectorLevel::SSE2},
    {"ssse3", kernels::ssse3::SwapEachUnit16, kernels::VectorLevel::SSSE3},
    {"avx2", kernels::avx2::SwapEachUnit16, kernels::VectorLevel::AVX2},
});

inline const auto kSwapEachUnit32Variants = Runnable<decltype(kernels::SwapEachUnit32)>({
    {"plain", kernels::plain::SwapEachUnit32},
    {"fast", kernels::SwapEachUnit32},
    {"sse2", kernels::sse2::SwapEachUnit32, kernels::VectorLevel::SSE2},
    {"ssse3", kernels::ssse3::SwapEachUnit32, kernels::VectorLevel::SSSE3},
    {"avx2", kernels::avx2::SwapEachUnit32, kernels::VectorLevel::AVX2},
});

inline const auto kInvertBytesVariants = Runnable<decltype(kernels::InvertBytes)>({
    {"plain", kernels::plain::InvertBytes},
    {"fast", kernels::InvertBytes},
    {"sse2", kernels::sse2::InvertBytes, kernels::VectorLevel::SSE2},
    {"avx2", kernels::avx2::InvertBytes, kernels::VectorLevel::AVX2},
});

inline const auto kFillBytesVariants = Runnable<decltype(kernels::FillBytes)>({
    {"plain", kernels::plain::FillBytes},
    {"fast", kernels::FillBytes},
});

inline const auto kReverseBitsVariants = Runnable<decltype(kernels::ReverseBits)>({
    {"plain", kernels::plain::ReverseBits},
    {"chosen", kernels::ReverseBits},
    {"sse2", kernels::sse2::ReverseBits},
    {"ssse3", kernels::ssse3::ReverseBits, kernels::VectorLevel::SSSE3},
    {"avx2", kernels::avx2::ReverseBits, kernels::VectorLevel::AVX2},
});

inline const auto kFirstDifferenceVariants = Runnable<decltype(kernels::FirstDifference)>({
    {"plain", kernels::plain::FirstDifference},
    {"fast", kernels::FirstDifference},
    {"sse2", kernels::sse2::FirstDifference, kernels::VectorLevel::SSE2},
    {"avx2", kernels::avx2::FirstDifference, kernels::VectorLevel::AVX2},
});

inline const auto kFindFirstVariants = Runnable<decltype(kernels::FindFirst)>({
    {"plain", kernels::plain::FindFirst},
    {"chosen", kernels::FindFirst},
    {"two-way", kernels::two_way::FindFirst},
    {"sse2", kernels::sse2::FindFirst},
    {"avx2", kernels::avx2::FindFirst, kernels::VectorLevel::AVX2},
});

inline const auto kFormatUInt64Variants = Runnable<decltype(kernels::FormatUInt64)>({
    {"plain", kernels::plain::FormatUInt64},
    {"fast", kernels::FormatUInt64},
});

inline const auto kGatherBytesVariants = Runnable<decltype(kernels::GatherBytes)>({
    {"plain", kernels::plain::GatherBytes},
    {"fast", kernels::GatherBytes},
    {"sse2", kernels::sse2::GatherBytes, kernels::VectorLevel::SSE2},
    {"ssse3", kernels::ssse3::GatherBytes, kernels::VectorLevel::SSSE3},
});

inline const auto kGatherBitsVariants = Runnable<decltype(kernels::GatherBits)>({
    {"plain", kernels::plain::GatherBits},
    {"fast", kernels::GatherBits},
    {"scalar", kernels::scalar::GatherBits, kernels::VectorLevel::SSE2},
    {"ssse3", kernels::ssse3::GatherBits, kernels::VectorLevel::SSSE3},
});
