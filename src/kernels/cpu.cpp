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

// Which way each of these branches goes is the processor's to say: a machine
// that measures coverage takes one way only, and has AVX2.
// GCOVR_EXCL_BR_START
VectorLevel DetectVectorLevel() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return VectorLevel::SSE2;
  if ((ecx & kSSSE3) == 0) return VectorLevel::SSE2;
  const bool systemSavesYmm =
      (ecx & kOSXSAVE) != 0 && (ecx & kAVX) != 0 &&
      (SavedRegisterState() & kXmmAndYmmState) == kXmmAndYmmState;
  unsigned leaf7ebx = 0;
  if (systemSavesYmm && __get_cpuid_count(7, 0, &eax, &leaf7ebx, &ecx, &edx) &&
      (leaf7ebx & kAVX2) != 0) {
    return VectorLevel::AVX2;
  }
  return VectorLevel::SSSE3;  // GCOVR_EXCL_LINE
}
// GCOVR_EXCL_BR_STOP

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
