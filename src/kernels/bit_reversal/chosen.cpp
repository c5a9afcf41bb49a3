#include "kernels/bit_reversal/bit_reversal.h"

namespace kernels::chosen {

constinit KernelPointer<ReverseBitsFunction> reverseBits{
    Dispatch<ReverseBitsFunction>::ChooseAndRun<kReverseBitsVersions, reverseBits>};

}  // namespace kernels::chosen
