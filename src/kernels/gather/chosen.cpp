/*
 * Defines the pointers that the inline GatherBytes and GatherBits call through.
 */
#include "kernels/gather/gather.h"

namespace kernels::chosen {

// Constant-initialized, so even another file's static constructor finds it set.
constinit KernelPointer<GatherBytesFunction> gatherBytes{
    Dispatch<GatherBytesFunction>::ChooseAndRun<kGatherBytesVersions, gatherBytes>};
constinit KernelPointer<GatherBitsFunction> gatherBits{
    Dispatch<GatherBitsFunction>::ChooseAndRun<kGatherBitsVersions, gatherBits>};

}  // namespace kernels::chosen
