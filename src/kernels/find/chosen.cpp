/*
 * Holds the pointer every kernels::FindFirst call goes through.
 */
#include "kernels/find/find.h"

namespace kernels::chosen {

// Constant initialization sets it before any dynamic initializer can call it.
constinit KernelPointer<FindFirstFunction> findFirst{
    Dispatch<FindFirstFunction>::ChooseAndRun<kFindFirstVersions, findFirst>};

}  // namespace kernels::chosen
