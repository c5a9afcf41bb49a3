// What the vector versions of ReverseBits share: how a bit range lies on the
// bytes that hold it, the scalar work on the few bytes the vector steps leave
// in the middle, and the 16-byte steps every SSE level can run.
//
// The reversed range is written a whole byte at a time. The range starts
// `lead` bits into its first byte and stops `trail` bits before the end of its
// last; reversing those bytes whole would leave it `trail - lead` bits off its
// place. So output byte j is the reverse of a window of 8 input bits that lies
// `trail - lead` bits before byte count-1-j, its mirror: the mirror byte itself
// when the two are equal, else the end of one byte and the start of the next.
// The bits outside the range are put back at the end.
#pragma once

#include "kernels/vector_access.h"
#include "platform/libc.h"

namespace kernels::bit_reversal {

// Where the window read for an output byte lies, against its mirror byte k.
enum class Window {
  kWholeByte,       // on byte k
  kFromByteBefore,  // the end of byte k-1, then the start of byte k
  kIntoByteAfter,   // the end of byte k, then the start of byte k+1
};

struct Run {
  uint8_t* bytes;  // the bytes that hold the range, the first and the last maybe in part
  size_t count;
  Window window;
  // A window that spans two bytes is (lower << shift | upper >> (8 - shift))
  // of them, cut to 8 bits.
  unsigned shift;
  uint8_t firstOutside;  // the bits of bytes[0] outside the range
  uint8_t lastOutside;   // the bits of bytes[count - 1] outside the range
  uint8_t first;         // bytes[0] before
  uint8_t last;          // bytes[count - 1] before
};

// The run of a range of at least one bit.
Run PlanRun(uint8_t* bytes, uint32_t firstBit, uint32_t count);

// The vector steps write `done` bytes at each end of a run and leave fewer
// than this many in the middle.
constexpr size_t kMostMiddleBytes = 63;

// Writes the bytes [done, count - done) of the run, whose outer bytes are
// written already, and puts back the bits outside the range. The middle's
// windows read one byte beside it that the outer steps have overwritten:
// `carry` holds that byte as it was, byte done - 1 for kFromByteBefore and
// byte count - done for kIntoByteAfter. With done 0 that byte lies outside
// the run and lands only in bits that are put back, so any value will do.
void FinishRun(const Run& run, size_t done, uint8_t carry);

// Each byte's bits in reverse order.
constexpr uint8_t ReversedByte(uint8_t byte) {
  unsigned bits = byte;
  bits = (bits & 0xF0u) >> 4 | (bits & 0x0Fu) << 4;
  bits = (bits & 0xCCu) >> 2 | (bits & 0x33u) << 2;
  bits = (bits & 0xAAu) >> 1 | (bits & 0x55u) << 1;
  return static_cast<uint8_t>(bits);
}

// Tables for a byte shuffle that looks up 16 entries, to reverse the windows
// of one shift without assembling them: the reverse of a window is the OR of
// what each half of its two bytes puts in it, a function of those 4 bits. For
// each value 0 to 15 of a half, the bits it gives the reversed window. Shift 0
// is the whole byte, which the lower byte alone gives.
struct alignas(16) WindowParts {
  uint8_t lowerHigh[16];  // zero from shift 4 on
  uint8_t lowerLow[16];
  uint8_t upperHigh[16];  // zero at shift 0
  uint8_t upperLow[16];   // zero up to shift 4
};

constexpr WindowParts MakeWindowParts(unsigned shift) {
  WindowParts parts{};
  for (unsigned half = 0; half < 16; ++half) {
    // (lower << shift | upper >> (8 - shift)), cut to 8 bits, for each half alone.
    parts.lowerHigh[half] = ReversedByte(static_cast<uint8_t>(half << 4 << shift));
    parts.lowerLow[half] = ReversedByte(static_cast<uint8_t>(half << shift));
    parts.upperHigh[half] = ReversedByte(static_cast<uint8_t>((half << 4) >> (8 - shift)));
    parts.upperLow[half] = ReversedByte(static_cast<uint8_t>(half >> (8 - shift)));
  }
  return parts;
}

inline constexpr WindowParts kWindowParts[8] = {
    MakeWindowParts(0), MakeWindowParts(1), MakeWindowParts(2), MakeWindowParts(3),
    MakeWindowParts(4), MakeWindowParts(5), MakeWindowParts(6), MakeWindowParts(7)};

// The places of 16 bytes in reverse order, for a byte shuffle.
alignas(16) inline constexpr uint8_t kBytesInReverse[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                            7,  6,  5,  4,  3,  2,  1, 0};

// ---- 16-byte steps, for the SSE2 and the SSSE3 versions

namespace sse {

using kernels::x128::kVectorBytes;
using kernels::x128::Load;
using kernels::x128::Store;
using kernels::x128::Vector;

// A zero byte, then the bytes of `bytes` but its last.
inline Vector WithZeroBefore(Vector bytes) { return _mm_slli_si128(bytes, 1); }

// The bytes of `bytes` but its first, then a zero byte.
inline Vector WithZeroAfter(Vector bytes) { return _mm_srli_si128(bytes, 1); }

inline uint8_t FirstByte(Vector bytes) { return static_cast<uint8_t>(_mm_cvtsi128_si32(bytes)); }
inline uint8_t LastByte(Vector bytes) {
  return static_cast<uint8_t>(_mm_extract_epi16(bytes, 7) >> 8);
}

inline Vector Table(const uint8_t (&table)[16]) {
  return _mm_load_si128(reinterpret_cast<const Vector*>(table));
}

}  // namespace sse

}  // namespace kernels::bit_reversal
