// What the processor offers beyond SSE2, which every machine the plugin runs
// on has. Asked once, at the first call that needs it, with cpuid (and, for
// AVX2, xgetbv: the system must also save the wider registers); no code runs
// at load.
#pragma once

namespace kernels {

enum class VectorLevel { SSE2, SSSE3, AVX2 };

// The best level this processor and system can run.
VectorLevel CpuVectorLevel();

}  // namespace kernels
