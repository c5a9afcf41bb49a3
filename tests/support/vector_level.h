// The vector level the kernels' dispatch detects from cpuid, as the plugin
// detects it, and the check of it against the level a run is meant for:
// ZKT_VECTOR_LEVEL names it in the runs under an emulator that hides
// processor features, so that a run the emulator gave another level fails
// instead of passing at that one.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kernels/cpu.h"

inline const char* VectorLevelName(kernels::VectorLevel level) {
  switch (level) {
    case kernels::VectorLevel::SSE2:
      return "SSE2";
    case kernels::VectorLevel::SSSE3:
      return "SSSE3";
    case kernels::VectorLevel::AVX2:
      return "AVX2";
  }
  return "?";
}

// Prints the level detected; false, with the reason on stderr, when
// ZKT_VECTOR_LEVEL names another.
inline bool ReportVectorLevel() {
  const char* detected = VectorLevelName(kernels::CpuVectorLevel());
  printf("Vector level of this processor, as the kernels' dispatch detects it: %s\n", detected);
  fflush(stdout);
  const char* expected = getenv("ZKT_VECTOR_LEVEL");
  if (expected == nullptr || strcmp(expected, detected) == 0) return true;
  fprintf(stderr, "This run is meant for the vector level %s, but the processor offers %s\n",
          expected, detected);
  return false;
}
