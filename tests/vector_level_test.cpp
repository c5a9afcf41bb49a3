// Every run of the suite starts by saying which vector level its kernels
// take, and fails before any test when it is not the level the run is for.
#include "support/vector_level.h"

#include <gtest/gtest.h>

namespace {

// A death test's child, which the threadsafe style starts afresh, runs on the
// processor itself, outside any emulator the run is under: it is not checked.
class VectorLevelOfThisRun : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    if (!ReportVectorLevel()) GTEST_FAIL() << "the run is not at the vector level it is meant for";
  }
};

[[maybe_unused]] const auto* const kVectorLevel =
    ::testing::AddGlobalTestEnvironment(new VectorLevelOfThisRun);

}  // namespace
