/*
 * Defines the pointers the inline transforms call through, each starting at a ChooseAndRun
 * instance built from its version table and the pointer itself; filling goes straight to memset.
 */
#include "kernels/byte_transforms/byte_transforms.h"

namespace kernels {

void libc::FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  if (count != 0) memset(bytes, value, count);
}

namespace chosen {

// Constant initialization sets it before any dynamic initializer runs, so static constructors
// elsewhere can already call through it.
constinit KernelPointer<ReverseBytesFunction> reverseBytes{
    Dispatch<ReverseBytesFunction>::ChooseAndRun<kReverseBytesVersions, reverseBytes>};
constinit KernelPointer<SwapEachUnitFunction> swapEachUnit16{
    Dispatch<SwapEachUnitFunction>::ChooseAndRun<kSwapEachUnit16Versions, swapEachUnit16>};
constinit KernelPointer<SwapEachUnitFunction> swapEachUnit32{
    Dispatch<SwapEachUnitFunction>::ChooseAndRun<kSwapEachUnit32Versions, swapEachUnit32>};
constinit KernelPointer<InvertBytesFunction> invertBytes{
    Dispatch<InvertBytesFunction>::ChooseAndRun<kInvertBytesVersions, invertBytes>};

}  // namespace chosen

}  // namespace kernels
