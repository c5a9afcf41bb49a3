/*
 * Times byte and string searches made through the host's member calls, on blocks whose contents
 * decide how far a search must go. Each benchmark builds its block and pattern before the timed
 * loop, makes the same call on every iteration, and releases both objects once the loop is done.
 * The shared search cases are also run through memmem directly, without the host, which gives a
 * figure to set the member's against.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_host.h"
#include "search_cases.h"

namespace {

// The worst common case: the pattern's first byte is everywhere, and the
// match lies at the very end.
standin::ObjectRef BlockEndingInMatch(standin::Host& host, size_t size) {
  std::vector<uint8_t> bytes(size, 'A');
  bytes[size - 1] = 'B';
  return host.NewBlock(bytes);
}

void BM_FindStringZKT_RareFirstByte(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> bytes(size, 'x');
  // The only 'Z', placed so that "Zxx" fits exactly at the end: with 64 bytes it sits at index 61
  // and the match takes 61 to 63. The size must be at least 3.
  bytes[size - 3] = 'Z';
  standin::ObjectRef block = host.NewBlock(bytes);
  standin::ObjectRef pattern = host.NewString("Zxx");
  for (auto _ : state) benchmark::DoNotOptimize(host.Call(block, "FindStringZKT", {0, 0, pattern}));
  // The one match ends the block, so each call is credited with the whole block.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  host.Release(pattern);
  host.Release(block);
}
BENCHMARK(BM_FindStringZKT_RareFirstByte)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_FindBytesZKT_FrequentFirstByte(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<size_t>(state.range(0));
  standin::ObjectRef block = BlockEndingInMatch(host, size);
  // Matches only at size - 4, offset 60 of 64; each earlier position starts with 'A' too and fails
  // on a later byte.
  standin::ObjectRef target = host.NewBlock({'A', 'A', 'A', 'B'});
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.Call(block, "FindBytesZKT", {0, 0, target, 0, 0}));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  host.Release(target);
  host.Release(block);
}
BENCHMARK(BM_FindBytesZKT_FrequentFirstByte)->Arg(64)->Arg(4096)->Arg(1 << 16);

// The searches of kernels_bench.cpp through the member, the pattern in a
// block of its own, beside memmem on the same bytes.
void FindBytesOverCase(benchmark::State& state, const SearchCase& search) {
  standin::Host& host = BenchHost();
  standin::ObjectRef block = host.NewBlock(search.text);
  standin::ObjectRef target = host.NewBlock(search.pattern);
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.Call(block, "FindBytesZKT", {0, 0, target, 0, 0}));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(search.text.size()));
  host.Release(target);
  host.Release(block);
}

void MemmemOverCase(benchmark::State& state, const SearchCase& search) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindWithMemmem(search.text.data(), search.text.size(),
                                            search.pattern.data(), search.pattern.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(search.text.size()));
}

// The initialiser runs before main, so these benchmarks are registered by the time main runs them;
// the variable's value is not used.
[[maybe_unused]] const bool kSearchCasesRegistered = [] {
  static const std::vector<SearchCase> kCases = TimedSearchCases();
  for (const SearchCase& search : kCases) {
    const std::string name = search.name;
    benchmark::RegisterBenchmark(("BM_FindBytesZKT_" + name).c_str(), FindBytesOverCase, search);
    benchmark::RegisterBenchmark(("BM_FindBytesZKT_" + name + "/memmem").c_str(), MemmemOverCase,
                                 search);
  }
  return true;
}();

}  // namespace
