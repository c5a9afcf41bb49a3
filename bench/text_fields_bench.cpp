/*
 * Times one store and one load of a four-character code through members bound once, before the
 * loop, so that binding is not measured.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"

namespace {

// A code assigned and read back: the setter's conversion and the getter's new String.
void BM_OSTypeZKTRoundTrip(benchmark::State& state) {
  standin::Host& host = BenchHost();
  // Four bytes, just enough for the code at offset 0.
  standin::ObjectRef block = host.NewBlock(std::vector<uint8_t>(4, 0));
  standin::ObjectRef code = host.NewString("TEXT");
  const standin::Value assigned = standin::Value::Object(standin::ValueType::String, code);
  const standin::BoundMember assign = host.BindAssign(block, "OSTypeZKT", {0});
  const standin::BoundMember read = host.BindCall(block, "OSTypeZKT", {0});
  for (auto _ : state) {
    assign.Call(block, {0, assigned});
    // Released in each iteration, or the Strings would pile up.
    host.Release(read.Call(block, {0}).AsObject());
  }
  host.Release(code);
  host.Release(block);
}
BENCHMARK(BM_OSTypeZKTRoundTrip);

}  // namespace
