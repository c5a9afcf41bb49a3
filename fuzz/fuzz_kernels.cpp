// Holds every version of each kernel to its plain one: the same result and
// the same bytes, inside the range and around it, over every alignment and
// every length from 0 to 300 and, now and then, a long one; the gathers over
// every shape, with source and destination apart and overlapping. Each
// version runs on its own copy of one buffer, which ends where a page that
// faults begins: a byte written outside the range shows as a difference, and
// one read past the buffer's end stops the fuzzer. Ranges end against that
// page, cross a page boundary from just before it, or lie between margins,
// over the input's bytes or over periodic text. The kernels with one version
// (the decimal parsers, signed formatting, the Double conversions) are held
// to the model's rules instead, over values aimed at their edges.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "aimed_values.h"
#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/compare/compare.h"
#include "kernels/decimal/decimal.h"
#include "kernels/double_conversion.h"
#include "kernels/find/find.h"
#include "kernels/gather/gather.h"
#include "standin/host.h"
#include "zkt_model/numbers.h"

namespace {

using Buffer = std::vector<uint8_t>;

// Bytes on either side of the range, which no version may change.
constexpr size_t kMargin = 32;
constexpr size_t kAlignments = 16;

[[noreturn]] void Mismatch(const char* kernel, const char* variant, const std::string& call,
                           const std::string& plain, const std::string& other) {
  fprintf(stderr,
          "fuzz_kernels: %s (%s) differs from the plain version\n  call:  %s\n  plain: %s\n"
          "  %s: %s\n",
          kernel, variant, call.c_str(), plain.c_str(), variant, other.c_str());
  abort();
}

// The first byte at which two buffers differ, for the report.
std::string FirstDifferingByte(const Buffer& plain, const Buffer& other) {
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != other[i]) {
      return "byte " + std::to_string(i) + " is " + standin::Hex(std::span(&plain[i], 1)) +
             " after the plain version, " + standin::Hex(std::span(&other[i], 1)) + " after this";
    }
  }
  return "no byte differs";
}

// A length from 0 to 300 most of the time, else up to 64 KiB.
size_t Length(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) != 0) return input.ConsumeIntegralInRange<size_t>(0, 300);
  return input.ConsumeIntegralInRange<size_t>(301, 1 << 16);
}

// --- Where each version runs: against a page that faults

// The bytes each version runs on lie just before a page that faults on any
// access, so that a read past the end of the arena stops the fuzzer there:
// the fast versions read ahead where the address sanitizer is told to look
// away (ZKT_READS_AHEAD), and a margin's bytes show only what is written.
class GuardedMemory {
 public:
  // Room for the largest arena: a comparison's two runs of 64 KiB and more.
  static constexpr size_t kCapacity = size_t{1} << 18;

  GuardedMemory() : pageBytes_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* mapping = mmap(nullptr, kCapacity + pageBytes_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) Fail("mapping the guarded memory");
    guard_ = static_cast<uint8_t*>(mapping) + kCapacity;
    if (mprotect(guard_, pageBytes_, PROT_NONE) != 0) Fail("guarding the memory");
  }

  size_t PageBytes() const { return pageBytes_; }

  // A copy of `bytes` whose last byte is the last before the guard page.
  uint8_t* Place(const Buffer& bytes) const {
    if (bytes.size() > kCapacity) Fail("an arena larger than the guarded memory");
    uint8_t* const at = guard_ - bytes.size();
    if (!bytes.empty()) memcpy(at, bytes.data(), bytes.size());
    return at;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    perror(what);
    abort();
  }

  size_t pageBytes_;
  uint8_t* guard_;
};

const GuardedMemory& Guarded() {
  static const GuardedMemory memory;
  return memory;
}

// Where the range lies in its arena, which ends at the guard page.
enum class Placement {
  Margins,          // kMargin bytes or more after it, its start at any alignment
  AgainstTheGuard,  // its last byte the last before the guard page
  AcrossABoundary,  // its start 1 to 64 bytes before a page boundary
};

