/*
 * Defines the pointer kernels::FirstDifference calls through, initially ChooseAndRun with the
 * version table.
 */
#include "kernels/compare/compare.h"

namespace kernels::chosen {

FirstDifferenceFunction* firstDifference =
    Dispatch<FirstDifferenceFunction>::ChooseAndRun<kFirstDifferenceVersions, firstDifference>;

}  // namespace kernels::chosen
