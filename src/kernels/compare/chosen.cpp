/*
 * Defines the pointer FirstDifference calls through, set before any dynamic initializer runs.
 */
#include "kernels/compare/compare.h"

namespace kernels::chosen {

constinit KernelPointer<FirstDifferenceFunction> firstDifference{
    Dispatch<FirstDifferenceFunction>::ChooseAndRun<kFirstDifferenceVersions, firstDifference>};

}  // namespace kernels::chosen
