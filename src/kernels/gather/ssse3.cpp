#include <tmmintrin.h>

#include "kernels/bits.h"
#include "kernels/gather/gather.h"
#include "kernels/gather/spans.h"
#include "kernels/vector_access.h"

namespace kernels::ssse3 {

namespace {

constexpr size_t kVectorBytes = 16;
constexpr uint8_t kZeroLane = 0x80;  // a shuffle index that gives 0

// ---- GatherBytes

// The groups of a window: those that lie whole within 16 bytes of the first
// one's start and whose bytes fit 16 bytes of output. Where the bytes of two
// windows fit 16 bytes of output, a pass packs two, the second starting at
// the group after the first's last, with one store.
class Pass {
 public:
  Pass(size_t step, size_t groupBytes) : step_(step), groupBytes_(groupBytes) {
    const size_t byStep = (kVectorBytes - groupBytes) / step + 1;
    const size_t byOutput = kVectorBytes / groupBytes;
    windowGroups_ = byStep < byOutput ? byStep : byOutput;
    windows_ = 2 * windowGroups_ * groupBytes <= kVectorBytes ? 2 : 1;
    secondWindow_ = windowGroups_ * step;
  }

  size_t Groups() const { return windows_ * windowGroups_; }

  // The fewest groups left from which a pass may be made: the last window's
  // load reaches 16 bytes from its first group's start, the store 16 bytes
  // into the output, and a group must be left after the pass to start the
  // next one at.
  size_t FewestGroups() const {
    const size_t reach = (windows_ - 1) * secondWindow_ + kVectorBytes - groupBytes_;
    const size_t forLoad = (reach + step_ - 1) / step_ + 1;
    const size_t forStore = (kVectorBytes + groupBytes_ - 1) / groupBytes_;
    return Largest(Largest(forLoad, forStore), Groups() + 1);
  }

  // Makes the shuffles, once it is known that a pass will be made.
  void MakeOrders() {
    first_ = Order(0);
    if (windows_ == 2) second_ = Order(windowGroups_ * groupBytes_);
  }

  __attribute__((target("ssse3"))) __m128i Packed(const uint8_t* firstGroup) const {
    const __m128i packed = _mm_shuffle_epi8(Load16(firstGroup), first_);
    if (windows_ == 1) return packed;
    return _mm_or_si128(packed, _mm_shuffle_epi8(Load16(firstGroup + secondWindow_), second_));
  }

 private:
  static size_t Largest(size_t a, size_t b) { return a > b ? a : b; }

