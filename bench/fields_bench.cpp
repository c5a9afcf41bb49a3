/*
 * Times writing and reading 64-bit fields of a block. Members are bound before the loop, so their
 * names are not passed again on each iteration.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

namespace {

using standin::BoundMember;
using standin::ObjectRef;
using standin::Value;

// A Double assigned and read back in the host's byte order.
void BM_Int64DoubleEndianZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  // Nine bytes, so the 8-byte field at offset 1 just fits.
  ObjectRef block = host.NewBlock({1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The binding lists the arguments without the assigned value, which each call adds last.
  const BoundMember assign = host.BindAssign(block, "Int64DoubleEndianZKT", {1, Value::Boolean(0)});
  const BoundMember read = host.BindCall(block, "Int64DoubleEndianZKT", {1, Value::Boolean(0)});
  for (auto _ : state) {
    // One iteration is a write and a read, so the time reported covers both.
    assign.Call(block, {1, Value::Boolean(0), -123456789.0});
    benchmark::DoNotOptimize(read.Call(block, {1, Value::Boolean(0)}));
  }
  host.Release(block);
}
BENCHMARK(BM_Int64DoubleEndianZKT);

// The longest text, read into the field.
void BM_SetInt64StrZKT(benchmark::State& state) {
  standin::Host& host = BenchHost();
  ObjectRef block = host.NewBlock(std::vector<uint8_t>(8, 0));
  ObjectRef text = host.NewString("-9223372036854775808");
  // Made once and reused, so the String must live until the loop ends.
  const Value assigned = Value::Object(standin::ValueType::String, text);
  const BoundMember assign = host.BindAssign(block, "Int64StrZKT", {0});
  for (auto _ : state) assign.Call(block, {0, assigned});
  host.Release(text);
  host.Release(block);
}
BENCHMARK(BM_SetInt64StrZKT);

}  // namespace
