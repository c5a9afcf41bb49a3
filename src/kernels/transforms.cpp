#include "kernels/transforms.h"

#include "kernels/byte_order.h"
#include "kernels/cpu.h"

namespace kernels {

namespace {

template <typename Unit>
void SwapEachUnit(uint8_t* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    uint8_t* unit = bytes + i * sizeof(Unit);
    Store(unit, ByteSwapped(Load<Unit>(unit)));
  }
}

}  // namespace

// Works inward from both ends, a word from each while they do not overlap,
// then a byte from each.
void ReverseBytes(uint8_t* bytes, size_t count) {
  uint8_t* low = bytes;
  uint8_t* high = bytes + count;  // just past the lowest byte not yet placed from the top
  while (high - low >= 8) {
    high -= 4;
    const uint32_t lowWord = Load<uint32_t>(low);
    const uint32_t highWord = Load<uint32_t>(high);
    Store(low, ByteSwapped(highWord));
    Store(high, ByteSwapped(lowWord));
    low += 4;
  }
  plain::ReverseBytes(low, static_cast<size_t>(high - low));
}

void SwapEachUnit16(uint8_t* bytes, size_t units) { SwapEachUnit<uint16_t>(bytes, units); }
void SwapEachUnit32(uint8_t* bytes, size_t units) { SwapEachUnit<uint32_t>(bytes, units); }

// A word at a time, at any alignment, then the bytes of a short tail.
void InvertBytes(uint8_t* bytes, size_t count) {
  const size_t wholeWords = count / 4;
  for (size_t i = 0; i < wholeWords; ++i) Store(bytes + 4 * i, ~Load<uint32_t>(bytes + 4 * i));
  plain::InvertBytes(bytes + 4 * wholeWords, count % 4);
}

// memset must be given a valid pointer even for no bytes; a range of no bytes
// may start anywhere, null included.
void FillBytes(uint8_t* bytes, size_t count, uint8_t value) {
  if (count != 0) memset(bytes, value, count);
}

void ReverseBits(uint8_t* bytes, uint32_t firstBit, uint32_t count) {
  // Only the processor's own level is taken here. The tests call every version
  // directly; the machine that measures coverage has AVX2.
  switch (CpuVectorLevel()) {  // GCOVR_EXCL_BR_LINE
    case VectorLevel::AVX2: return avx2::ReverseBits(bytes, firstBit, count);
    case VectorLevel::SSSE3: return ssse3::ReverseBits(bytes, firstBit, count);  // GCOVR_EXCL_LINE
    case VectorLevel::SSE2: return sse2::ReverseBits(bytes, firstBit, count);    // GCOVR_EXCL_LINE
  }
}

}  // namespace kernels
