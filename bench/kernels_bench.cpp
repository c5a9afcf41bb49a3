// The kernels timed directly, every version in their tables side by side and
// beside the C library routine that moves as many bytes: memcpy for the
// in-place transforms (each byte read once and written once), memset for the
// fill, memcmp for the comparison, memmem for the search; the gathers beside
// loops that move a byte, or a bit, at a time, and the decimal formatting
// beside std::to_chars. All report bytes, or texts, per second, so ratios
// read straight off. Run with:
//   build/default/bench/plugin_bench --benchmark_filter=Kernel
#include <benchmark/benchmark.h>
#include <string.h>

#include <charconv>
#include <string>
#include <vector>

#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/byte_transforms/byte_transforms.h"
#include "kernels/compare/compare.h"
#include "kernels/decimal/decimal.h"
#include "kernels/find/find.h"
#include "kernels/gather/gather.h"
#include "search_cases.h"

namespace {

constexpr uint8_t kPattern[] = {'Z', 'x', 'y'};

// Two equal runs of `size` bytes of 'x' that end in the pattern, so that a
// comparison of them runs to the end and a search finds the pattern only
// there. Each starts one byte into its allocation, so word accesses are
// unaligned.
class Buffers {
 public:
  explicit Buffers(size_t size) : a_(Filled(size)), b_(Filled(size)) {}

  uint8_t* a() { return a_.data() + 1; }
  const uint8_t* b() const { return b_.data() + 1; }

 private:
  static std::vector<uint8_t> Filled(size_t size) {
    std::vector<uint8_t> bytes(1 + size, 'x');
    memcpy(bytes.data() + 1 + size - sizeof kPattern, kPattern, sizeof kPattern);
    return bytes;
  }