  // The shuffle that packs a window's groups from byte `output` on.
  __m128i Order(size_t output) const {
    alignas(16) uint8_t order[kVectorBytes];
    memset(order, kZeroLane, sizeof order);
    uint8_t* packed = order + output;
    for (size_t group = 0; group < windowGroups_; ++group) {
      for (size_t k = 0; k < groupBytes_; ++k) *packed++ = static_cast<uint8_t>(group * step_ + k);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  }

  size_t step_;
  size_t groupBytes_;
  size_t windowGroups_;
  size_t windows_;
  size_t secondWindow_;  // from the first window's start
  __m128i first_ = _mm_setzero_si128();
  __m128i second_ = _mm_setzero_si128();
};

// Whether a 16-byte window from a group's start holds the next group too;
// groups that follow one another are a plain copy.
bool WindowHoldsTwoGroups(int64_t step, size_t groupBytes) {
  return step > 0 && step != static_cast<int64_t>(groupBytes) && groupBytes <= kVectorBytes / 2 &&
         static_cast<size_t>(step) <= kVectorBytes - groupBytes;
}

// ---- GatherBits

constexpr uint32_t kLaneBits = 64;
constexpr int kCompressRounds = 6;  // moves of 1, 2, 4, ..., 32 places

// Whether the groups start every 2, 4, 8, 16, 32 or 64 bits, with bits
// between them, so that every 64 source bits from a group's start hold the
// same pattern, and whether that pattern's bits fill whole bytes.
bool RepeatsInWholeBytes(uint32_t bitCount, uint32_t skipBits) {
  if (skipBits == 0 || uint64_t{bitCount} + skipBits > kLaneBits) return false;
  // Both are small here, so 32 bits serve: a 64-bit division is a library
  // call on this machine, and the bundle has no library to call.
  const uint32_t stride = bitCount + skipBits;
  return kLaneBits % stride == 0 && 8 * bitCount % stride == 0;
}

// The masks that squeeze the bits of `selected` to the low end of a 64-bit
// word, in their order: round i moves the bits of moves[i] down 2^i places.
// A bit moves in round i when the count of unselected bits below it has bit
// i set; the counts' bits are found a round at a time with prefix sums of
// the bits below, taken modulo 2 (the classic parallel-suffix compress).
void CompressMoves(uint64_t selected, uint64_t (&moves)[kCompressRounds]) {
  uint64_t zerosBelow = ~selected << 1;
  for (int round = 0; round < kCompressRounds; ++round) {
    uint64_t odd = zerosBelow ^ (zerosBelow << 1);  // an odd number of zeros below, so far
    for (int shift = 2; shift < 64; shift *= 2) odd ^= odd << shift;
    const uint64_t moving = odd & selected;
    selected = (selected ^ moving) | (moving >> (1 << round));
    zerosBelow &= ~odd;
    moves[round] = moving;
  }
}

__m128i Lanes(uint64_t lane) {
  return _mm_set_epi64x(static_cast<int64_t>(lane), static_cast<int64_t>(lane));
}

// How 128 source bits, from a group's start, become output bytes: two 64-bit
// lanes of the same pattern, each squeezed to its low bytes, which then
// follow one another.
class LaneCompressor {
 public:
  LaneCompressor(uint32_t bitCount, uint32_t stride)
      : outputBytes_(2 * (kLaneBits / stride) * bitCount / 8) {
    // Fewer than 64 bits, as bits are skipped after each group.
    const uint64_t group = ~uint64_t{0} << (kLaneBits - bitCount);
    uint64_t selected = 0;
    for (uint32_t start = 0; start < kLaneBits; start += stride) selected |= group >> start;
    uint64_t moves[kCompressRounds];
    CompressMoves(selected, moves);
    selected_ = Lanes(selected);
    for (int round = 0; round < kCompressRounds; ++round) moves_[round] = Lanes(moves[round]);
    // Each copied bit has a whole number of skipped runs below it, so the
    // rounds below the skipped run's lowest set bit move nothing.
    while (moves[firstRound_] == 0) ++firstRound_;
    // Each lane's low bytes, most significant first, then the next lane's.
    alignas(16) uint8_t order[kVectorBytes];
    memset(order, kZeroLane, sizeof order);
    uint8_t* packed = order;
    const uint32_t laneBytes = outputBytes_ / 2;
    for (uint32_t lane = 0; lane < 2; ++lane) {
      for (uint32_t byte = laneBytes; byte-- > 0;) {
        *packed++ = static_cast<uint8_t>(8 * lane + byte);
      }
    }
    order_ = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  }

  uint32_t OutputBytes() const { return outputBytes_; }
  // The first round that moves a bit.
  int FirstRound() const { return firstRound_; }

  // The copied bits of `lanes`, the first source bit in the top place of
  // lane 0, packed into the first OutputBytes() bytes in source order; the
  // rounds before kFirstRound, FirstRound(), are left out.
  template <int kFirstRound>
  __attribute__((target("ssse3"))) __m128i Pack(__m128i lanes) const {
    __m128i bits = _mm_and_si128(lanes, selected_);
    if constexpr (kFirstRound <= 0) bits = Round<0>(bits);
    if constexpr (kFirstRound <= 1) bits = Round<1>(bits);
    if constexpr (kFirstRound <= 2) bits = Round<2>(bits);
    if constexpr (kFirstRound <= 3) bits = Round<3>(bits);
    if constexpr (kFirstRound <= 4) bits = Round<4>(bits);
    bits = Round<5>(bits);
    return _mm_shuffle_epi8(bits, order_);
  }

