#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

namespace {

void BM_GetStringZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  const auto size = static_cast<int32_t>(state.range(0));
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(static_cast<size_t>(size), 0x41));
  for (auto _ : state) {
    standin::Value text = host.Call(block, "GetStringZKT", {0, size});
    host.Release(text.AsObject());
  }
  state.SetBytesProcessed(state.iterations() * size);
  host.Release(block);
}
BENCHMARK(BM_GetStringZKT)->Arg(16)->Arg(4096);

// A code assigned and read back: the setter's conversion and the getter's new String.
void BM_OSTypeZKTRoundTrip(benchmark::State& state) {
  standin::Host& host = BenchHost();
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(4, 0));
  standin::ObjectRef code = host.NewString("TEXT");
  const standin::Value assigned = standin::Value::Object(standin::ValueType::String, code);
  for (auto _ : state) {
    host.Assign(block, "OSTypeZKT", {0}, assigned);
    standin::Value read = host.Call(block, "OSTypeZKT", {0});
    host.Release(read.AsObject());
  }
  host.Release(code);
  host.Release(block);
}
BENCHMARK(BM_OSTypeZKTRoundTrip);

}  // namespace
