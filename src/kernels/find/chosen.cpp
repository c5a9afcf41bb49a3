/*
 * Defines the pointer kernels::FindFirst calls through, initially ChooseAndRun with
 * kFindFirstVersions.
 */
#include "kernels/find/find.h"

namespace kernels::chosen {

FindFirstFunction* findFirst =
    Dispatch<FindFirstFunction>::ChooseAndRun<kFindFirstVersions, findFirst>;

}  // namespace kernels::chosen
