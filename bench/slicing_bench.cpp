/*
 * Times slicing and joining memory blocks through calls that name the member, on blocks of 16
 * bytes to 1 MiB. Setup stays outside the timed loops; releasing each result is inside them.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

namespace {

void BM_MidZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 0x5A));
  for (auto _ : state) {
    // Starts at offset 1 and leaves out the last byte: 14 bytes for a size of 16.
    standin::Value slice = host.Call(block, "MidZKT", {1, size - 2});
    host.Release(slice.AsObject());
  }
  state.SetBytesProcessed(state.iterations() * (size - 2));
  host.Release(block);
}
BENCHMARK(BM_MidZKT)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_AppendZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<size_t>(state.range(0));
  standin::ObjectRef first = host.NewBlock(std::vector<uint8_t>(size, 1));
  standin::ObjectRef second = host.NewBlock(std::vector<uint8_t>(size, 2));
  for (auto _ : state) {
    standin::Value joined = host.Call(first, "AppendZKT", {second});
    host.Release(joined.AsObject());
  }
  // Both inputs count: two 16-byte blocks make 32 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * size));
  host.Release(second);
  host.Release(first);
}
BENCHMARK(BM_AppendZKT)->Arg(16)->Arg(1 << 20);

}  // namespace
