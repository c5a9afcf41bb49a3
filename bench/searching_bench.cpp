#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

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
  bytes[size - 3] = 'Z';
  standin::ObjectRef block = host.NewBlock(bytes);
  standin::ObjectRef pattern = host.NewString("Zxx");
  for (auto _ : state) benchmark::DoNotOptimize(host.Call(block, "FindStringZKT", {0, 0, pattern}));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  host.Release(pattern);
  host.Release(block);
}
BENCHMARK(BM_FindStringZKT_RareFirstByte)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_FindBytesZKT_FrequentFirstByte(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<size_t>(state.range(0));
  standin::ObjectRef block = BlockEndingInMatch(host, size);
  standin::ObjectRef target = host.NewBlock({'A', 'A', 'A', 'B'});
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.Call(block, "FindBytesZKT", {0, 0, target, 0, 0}));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  host.Release(target);
  host.Release(block);
}
BENCHMARK(BM_FindBytesZKT_FrequentFirstByte)->Arg(64)->Arg(4096)->Arg(1 << 16);

}  // namespace
