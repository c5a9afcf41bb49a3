// The vector level the kernels are chosen by, and the rows they keep.
#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/compare/compare.h"
#include "kernels/cpu.h"
#include "kernels/find/find.h"
#include "kernels/gather/gather.h"
#include "kernels/kernel_test_support.h"

namespace {

using namespace kernel_tests;

// The kernels choose their versions by this level, so it must never claim
// what the processor lacks; the compiler's own detection is the witness.
TEST(CpuVectorLevel, AgreesWithTheCompilersDetection) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool ssse3 = __builtin_cpu_supports("ssse3");
  const kernels::VectorLevel expected = avx2    ? kernels::VectorLevel::AVX2
                                        : ssse3 ? kernels::VectorLevel::SSSE3
                                                : kernels::VectorLevel::SSE2;
  EXPECT_EQ(kernels::CpuVectorLevel(), expected);
}

// After its first call each kernel's pointer holds the last row of its table
// this processor runs, and a second call goes to that row directly.
TEST(KernelDispatch, KeepsTheFastestRowThisProcessorRuns) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto expectFastest = [](const auto& chosen, const auto& versions, const char* kernel) {
    const auto runnable = kernels::Runnable(versions);
    EXPECT_EQ(chosen.Load(), runnable[runnable.size() - 1].function) << kernel;
  };
  for (int call = 0; call < 2; ++call) {
    kernels::ReverseBytes(bytes, 8);
    kernels::SwapEachUnit16(bytes, 4);
    kernels::SwapEachUnit32(bytes, 2);
    kernels::InvertBytes(bytes, 8);
    kernels::ReverseBits(bytes, 3, 50);
    EXPECT_EQ(kernels::FirstDifference(bytes, bytes, 8), 0);
    EXPECT_EQ(kernels::FindFirst(bytes, 8, bytes + 2, 3), 2);
    uint8_t gathered[8];
    kernels::GatherBytes(gathered, kernels::ByteGroupsFrom(bytes, 2, 1, 4));
    kernels::GatherBits(gathered, 0, kernels::BitGroupsFrom(bytes, 0, 4, 4, 8));
  }
  expectFastest(kernels::chosen::reverseBytes, kernels::kReverseBytesVersions, "ReverseBytes");
  expectFastest(kernels::chosen::swapEachUnit16, kernels::kSwapEachUnit16Versions,
                "SwapEachUnit16");
  expectFastest(kernels::chosen::swapEachUnit32, kernels::kSwapEachUnit32Versions,
                "SwapEachUnit32");
  expectFastest(kernels::chosen::invertBytes, kernels::kInvertBytesVersions, "InvertBytes");
  expectFastest(kernels::chosen::reverseBits, kernels::kReverseBitsVersions, "ReverseBits");
  expectFastest(kernels::chosen::firstDifference, kernels::kFirstDifferenceVersions,
                "FirstDifference");
  expectFastest(kernels::chosen::findFirst, kernels::kFindFirstVersions, "FindFirst");
  expectFastest(kernels::chosen::gatherBytes, kernels::kGatherBytesVersions, "GatherBytes");
  expectFastest(kernels::chosen::gatherBits, kernels::kGatherBitsVersions, "GatherBits");
}

}  // namespace