// What fills the arena: bytes of the input, then of a generator the input
// seeds, from an alphabet of up to 256 letters; or those bytes' first few
// over and over, as a unit of up to 8 or up to 70, with a few changed.
enum class Fill { Generated, ShortPeriod, LongPeriod };

// The margin before the range, the range, and the bytes after it up to the
// guard page, filled from the input and then from a pattern the input seeds.
struct Arena {
  Buffer bytes;
  size_t start;
  size_t length;
  Placement placement;
};

// The bytes after the range, by its placement.
size_t BytesAfter(FuzzedDataProvider& input, Placement placement, size_t alignment, size_t length) {
  const size_t pageBytes = Guarded().PageBytes();
  switch (placement) {
    case Placement::AgainstTheGuard:
      return 0;
    case Placement::AcrossABoundary: {
      const size_t before = input.ConsumeIntegralInRange<size_t>(1, 64);
      return (before + pageBytes - length % pageBytes) % pageBytes;
    }
    default:
      return kMargin + alignment;
  }
}

// The unit of the arena's first `period` bytes over and over, with up to 3
// bytes of the range changed, at places the generator picks.
void MakePeriodic(Arena& arena, size_t period, uint32_t& state) {
  for (size_t i = period; i < arena.bytes.size(); ++i) arena.bytes[i] = arena.bytes[i % period];
  for (uint32_t changes = state % 4; changes > 0 && arena.length > 0; --changes) {
    state = state * 1103515245u + 12345u;
    ++arena.bytes[arena.start + (state >> 8) % arena.length];
  }
}

Arena MakeArena(FuzzedDataProvider& input, size_t length) {
  // One input byte: the alignment in its low bits, as it was before the
  // placement and the fill took the high ones.
  const auto layout = input.ConsumeIntegral<uint8_t>();
  const size_t alignment = layout % kAlignments;
  static constexpr Placement kPlacements[] = {Placement::Margins, Placement::AgainstTheGuard,
                                              Placement::AcrossABoundary,
                                              Placement::AcrossABoundary};
  static constexpr Fill kFills[] = {Fill::Generated, Fill::Generated, Fill::ShortPeriod,
                                    Fill::LongPeriod};
  const Placement placement = kPlacements[layout / kAlignments % 4];
  const Fill fill = kFills[layout / kAlignments / 4];
  const size_t after = BytesAfter(input, placement, alignment, length);
  Arena arena{Buffer(kMargin + length + after), kMargin, length, placement};
  // A small alphabet makes runs, repeats and matches common.
  const uint8_t alphabet = input.ConsumeIntegralInRange<uint8_t>(1, 255);
  uint32_t state = input.ConsumeIntegral<uint32_t>() | 1;
  for (uint8_t& byte : arena.bytes) {
    state = state * 1103515245u + 12345u;
    byte = input.remaining_bytes() != 0 ? input.ConsumeIntegral<uint8_t>()
                                        : static_cast<uint8_t>((state >> 16) % (alphabet + 1u));
  }
  if (fill == Fill::ShortPeriod) MakePeriodic(arena, 1 + alphabet % 8, state);
  if (fill == Fill::LongPeriod) MakePeriodic(arena, 1 + alphabet % 70, state);
  return arena;
}

// Runs `call` on a copy of the arena with each version and holds the bytes
// and the result of each to the plain version's.
template <typename Function, size_t kCount, typename Call>
void Compare(const char* kernel, const kernels::Version<Function> (&table)[kCount],
             const Arena& arena, const std::string& description, Call call) {
  const kernels::Versions<Function> variants = kernels::Runnable(table);
  // The result, and the bytes the version left.
  const auto run = [&](Function* function) {
    uint8_t* const bytes = Guarded().Place(arena.bytes);
    std::string result = call(function, bytes);
    return std::make_pair(std::move(result), Buffer(bytes, bytes + arena.bytes.size()));
  };
  const auto [plainResult, plainBytes] = run(variants[0].function);
  for (size_t i = 1; i < variants.size(); ++i) {
    const auto [result, bytes] = run(variants[i].function);
    if (result != plainResult) Mismatch(kernel, variants[i].name, description, plainResult, result);
    if (bytes != plainBytes) {
      Mismatch(kernel, variants[i].name, description, "the bytes it left",
               FirstDifferingByte(plainBytes, bytes));
    }
  }
}

