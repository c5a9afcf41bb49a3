#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

namespace {

using standin::ObjectRef;
using standin::Value;

void BM_Int64DoubleEndianZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  ObjectRef block = host.NewBlock({1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (auto _ : state) {
    host.Assign(block, "Int64DoubleEndianZKT", {1, Value::Boolean(0)}, -123456789.0);
    benchmark::DoNotOptimize(host.Call(block, "Int64DoubleEndianZKT", {1, Value::Boolean(0)}));
  }
  host.Release(block);
}
BENCHMARK(BM_Int64DoubleEndianZKT);

// The longest texts: twenty characters each way.
void BM_UInt64StrZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  ObjectRef block = host.NewBlock({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  for (auto _ : state) {
    Value text = host.Call(block, "UInt64StrZKT", {0});
    host.Release(text.AsObject());
  }
  host.Release(block);
}
BENCHMARK(BM_UInt64StrZKT);

void BM_SetInt64StrZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  ObjectRef block = host.NewBlock(std::vector<uint8_t>(8, 0));
  ObjectRef text = host.NewString("-9223372036854775808");
  const Value assigned = Value::Object(standin::ValueType::String, text);
  for (auto _ : state) host.Assign(block, "Int64StrZKT", {0}, assigned);
  host.Release(text);
  host.Release(block);
}
BENCHMARK(BM_SetInt64StrZKT);

}  // namespace
