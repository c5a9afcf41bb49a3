#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

namespace {

// One member over `size - 1` bytes from offset 1, so that its units sit at
// unaligned addresses. Each iteration changes the block; the transforms take
// the same time whatever the bytes are.
void TransformRange(benchmark::State& state, const char* member) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 0x5A));
  for (auto _ : state) host.Call(block, member, {1, size - 1});
  state.SetBytesProcessed(state.iterations() * (size - 1));
  host.Release(block);
}

void BM_MirrorBytesZKT(benchmark::State& state) { TransformRange(state, "MirrorBytesZKT"); }
void BM_SwapBytes16ZKT(benchmark::State& state) { TransformRange(state, "SwapBytes16ZKT"); }
void BM_SwapBytes32ZKT(benchmark::State& state) { TransformRange(state, "SwapBytes32ZKT"); }
void BM_InvertBytesZKT(benchmark::State& state) { TransformRange(state, "InvertBytesZKT"); }
BENCHMARK(BM_MirrorBytesZKT)->Arg(16)->Arg(1 << 20);
BENCHMARK(BM_SwapBytes16ZKT)->Arg(16)->Arg(1 << 20);
BENCHMARK(BM_SwapBytes32ZKT)->Arg(16)->Arg(1 << 20);
// 1 MiB + 1 makes a range that is a multiple of 4, the word road; 1 MiB does not.
BENCHMARK(BM_InvertBytesZKT)->Arg((1 << 20) + 1)->Arg(1 << 20);

// Bit ranges from bit 0 (whole bytes) and from bit 3 (inside a byte).
void BM_MirrorBitsZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  const auto firstBit = static_cast<int32_t>(state.range(1));
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 0x5A));
  const int32_t bits = size * 8 - firstBit;
  for (auto _ : state) host.Call(block, "MirrorBitsZKT", {firstBit, bits});
  state.SetBytesProcessed(state.iterations() * (bits / 8));
  host.Release(block);
}
BENCHMARK(BM_MirrorBitsZKT)->Args({1 << 20, 0})->Args({1 << 20, 3});

void BM_FillBytesZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 0));
  for (auto _ : state) host.Call(block, "FillBytesZKT", {0, 0, 0xA5});
  state.SetBytesProcessed(state.iterations() * size);
  host.Release(block);
}
BENCHMARK(BM_FillBytesZKT)->Arg(1 << 20);

}  // namespace