std::string RangeText(const char* kernel, const Arena& arena) {
  return std::string(kernel) + "(start " + std::to_string(arena.start) + ", " +
         std::to_string(arena.length) + " bytes, " +
         std::to_string(arena.bytes.size() - arena.start - arena.length) +
         " bytes before the guard page)";
}

template <typename Function, size_t kCount>
void CompareInPlace(const char* kernel, const kernels::Version<Function> (&variants)[kCount],
                    FuzzedDataProvider& input, size_t unit) {
  const Arena arena = MakeArena(input, Length(input));
  Compare(kernel, variants, arena, RangeText(kernel, arena), [&](Function* run, uint8_t* bytes) {
    run(bytes + arena.start, arena.length / unit);
    return std::string();
  });
}

void CompareFill(FuzzedDataProvider& input) {
  const uint8_t value = aimed::Byte(input);
  const size_t length = Length(input);
  const Arena arena = MakeArena(input, length);
  Compare("FillBytes", kernels::kFillBytesVersions, arena, RangeText("FillBytes", arena),
          [&](auto* run, uint8_t* bytes) {
            run(bytes + arena.start, arena.length, value);
            return std::string();
          });
}

void CompareReverseBits(FuzzedDataProvider& input) {
  const size_t length = Length(input) + 1;
  const auto firstBit = input.ConsumeIntegralInRange<uint32_t>(0, 7);
  const auto lastBit = static_cast<uint32_t>(length * 8 - firstBit);
  const auto bits = input.ConsumeIntegralInRange<uint32_t>(0, lastBit);
  const Arena arena = MakeArena(input, length);
  Compare("ReverseBits", kernels::kReverseBitsVersions, arena,
          RangeText("ReverseBits", arena) + " from bit " + std::to_string(firstBit) + ", " +
              std::to_string(bits) + " bits",
          [&](auto* run, uint8_t* bytes) {
            run(bytes + arena.start, firstBit, bits);
            return std::string();
          });
}

// The second run is the first with a few bytes changed, so that long equal
// stretches end in a difference at any place.
void CompareFirstDifference(FuzzedDataProvider& input) {
  const size_t length = Length(input);
  const size_t changeCount = length != 0 ? input.ConsumeIntegralInRange<size_t>(0, 3) : 0;
  std::vector<std::pair<size_t, uint8_t>> changes(changeCount);
  for (auto& [at, flip] : changes) {
    at = input.ConsumeIntegralInRange<size_t>(0, length - 1);
    flip = input.ConsumeIntegralInRange<uint8_t>(1, 255);
  }
  Arena arena = MakeArena(input, length);
  const Buffer first = arena.bytes;
  const size_t other = first.size();
  arena.bytes.insert(arena.bytes.end(), first.begin(), first.end());
  for (const auto& [at, flip] : changes) arena.bytes[other + arena.start + at] ^= flip;
  Compare(
      "FirstDifference", kernels::kFirstDifferenceVersions, arena,
      RangeText("FirstDifference", arena), [&](auto* run, uint8_t* bytes) {
        return std::to_string(run(bytes + arena.start, bytes + other + arena.start, arena.length));
      });
}

// Whether a scan of `searched` bytes from `range` that tries one position
// after another, up to its first match, reads only the first `held`: the
// plain version's reads, which every version must keep to the pages of.
bool ScanStaysWithin(const uint8_t* range, size_t searched, size_t held, const Buffer& pattern) {
  for (size_t position = 0; position + pattern.size() <= searched; ++position) {
    for (size_t matched = 0;; ++matched) {
      if (matched == pattern.size()) return true;
      if (position + matched >= held) return false;
      if (range[position + matched] != pattern[matched]) break;
    }
  }
  return true;
}

// How far a range that ends against the guard page runs on past it, as an
// open-ended block's may: by less than a pattern, or by pages.
size_t RunOnPastTheGuard(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.ConsumeIntegralInRange<size_t>(0, 80);
  return input.ConsumeIntegralInRange<size_t>(0, 3 * Guarded().PageBytes());
}

