#include "kernels/bit_reversal/run.h"

namespace kernels::bit_reversal {

namespace {

uint8_t Merged(uint8_t inside, uint8_t outside, uint8_t outsideMask) {
  return static_cast<uint8_t>((inside & ~outsideMask) | (outside & outsideMask));
}

}  // namespace

Run PlanRun(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  uint8_t* const first = bytes + firstBit / 8;
  const unsigned lead = firstBit % 8;
  // In 64 bits: a range that ends near bit 2^32 fills 2^29 bytes.
  const uint64_t bitsHeld = uint64_t{lead} + count;
  const auto byteCount = static_cast<size_t>((bitsHeld + 7) / 8);
  const auto trail = static_cast<unsigned>(8 * uint64_t{byteCount} - bitsHeld);
  Run run{first,
          byteCount,
          Window::kWholeByte,
          0,
          static_cast<uint8_t>(0xFF00u >> lead),
          static_cast<uint8_t>((1u << trail) - 1),
          first[0],
          first[byteCount - 1]};
  if (trail > lead) {
    run.window = Window::kFromByteBefore;
    run.shift = 8 - (trail - lead);
  } else if (trail < lead) {
    run.window = Window::kIntoByteAfter;
    run.shift = lead - trail;
  }
  return run;
}

// The middle's windows are read from a copy of it, with the carried byte
// beside it, so that writing the middle in place spoils none of them.
void FinishRun(const Run& run, size_t done, uint8_t carry) {
  const size_t middle = run.count - 2 * done;
  uint8_t* const at = run.bytes + done;
  uint8_t window[kMostMiddleBytes + 1];
  const size_t before = run.window == Window::kFromByteBefore ? 1 : 0;
  memcpy(window + before, at, middle);
  window[before == 1 ? 0 : middle] = carry;
  for (size_t i = 0; i < middle; ++i) {
    // The mirror of byte i of the middle, and the byte after it. A whole-byte
    // window has shift 0, which shifts the second byte out entirely.
    const size_t mirror = middle - 1 - i;
    at[i] = ReversedByte(
        static_cast<uint8_t>(window[mirror] << run.shift | window[mirror + 1] >> (8 - run.shift)));
  }
  uint8_t* const last = run.bytes + run.count - 1;
  run.bytes[0] = Merged(run.bytes[0], run.first, run.firstOutside);
  *last = Merged(*last, run.last, run.lastOutside);
}

}  // namespace kernels::bit_reversal
