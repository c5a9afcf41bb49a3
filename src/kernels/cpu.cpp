#include "kernels/cpu.h"

#include <cpuid.h>

namespace kernels {

namespace {

constexpr unsigned kSSSE3 = 1u << 9;      // leaf 1, ecx
constexpr unsigned kOSXSAVE = 1u << 27;   // leaf 1, ecx
constexpr unsigned kAVX = 1u << 28;       // leaf 1, ecx
constexpr unsigned kAVX2 = 1u << 5;       // leaf 7, ebx
constexpr unsigned kXmmAndYmmState = 6u;  // XCR0 bits 1 and 2

// The register state the system saves on a switch, from XCR0.
unsigned SavedRegisterState() {
  unsigned low;
  unsigned high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// A machine takes one way through the tests of what it offers, so no run of
// the tests takes the others. Every line runs on every machine; the branches
// are left out of the coverage count.
VectorLevel DetectVectorLevel() {
  unsigned eax, ebx, ecx, edx;
  __cpuid(1, eax, ebx, ecx, edx);  // every processor with SSE2 has leaf 1
  // GCOVR_EXCL_BR_START
  const bool ssse3 = (ecx & kSSSE3) != 0;
  const bool systemSavesYmm = (ecx & kOSXSAVE) != 0 && (ecx & kAVX) != 0 &&
                              (SavedRegisterState() & kXmmAndYmmState) == kXmmAndYmmState;
  unsigned leaf7ebx = 0;
  const bool avx2 = ssse3 && systemSavesYmm &&
                    __get_cpuid_count(7, 0, &eax, &leaf7ebx, &ecx, &edx) && (leaf7ebx & kAVX2) != 0;
  return avx2 ? VectorLevel::AVX2 : ssse3 ? VectorLevel::SSSE3 : VectorLevel::SSE2;
  // GCOVR_EXCL_BR_STOP
}

}  // namespace

VectorLevel CpuVectorLevel() {
  // Plain data, so that no guard is needed: detecting twice gives the same.
  static bool detected = false;
  static VectorLevel level = VectorLevel::SSE2;
  if (!detected) {
    level = DetectVectorLevel();
    detected = true;
  }
  return level;
}

}  // namespace kernels