 private:
  template <int kRound>
  __m128i Round(__m128i bits) const {
    const __m128i moving = _mm_and_si128(bits, moves_[kRound]);
    return _mm_or_si128(_mm_xor_si128(bits, moving), _mm_srli_epi64(moving, 1 << kRound));
  }

  uint32_t outputBytes_;
  int firstRound_ = 0;
  __m128i selected_;
  __m128i moves_[kCompressRounds];
  __m128i order_;
};

// 128 bits from bit `bit` (below 8) of the 17 bytes at `at`, as two 64-bit
// lanes, the first bit in the top place of lane 0.
class SourceLanes {
 public:
  explicit SourceLanes(uint32_t bit)
      : shift_(_mm_cvtsi32_si128(static_cast<int>(bit))),
        carryShift_(_mm_cvtsi32_si128(static_cast<int>(8 - bit))),
        carryMask_(Lanes((uint64_t{1} << bit) - 1)) {}

  __attribute__((target("ssse3"))) __m128i Read(const uint8_t* at) const {
    const __m128i reversed = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i lanes = _mm_shuffle_epi8(Load16(at), reversed);
    // Their low bytes are at[8] and at[16], the bytes after the two lanes.
    const __m128i nextLanes = _mm_shuffle_epi8(Load16(at + 1), reversed);
    const __m128i carried = _mm_and_si128(_mm_srl_epi64(nextLanes, carryShift_), carryMask_);
    return _mm_or_si128(_mm_sll_epi64(lanes, shift_), carried);
  }

 private:
  __m128i shift_;
  __m128i carryShift_;
  __m128i carryMask_;
};

// Writes whole bytes of bits from bit `bit` (below 8) of a destination byte:
// each byte stored is the low bits of the one before it and the high bits of
// its own, and the first takes the bits in front of the run from memory.
class DestinationBytes {
 public:
  DestinationBytes(const uint8_t* first, uint32_t bit, uint32_t lastByte)
      : shift_(_mm_cvtsi32_si128(static_cast<int>(bit))),
        carryShift_(_mm_cvtsi32_si128(static_cast<int>(8 - bit))),
        ownBits_(_mm_set1_epi8(static_cast<char>(BitsFrom(bit)))),
        carriedBits_(_mm_set1_epi8(static_cast<char>(BitsBefore(bit)))),
        lastByte_(LastByteOrder(lastByte)),
        carry_(_mm_slli_si128(_mm_cvtsi32_si128(*first >> (8 - bit)), 15)) {}

  // The bytes as they go to memory; the bits of the last of `bytes` that
  // spill into the next byte are kept for the next call.
  __attribute__((target("ssse3"))) __m128i Shifted(__m128i bytes) {
    const __m128i before = _mm_alignr_epi8(bytes, carry_, 15);
    carry_ = _mm_shuffle_epi8(bytes, lastByte_);
    const __m128i own = _mm_and_si128(_mm_srl_epi16(bytes, shift_), ownBits_);
    const __m128i carried = _mm_and_si128(_mm_sll_epi16(before, carryShift_), carriedBits_);
    return _mm_or_si128(own, carried);
  }

 private:
  // The shuffle that moves byte `index` to the top place.
  static __m128i LastByteOrder(uint32_t index) {
    return _mm_or_si128(_mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(index)), 15),
                        _mm_srli_si128(_mm_set1_epi8(static_cast<char>(kZeroLane)), 1));
  }

  __m128i shift_;
  __m128i carryShift_;
  __m128i ownBits_;
  __m128i carriedBits_;
  __m128i lastByte_;
  __m128i carry_;  // the last byte packed, in the top place
};

// The passes of a bit gather: 128 source bits at a time while `fewest`
// groups or more are left, then `to` and `rest` are where the groups left
// go. Bits packed from a destination byte's first bit on are stored as they
// are packed.
struct Passes {
  template <int kFirstRound>
  void Run(uint32_t fewest, uint32_t groupsPerPass, bool fromFirstBit) {
    if (fromFirstBit) return RunPasses<kFirstRound, false>(fewest, groupsPerPass);
    RunPasses<kFirstRound, true>(fewest, groupsPerPass);
  }