// The pattern is taken from the range itself now and then, so that it is
// found; otherwise from the margin, which holds the same alphabet. Now and
// then one of its bytes is changed, so that over periodic text it is a near
// miss. A range against the guard page runs on past it when the scan stops
// before it.
void CompareFindFirst(FuzzedDataProvider& input) {
  const size_t length = Length(input);
  const size_t patternLength = input.ConsumeIntegralInRange<size_t>(1, 70);
  const bool fromRange = length >= patternLength && input.ConsumeBool();
  const size_t from =
      fromRange ? input.ConsumeIntegralInRange<size_t>(0, length - patternLength) : 0;
  const bool changeOne = input.ConsumeIntegralInRange(0, 3) == 0;
  const size_t changed = changeOne ? input.ConsumeIntegralInRange<size_t>(0, patternLength - 1) : 0;
  const size_t runOn = RunOnPastTheGuard(input);
  const Arena arena = MakeArena(input, length);
  Buffer pattern(patternLength);
  for (size_t i = 0; i < patternLength; ++i) {
    pattern[i] = fromRange ? arena.bytes[arena.start + from + i] : arena.bytes[i % kMargin];
  }
  if (changeOne) ++pattern[changed];
  const bool runsOn =
      arena.placement == Placement::AgainstTheGuard &&
      ScanStaysWithin(arena.bytes.data() + arena.start, length + runOn, length, pattern);
  const size_t searched = runsOn ? length + runOn : length;
  Compare(
      "FindFirst", kernels::kFindFirstVersions, arena,
      RangeText("FindFirst", arena) + " searched for " + std::to_string(searched) + " bytes, for " +
          standin::Hex(pattern),
      [&](auto* run, uint8_t* bytes) {
        return std::to_string(run(bytes + arena.start, searched, pattern.data(), pattern.size()));
      });
}

// Where a gather's source and destination lie in its arena: the source
// first and the destination just after it, the other way round, or each
// anywhere, so that they overlap in every way.
enum class Placing { SourceFirst, DestinationFirst, Anywhere, kMaxValue = Anywhere };

struct Placed {
  size_t source;  // from the arena's start, in the gather's unit (bytes or bits)
  size_t destination;
  size_t length;  // the units the two need
};

Placed Place(FuzzedDataProvider& input, size_t sourceUnits, size_t destinationUnits) {
  const size_t length = sourceUnits + destinationUnits;
  switch (input.ConsumeEnum<Placing>()) {
    case Placing::SourceFirst:
      return {0, sourceUnits, length};
    case Placing::DestinationFirst:
      return {destinationUnits, 0, length};
    default:
      return {input.ConsumeIntegralInRange<size_t>(0, length - sourceUnits),
              input.ConsumeIntegralInRange<size_t>(0, length - destinationUnits), length};
  }
}

void CompareGatherBytes(FuzzedDataProvider& input) {
  const auto groupBytes = input.ConsumeIntegralInRange<size_t>(0, 40);
  const auto groups = input.ConsumeIntegralInRange<size_t>(0, 400);
  const auto step = input.ConsumeIntegralInRange<int64_t>(-70, 70);
  const size_t reach =
      groups == 0 ? 0 : (groups - 1) * static_cast<size_t>(step < 0 ? -step : step);
  const size_t span = groups == 0 ? 0 : reach + groupBytes;
  const Placed placed = Place(input, span, groupBytes * groups);
  const Arena arena = MakeArena(input, placed.length);
  const size_t firstGroup = arena.start + placed.source + (step < 0 ? reach : 0);
  const size_t destination = arena.start + placed.destination;
  Compare("GatherBytes", kernels::kGatherBytesVersions, arena,
          "GatherBytes(to byte " + std::to_string(destination) + ", from byte " +
              std::to_string(firstGroup) + ", step " + std::to_string(step) + ", " +
              std::to_string(groups) + " groups of " + std::to_string(groupBytes) + ")",
          [&](auto* run, uint8_t* bytes) {
            run(bytes + destination,
                kernels::ByteGroupsFrom(bytes + firstGroup, step, groupBytes, groups));
            return std::string();
          });
}

