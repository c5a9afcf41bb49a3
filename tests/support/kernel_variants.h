// Every version of each kernel that has more than one, by name. The plain
// version, one unit at a time, comes first in each table: the tests hold every
// later row to it, and the benchmarks time every row side by side. A new
// version of a kernel is one more row here.
#pragma once

#include "kernels/compare.h"
#include "kernels/decimal.h"
#include "kernels/find.h"
#include "kernels/transforms.h"

template <typename Function>
struct KernelVariant {
  const char* name;
  Function* function;
};

inline constexpr KernelVariant<decltype(kernels::ReverseBytes)> kReverseBytesVariants[] = {
    {"plain", kernels::plain::ReverseBytes},
    {"fast", kernels::ReverseBytes},
};

inline constexpr KernelVariant<decltype(kernels::SwapEachUnit16)> kSwapEachUnit16Variants[] = {
    {"plain", kernels::plain::SwapEachUnit16},
    {"fast", kernels::SwapEachUnit16},
};

inline constexpr KernelVariant<decltype(kernels::SwapEachUnit32)> kSwapEachUnit32Variants[] = {
    {"plain", kernels::plain::SwapEachUnit32},
    {"fast", kernels::SwapEachUnit32},
};

inline constexpr KernelVariant<decltype(kernels::InvertBytes)> kInvertBytesVariants[] = {
    {"plain", kernels::plain::InvertBytes},
    {"fast", kernels::InvertBytes},
};

inline constexpr KernelVariant<decltype(kernels::FillBytes)> kFillBytesVariants[] = {
    {"plain", kernels::plain::FillBytes},
    {"fast", kernels::FillBytes},
};

inline constexpr KernelVariant<decltype(kernels::ReverseBits)> kReverseBitsVariants[] = {
    {"plain", kernels::plain::ReverseBits},
    {"fast", kernels::ReverseBits},
};

inline constexpr KernelVariant<decltype(kernels::FirstDifference)> kFirstDifferenceVariants[] = {
    {"plain", kernels::plain::FirstDifference},
    {"fast", kernels::FirstDifference},
};

inline constexpr KernelVariant<decltype(kernels::FindFirst)> kFindFirstVariants[] = {
    {"plain", kernels::plain::FindFirst},
    {"fast", kernels::FindFirst},
};

inline constexpr KernelVariant<decltype(kernels::FormatUInt64)> kFormatUInt64Variants[] = {
    {"plain", kernels::plain::FormatUInt64},
    {"fast", kernels::FormatUInt64},
};