  template <int kFirstRound, bool kShifted>
  __attribute__((target("ssse3"))) void RunPasses(uint32_t fewest, uint32_t groupsPerPass) {
    for (; rest.groups >= fewest; rest.groups -= groupsPerPass) {
      const __m128i packed = compressor.Pack<kFirstRound>(lanes.Read(rest.firstByte));
      Store16(to, kShifted ? bytes.Shifted(packed) : packed);
      rest.firstByte += kVectorBytes;
      to += compressor.OutputBytes();
    }
  }

  const LaneCompressor& compressor;
  const SourceLanes lanes;
  DestinationBytes bytes;
  uint8_t* to;
  BitGroups rest;
};

}  // namespace

__attribute__((target("ssse3"))) void GatherBytes(uint8_t* destination, const ByteGroups& source) {
  if (source.groupBytes == 0 || !WindowHoldsTwoGroups(source.step, source.groupBytes)) {
    sse2::GatherBytes(destination, source);
    return;
  }
  const auto groupStep = static_cast<size_t>(source.step);
  Pass pass(groupStep, source.groupBytes);
  const size_t fewest = pass.FewestGroups();
  if (source.groups < fewest || !gather::GroupsApart(destination, source)) {
    sse2::GatherBytes(destination, source);
    return;
  }
  pass.MakeOrders();
  ByteGroups rest = source;
  for (; rest.groups >= fewest; rest.groups -= pass.Groups()) {
    Store16(destination, pass.Packed(rest.first));
    rest.first += pass.Groups() * groupStep;
    destination += pass.Groups() * source.groupBytes;
  }
  rest.lowest = rest.first;
  sse2::GatherBytes(destination, rest);
}

// Each pass reads 17 source bytes and stores 16 destination bytes, of which
// the first OutputBytes() are final; the rest lie in bytes the run goes on
// to rewrite, as a pass is made only while 128 bits or more of the run
// remain after it. The remaining groups go to the word version, which
// takes the bits in front of them in their first byte from memory.
__attribute__((target("ssse3"))) void GatherBits(uint8_t* destination, uint64_t destinationBit,
                                                 const BitGroups& source) {
  const uint32_t bitCount = source.bitCount;
  if (bitCount == 0 || !RepeatsInWholeBytes(bitCount, source.skipBits)) {
    words::GatherBits(destination, destinationBit, source);
    return;
  }
  const uint32_t stride = bitCount + source.skipBits;
  const uint32_t groupsPerPass = 2 * kLaneBits / stride;
  const uint32_t fewest = groupsPerPass + (2 * kLaneBits + bitCount - 1) / bitCount;
  if (source.groups < fewest || !gather::BitGroupsApart(destination, destinationBit, source)) {
    words::GatherBits(destination, destinationBit, source);
    return;
  }
  const LaneCompressor compressor(bitCount, stride);
  Passes passes{compressor, SourceLanes(source.firstBit),
                DestinationBytes(destination + static_cast<size_t>(destinationBit / 8),
                                 destinationBit % 8, compressor.OutputBytes() - 1),
                destination + static_cast<size_t>(destinationBit / 8), source};
  // The rounds to leave out, and whether to shift, are chosen once, for the
  // whole run of passes.
  const bool fromFirstBit = destinationBit % 8 == 0;
  switch (compressor.FirstRound()) {
    case 0:
      passes.Run<0>(fewest, groupsPerPass, fromFirstBit);
      break;
    case 1:
      passes.Run<1>(fewest, groupsPerPass, fromFirstBit);
      break;
    case 2:
      passes.Run<2>(fewest, groupsPerPass, fromFirstBit);
      break;
    case 3:
      passes.Run<3>(fewest, groupsPerPass, fromFirstBit);
      break;
    case 4:
      passes.Run<4>(fewest, groupsPerPass, fromFirstBit);
      break;
    default:
      passes.Run<5>(fewest, groupsPerPass, fromFirstBit);
      break;
  }
  words::GatherBits(passes.to, destinationBit % 8, passes.rest);
}

}  // namespace kernels::ssse3
