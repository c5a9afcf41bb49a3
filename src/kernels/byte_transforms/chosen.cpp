/*
 * Defines the pointers the inline transforms call through, each starting at ChooseAndRun with its
 * own version table, and the memset wrapper that FillBytes calls directly.
 */
#include "kernels/byte_transforms/byte_transforms.h"

namespace kernels {

void libc::FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  if (count != 0) memset(bytes, value, count);
}

namespace chosen {

// The pointer is a template argument of its own initial value, bound by reference, not read.
ReverseBytesFunction* reverseBytes =
    Dispatch<ReverseBytesFunction>::ChooseAndRun<kReverseBytesVersions, reverseBytes>;
SwapEachUnitFunction* swapEachUnit16 =
    Dispatch<SwapEachUnitFunction>::ChooseAndRun<kSwapEachUnit16Versions, swapEachUnit16>;
SwapEachUnitFunction* swapEachUnit32 =
    Dispatch<SwapEachUnitFunction>::ChooseAndRun<kSwapEachUnit32Versions, swapEachUnit32>;
InvertBytesFunction* invertBytes =
    Dispatch<InvertBytesFunction>::ChooseAndRun<kInvertBytesVersions, invertBytes>;

}  // namespace chosen

}  // namespace kernels