  std::vector<uint8_t> a_;
  std::vector<uint8_t> b_;
};

// Times `run(a, b, size)`. A transform changes `a` on every pass; none of
// them takes longer for that.
template <typename Run>
void TimeOverBuffers(benchmark::State& state, Run run) {
  const auto size = static_cast<size_t>(state.range(0));
  Buffers buffers(size);
  for (auto _ : state) {
    run(buffers.a(), buffers.b(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// On 16 bytes, 4 KiB and 1 MiB.
template <typename Run>
void Register(const std::string& name, Run run) {
  benchmark::RegisterBenchmark(name.c_str(), TimeOverBuffers<Run>, run)
      ->Arg(16)
      ->Arg(4 << 10)
      ->Arg(1 << 20);
}

// One benchmark per row of a kernel's table, each calling its function
// through `call(function, a, b, size)`.
template <typename Function, typename Call>
void RegisterVariants(const char* kernel, const kernels::Versions<Function>& variants, Call call) {
  for (const kernels::Version<Function>& variant : variants) {
    Register(std::string("Kernel") + kernel + "/" + variant.name,
             [function = variant.function, call](uint8_t* a, const uint8_t* b, size_t size) {
               call(function, a, b, size);
             });
  }
}

void RegisterByteKernels() {
  RegisterVariants(
      "ReverseBytes", kernels::Runnable(kernels::kReverseBytesVersions),
      [](auto* reverse, uint8_t* a, const uint8_t*, size_t size) { reverse(a, size); });
  Register("KernelReverseBytes/memcpy",
           [](uint8_t* a, const uint8_t* b, size_t size) { memcpy(a, b, size); });
  RegisterVariants("SwapEachUnit16", kernels::Runnable(kernels::kSwapEachUnit16Versions),
                   [](auto* swap, uint8_t* a, const uint8_t*, size_t size) { swap(a, size / 2); });
  RegisterVariants("SwapEachUnit32", kernels::Runnable(kernels::kSwapEachUnit32Versions),
                   [](auto* swap, uint8_t* a, const uint8_t*, size_t size) { swap(a, size / 4); });
  RegisterVariants("InvertBytes", kernels::Runnable(kernels::kInvertBytesVersions),
                   [](auto* invert, uint8_t* a, const uint8_t*, size_t size) { invert(a, size); });
  // From bit 3, so that each byte written is read from two.
  RegisterVariants("ReverseBits", kernels::Runnable(kernels::kReverseBitsVersions),
                   [](auto* reverse, uint8_t* a, const uint8_t*, size_t size) {
                     reverse(a, 3, static_cast<uint32_t>(8 * size - 3));
                   });
  RegisterVariants(
      "FillBytes", kernels::Runnable(kernels::kFillBytesVersions),
      [](auto* fill, uint8_t* a, const uint8_t*, size_t size) { fill(a, size, 0xA5); });
  Register("KernelFillBytes/memset",
           [](uint8_t* a, const uint8_t*, size_t size) { memset(a, 0xA5, size); });
  RegisterVariants("FirstDifference", kernels::Runnable(kernels::kFirstDifferenceVersions),
                   [](auto* compare, uint8_t* a, const uint8_t* b, size_t size) {
                     benchmark::DoNotOptimize(compare(a, b, size));
                   });
  Register("KernelFirstDifference/memcmp", [](uint8_t* a, const uint8_t* b, size_t size) {
    benchmark::DoNotOptimize(memcmp(a, b, size));
  });
  RegisterVariants("FindFirst", kernels::Runnable(kernels::kFindFirstVersions),
                   [](auto* find, uint8_t*, const uint8_t* b, size_t size) {
                     benchmark::DoNotOptimize(find(b, size, kPattern, sizeof kPattern));
                   });
  Register("KernelFindFirst/memmem", [](uint8_t*, const uint8_t* b, size_t size) {
    benchmark::DoNotOptimize(memmem(b, size, kPattern, sizeof kPattern));
  });
}

// The loops the gathers are measured against: a byte, and a bit, at a time,
// with 32-bit positions.
void GatherByteByByte(uint8_t* to, const uint8_t* from, size_t step, size_t groupBytes,
                      size_t groups) {
  for (size_t group = 0; group < groups; ++group, from += step) {
    for (size_t k = 0; k < groupBytes; ++k) *to++ = from[k];
  }
}

void GatherBitByBit(uint8_t* to, uint32_t toBit, const uint8_t* from, uint32_t fromBit,
                    uint32_t bitCount, uint32_t skipBits, uint32_t groups) {
  for (uint32_t group = 0; group < groups; ++group, fromBit += skipBits) {
    for (uint32_t k = 0; k < bitCount; ++k, ++fromBit, ++toBit) {
      const auto mask = static_cast<uint8_t>(0x80u >> toBit % 8);
      uint8_t& byte = to[toBit / 8];
      byte = (from[fromBit / 8] >> (7 - fromBit % 8) & 1) != 0 ? byte | mask : byte & ~mask;
    }
  }
}

// Two bytes of every four and four bits of every eight of b, packed into a;
// and groups that follow one another, which make either gather a copy.
void RegisterGatherKernels() {
  RegisterVariants("GatherBytes2Of4", kernels::Runnable(kernels::kGatherBytesVersions),
                   [](auto* gather, uint8_t* a, const uint8_t* b, size_t size) {
                     gather(a, kernels::ByteGroupsFrom(b, 4, 2, size / 4));
                   });
  Register("KernelGatherBytes2Of4/byte_loop", [](uint8_t* a, const uint8_t* b, size_t size) {
    GatherByteByByte(a, b, 4, 2, size / 4);
  });
  RegisterVariants("GatherBytesAdjacent", kernels::Runnable(kernels::kGatherBytesVersions),
                   [](auto* gather, uint8_t* a, const uint8_t* b, size_t size) {
                     gather(a, kernels::ByteGroupsFrom(b, 4, 4, size / 4));
                   });
  RegisterVariants("GatherBits4Of8", kernels::Runnable(kernels::kGatherBitsVersions),
                   [](auto* gather, uint8_t* a, const uint8_t* b, size_t size) {
                     gather(a, 0, kernels::BitGroupsFrom(b, 0, 4, 4, static_cast<uint32_t>(size)));
                   });
  Register("KernelGatherBits4Of8/bit_loop", [](uint8_t* a, const uint8_t* b, size_t size) {
    GatherBitByBit(a, 0, b, 0, 4, 4, static_cast<uint32_t>(size));
  });
  // From bit 3, so that no byte is copied whole.
  RegisterVariants("GatherBitsAdjacent", kernels::Runnable(kernels::kGatherBitsVersions),
                   [](auto* gather, uint8_t* a, const uint8_t* b, size_t size) {
                     gather(a, 0,
                            kernels::BitGroupsFrom(b, 3, 8, 0, static_cast<uint32_t>(size - 1)));
                   });
}

using FindFunction = decltype(kernels::FindFirst);

void TimeSearch(benchmark::State& state, FindFunction* find, const SearchCase& search) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        find(search.text.data(), search.text.size(), search.pattern.data(), search.pattern.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(search.text.size()));
}

// Every version of FindFirst and memmem on each of the searches.
void RegisterSearchCases() {
  static const std::vector<SearchCase> kCases = TimedSearchCases();
  for (const SearchCase& search : kCases) {
    const std::string prefix = std::string("KernelFindFirst") + search.name + "/";
    for (const auto& variant : kernels::Runnable(kernels::kFindFirstVersions)) {
      benchmark::RegisterBenchmark((prefix + variant.name).c_str(), TimeSearch, variant.function,
                                   search);
    }
    benchmark::RegisterBenchmark((prefix + "memmem").c_str(), TimeSearch, FindWithMemmem, search);
  }
}

// The first `digits` digits of 2^64 - 1 as a number: 18446 for 5, 2^64 - 1
// itself for 20.
uint64_t ValueOfDigits(int64_t digits) {
  uint64_t value = UINT64_MAX;
  for (int64_t dropped = digits; dropped < 20; ++dropped) value /= 10;
  return value;
}

// A negative number of `characters` characters, its sign among them.
int64_t NegativeOfLength(int64_t characters) {
  return -static_cast<int64_t>(ValueOfDigits(characters - 1));
}

// The C++ library's formatting, into the same buffer, as the baseline.
template <typename Value>
void FormatWithToChars(Value value, kernels::DecimalText& text) {
  char* end = std::to_chars(text.buffer, text.buffer + kernels::DecimalText::kCapacity, value).ptr;
  *end = '\0';
  text.first = text.buffer;
}

template <typename Value>
void TimeFormatting(benchmark::State& state, void (*format)(Value, kernels::DecimalText&),
                    Value (*valueOfLength)(int64_t)) {
  const Value value = valueOfLength(state.range(0));
  kernels::DecimalText text;
  for (auto _ : state) {
    format(value, text);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Value>
void RegisterFormatting(const std::string& name, void (*format)(Value, kernels::DecimalText&),
                        Value (*valueOfLength)(int64_t)) {
  benchmark::RegisterBenchmark(name.c_str(), TimeFormatting<Value>, format, valueOfLength)
      ->Arg(5)
      ->Arg(20);
}

void TimeParsing(benchmark::State& state) {
  kernels::DecimalText text;
  kernels::FormatUInt64(ValueOfDigits(state.range(0)), text);
  const auto* digits = reinterpret_cast<const uint8_t*>(text.first);
  for (auto _ : state) benchmark::DoNotOptimize(kernels::ParseUInt64(digits, text.Length()));
  state.SetItemsProcessed(state.iterations());
}

// Each on a text of 5 characters and on one of 20, the longest.
void RegisterDecimalKernels() {
  for (const auto& variant : kernels::Runnable(kernels::kFormatUInt64Versions)) {
    RegisterFormatting(std::string("KernelFormatUInt64/") + variant.name, variant.function,
                       ValueOfDigits);
  }
  RegisterFormatting("KernelFormatUInt64/to_chars", FormatWithToChars<uint64_t>, ValueOfDigits);
  RegisterFormatting("KernelFormatInt64/fast", kernels::FormatInt64, NegativeOfLength);
  RegisterFormatting("KernelFormatInt64/to_chars", FormatWithToChars<int64_t>, NegativeOfLength);
  benchmark::RegisterBenchmark("KernelParseUInt64/only", TimeParsing)->Arg(5)->Arg(20);
}

[[maybe_unused]] const bool kRegistered = [] {
  RegisterByteKernels();
  RegisterSearchCases();
  RegisterGatherKernels();
  RegisterDecimalKernels();
  return true;
}();

}  // namespace
