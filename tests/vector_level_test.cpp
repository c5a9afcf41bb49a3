// The vector level this run's kernels take, found from cpuid the way the
// plugin finds it: printed at the start of every run of the suite, and held
// to ZKT_VECTOR_LEVEL where a run names the level it is meant to have (the
// runs under an emulator that hides processor features), so that a run at a
// level the emulator did not give fails instead of passing at another.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "kernels/cpu.h"

namespace {

const char* NameOf(kernels::VectorLevel level) {
  switch (level) {
    case kernels::VectorLevel::SSE2: return "SSE2";
    case kernels::VectorLevel::SSSE3: return "SSSE3";
    case kernels::VectorLevel::AVX2: return "AVX2";
  }
  return "?";
}

class VectorLevelOfThisRun : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* detected = NameOf(kernels::CpuVectorLevel());
    printf("Vector level of this processor, as the kernels' dispatch detects it: %s\n", detected);
    const char* expected = getenv("ZKT_VECTOR_LEVEL");
    if (expected != nullptr && std::string(expected) != detected) {
      GTEST_FAIL() << "this run is meant for the vector level " << expected << ", but the processor "
                   << "offers " << detected;
    }
  }
};

[[maybe_unused]] const auto* const kVectorLevel = ::testing::AddGlobalTestEnvironment(new VectorLevelOfThisRun);

}  // namespace