void CompareGatherBits(FuzzedDataProvider& input) {
  const auto bitCount = input.ConsumeIntegralInRange<uint32_t>(0, 70);
  const auto skipBits = input.ConsumeIntegralInRange<uint32_t>(0, 70);
  const auto groups = input.ConsumeIntegralInRange<uint32_t>(0, 400);
  const size_t span = groups == 0 ? 0 : size_t{groups - 1} * (bitCount + skipBits) + bitCount;
  // Up to 7 bits in front of each, so that every bit offset comes up.
  const auto sourcePhase = input.ConsumeIntegralInRange<size_t>(0, 7);
  const auto destinationPhase = input.ConsumeIntegralInRange<size_t>(0, 7);
  const Placed placed = Place(input, (sourcePhase + span + 7) / 8 * 8,
                              (destinationPhase + size_t{bitCount} * groups + 7) / 8 * 8);
  const Arena arena = MakeArena(input, placed.length / 8);
  const uint64_t sourceBit = 8 * arena.start + placed.source + sourcePhase;
  const uint64_t destinationBit = 8 * arena.start + placed.destination + destinationPhase;
  Compare("GatherBits", kernels::kGatherBitsVersions, arena,
          "GatherBits(to bit " + std::to_string(destinationBit) + ", from bit " +
              std::to_string(sourceBit) + ", " + std::to_string(groups) + " groups of " +
              std::to_string(bitCount) + " skipping " + std::to_string(skipBits) + ")",
          [&](auto* run, uint8_t* bytes) {
            run(bytes, destinationBit,
                kernels::BitGroupsFrom(bytes, sourceBit, bitCount, skipBits, groups));
            return std::string();
          });
}

// A value of any width up to 64 bits, or one aimed at the edges.
uint64_t FormattedValue(FuzzedDataProvider& input) {
  // 130 choices: where the input byte modulo 65 gave a width before, it
  // gives that width or an aimed value.
  const int bits = input.ConsumeIntegralInRange(0, 129);
  if (bits > 64) return aimed::Integer(input);
  if (bits == 64) return input.ConsumeIntegral<uint64_t>();
  return input.ConsumeIntegral<uint64_t>() & ((uint64_t{1} << bits) - 1);
}

void CompareFormat(FuzzedDataProvider& input) {
  const uint64_t value = FormattedValue(input);
  const Arena none{Buffer(), 0, 0, Placement::Margins};
  Compare("FormatUInt64", kernels::kFormatUInt64Versions, none,
          "FormatUInt64(" + std::to_string(value) + ")", [&](auto* run, uint8_t*) {
            kernels::DecimalText text;
            run(value, text);
            return std::string(text.first, static_cast<size_t>(text.Length()));
          });
}

std::string DescribeNumber(uint64_t value) {
  char text[48];
  snprintf(text, sizeof text, "%llu (%016llX)", static_cast<unsigned long long>(value),
           static_cast<unsigned long long>(value));
  return text;
}

std::string DescribeNumber(int64_t value) { return DescribeNumber(static_cast<uint64_t>(value)); }

std::string DescribeNumber(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  char text[64];
  snprintf(text, sizeof text, "%.17g (%016llX)", value, static_cast<unsigned long long>(bits));
  return text;
}

// --- The kernels with one version, against the model

[[noreturn]] void DiffersFromTheModel(const char* kernel, const std::string& call,
                                      const std::string& model, const std::string& kernelResult) {
  fprintf(stderr,
          "fuzz_kernels: %s differs from the model\n  call:   %s\n  model:  %s\n  kernel: %s\n",
          kernel, call.c_str(), model.c_str(), kernelResult.c_str());
  abort();
}

template <typename Value>
void Expect(const char* kernel, const std::string& call, Value model, Value kernelResult) {
  if (memcmp(&model, &kernelResult, sizeof model) != 0) {
    DiffersFromTheModel(kernel, call, DescribeNumber(model), DescribeNumber(kernelResult));
  }
}

