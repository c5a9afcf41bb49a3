#include <benchmark/benchmark.h>
#include <stdint.h>

#include <vector>

#include "bench_host.h"

namespace {

void BM_CopyBytesZKTOverlapping(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 0x5A));
  // Moves size - 1 bytes from byte 0 to byte 1: at size 16, bytes 0 to 14 land on 1 to 15, the
  // block's last byte.
  for (auto _ : state) host.Call(block, "CopyBytesZKT", {0, size - 1, 1});
  state.SetBytesProcessed(state.iterations() * (size - 1));
  host.Release(block);
}
BENCHMARK(BM_CopyBytesZKTOverlapping)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_BytesEqualZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  standin::ObjectRef first = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 7));
  standin::ObjectRef second = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 7));
  // Both blocks hold the same bytes, so no early difference can cut the comparison short.
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.Call(first, "BytesEqualZKT", {0, size, second, 0}).BooleanWord());
  }
  state.SetBytesProcessed(state.iterations() * size);
  host.Release(second);
  host.Release(first);
}
BENCHMARK(BM_BytesEqualZKT)->Arg(16)->Arg(4096)->Arg(1 << 20);

// Every other pair of bytes of the source, packed.
void BM_CopyNthBytesZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto groups = static_cast<int32_t>(state.range(0));
  standin::ObjectRef source = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(groups) * 4, 1));
  standin::ObjectRef packed = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(groups) * 2, 0));
  // The step of 4 runs from one group's start to the next: 8 groups read from 32 bytes and fill
  // 16.
  for (auto _ : state) host.Call(packed, "CopyNthBytesZKT", {source, 0, 0, 2, 4, groups});
  state.SetBytesProcessed(state.iterations() * groups * 2);
  host.Release(packed);
  host.Release(source);
}
BENCHMARK(BM_CopyNthBytesZKT)->Arg(8)->Arg(1 << 16);

// The low 3 bits of every source byte, packed at an odd bit offset.
void BM_CopyNthBitsZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto groups = static_cast<int32_t>(state.range(0));
  standin::ObjectRef source = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(groups), 0xA5));
  // Room for the 3 bits skipped and 3 per group: 8 groups end at bit 27, within the 5 bytes made.
  standin::ObjectRef packed =
      host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(groups) * 3 / 8 + 2, 0));
  // Here the step is the 5 bits passed over after each group, so 3 + 5 moves on one source byte.
  for (auto _ : state) host.Call(packed, "CopyNthBitsZKT", {source, 5, 3, 3, 5, groups});
  state.SetBytesProcessed(state.iterations() * groups);
  host.Release(packed);
  host.Release(source);
}
BENCHMARK(BM_CopyNthBitsZKT)->Arg(8)->Arg(1 << 16);

// Groups of no bits, as many as an Integer counts: nothing to copy, so the
// count of groups must cost nothing.
void BM_CopyNthBitsZKTOfNoBits(benchmark::State& state) {
  standin::Host& host = BenchHost();
  standin::ObjectRef source = host.NewBlock({0xA5});
  standin::ObjectRef packed = host.NewBlock({0});
  // One-byte blocks are enough, since groups of no bits reach no further.
  for (auto _ : state) host.Call(packed, "CopyNthBitsZKT", {source, 0, 0, 0, 0, INT32_MAX});
  host.Release(packed);
  host.Release(source);
}
BENCHMARK(BM_CopyNthBitsZKTOfNoBits);

}  // namespace
