/*
 * Holds the pointers the inline GatherBytes and GatherBits call through, each starting at a
 * ChooseAndRun given its version table.
 */
#include "kernels/gather/gather.h"

namespace kernels::chosen {

GatherBytesFunction* gatherBytes =
    Dispatch<GatherBytesFunction>::ChooseAndRun<kGatherBytesVersions, gatherBytes>;
GatherBitsFunction* gatherBits =
    Dispatch<GatherBitsFunction>::ChooseAndRun<kGatherBitsVersions, gatherBits>;

}  // namespace kernels::chosen