// Aimed text most of the time, else any bytes. The text lies in a buffer of
// its own, followed by digits the parse must not read.
void CompareParses(FuzzedDataProvider& input) {
  const std::string text = input.ConsumeIntegralInRange(0, 3) != 0
                               ? aimed::DecimalText(input)
                               : input.ConsumeRandomLengthString(48);
  const std::string stored = text + "7531";
  auto bytes = std::make_unique<uint8_t[]>(stored.size());
  memcpy(bytes.get(), stored.data(), stored.size());
  const std::span<const uint8_t> read(bytes.get(), text.size());
  const std::string call = "of \"" + standin::Hex(read) + "\"";
  Expect("ParseUInt64", call, zkt_model::DecimalToUInt64(read),
         kernels::ParseUInt64(read.data(), read.size()));
  Expect("ParseInt64", call, zkt_model::DecimalToInt64(read),
         static_cast<uint64_t>(kernels::ParseInt64(read.data(), read.size())));
}

// FormatInt64 against the decimal the C++ library writes.
void CompareSignedFormat(FuzzedDataProvider& input) {
  const auto value = static_cast<int64_t>(input.ConsumeBool() ? aimed::Integer(input)
                                                              : input.ConsumeIntegral<uint64_t>());
  kernels::DecimalText text;
  kernels::FormatInt64(value, text);
  const std::string written(text.first, static_cast<size_t>(text.Length()));
  if (written != std::to_string(value) || text.first[text.Length()] != '\0') {
    DiffersFromTheModel("FormatInt64", "of " + std::to_string(value), std::to_string(value),
                        written);
  }
}

void CompareDoubleConversions(FuzzedDataProvider& input) {
  const double value = input.ConsumeIntegralInRange(0, 3) != 0
                           ? aimed::Double(input)
                           : aimed::DoubleOfBits(input.ConsumeIntegral<uint64_t>());
  const std::string call = "of " + DescribeNumber(value);
  Expect("DoubleToInt64", call, zkt_model::DoubleToInt64(value), kernels::DoubleToInt64(value));
  Expect("DoubleToUInt64", call, zkt_model::DoubleToUInt64(value), kernels::DoubleToUInt64(value));
}

void CompareIntegerConversions(FuzzedDataProvider& input) {
  const uint64_t value = input.ConsumeIntegralInRange(0, 3) != 0
                             ? aimed::Integer(input)
                             : input.ConsumeIntegral<uint64_t>();
  const std::string call = "of " + DescribeNumber(value);
  Expect("Int64ToDouble", call, zkt_model::Int64ToDouble(static_cast<int64_t>(value)),
         kernels::Int64ToDouble(static_cast<int64_t>(value)));
  Expect("UInt64ToDouble", call, zkt_model::UInt64ToDouble(value), kernels::UInt64ToDouble(value));
}

void CompareWithTheModel(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      CompareParses(input);
      break;
    case 1:
      CompareSignedFormat(input);
      break;
    case 2:
      CompareDoubleConversions(input);
      break;
    default:
      CompareIntegerConversions(input);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 11)) {
    case 0:
      CompareInPlace("ReverseBytes", kernels::kReverseBytesVersions, input, 1);
      break;
    case 1:
      CompareInPlace("SwapEachUnit16", kernels::kSwapEachUnit16Versions, input, 2);
      break;
    case 2:
      CompareInPlace("SwapEachUnit32", kernels::kSwapEachUnit32Versions, input, 4);
      break;
    case 3:
      CompareInPlace("InvertBytes", kernels::kInvertBytesVersions, input, 1);
      break;
    case 4:
      CompareFill(input);
      break;
    case 5:
      CompareReverseBits(input);
      break;
    case 6:
      CompareFirstDifference(input);
      break;
    case 7:
      CompareFindFirst(input);
      break;
    case 8:
      CompareGatherBytes(input);
      break;
    case 9:
      CompareGatherBits(input);
      break;
    case 10:
      CompareFormat(input);
      break;
    default:
      CompareWithTheModel(input);
      break;
  }
  return 0;
}
