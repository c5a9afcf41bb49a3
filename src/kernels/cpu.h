// What the processor offers beyond SSE2, which every machine the plugin runs
// on has. Asked once, at the first call that needs it, with cpuid (and, for
// AVX2, xgetbv: the system must also save the wider registers); no code runs
// at load.
#pragma once

namespace kernels {

enum class VectorLevel { SSE2, SSSE3, AVX2 };

// The best level this processor and system can run.
VectorLevel CpuVectorLevel();

// Whether code written for `level` can run here.
inline bool CanRun(VectorLevel level) { return level <= CpuVectorLevel(); }

// The version of a kernel for this processor, from one version for each
// level in the order of VectorLevel. Looked up rather than chosen by a
// switch, so that the choice has no branch which a machine of one level
// never takes; the tests call each version directly.
template <typename Function>
Function* ForThisProcessor(Function* const (&versionForLevel)[3]) {
  return versionForLevel[static_cast<int>(CpuVectorLevel())];
}

}  // namespace kernels
