// The harness the goal table's rows are timed with: a Group registers the
// members and baselines of one size on one host, round by round, and makes
// the rows that compare them. Each timed function runs on a workload of its
// group, `Workload(size, kind)`, made when the group's first benchmark runs
// and kept until a benchmark of another group does.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_host.h"
#include "goal_table.h"

inline std::string SizeLabel(int32_t size) {
  if (size >= 1 << 20) return std::to_string(size >> 20) + " MiB";
  if (size >= 1 << 10) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " B";
}

// The function a registered word names, as a C function of `Signature`.
template <typename Signature>
Signature* FunctionAt(uint32_t word) {
  return reinterpret_cast<Signature*>(static_cast<uintptr_t>(word));
}

// The word of a member's Integer or Boolean result, through the stand-in's
// call or straight from C.
inline int32_t ResultWord(const standin::Value& result) {
  return result.Type() == standin::ValueType::Boolean ? static_cast<int32_t>(result.BooleanWord())
                                                      : result.AsInteger();
}
inline int32_t ResultWord(int32_t result) { return result; }

// The workload of the size and host being timed, its host made current. The
// rounds run group by group, so one of each type is alive at a time: the
// last group's goes before the next one's is made.
template <typename Workload>
Workload& WorkloadOf(int32_t size, HostKind kind) {
  static std::unique_ptr<Workload> current;
  if (current == nullptr || current->size != size || current->kind != kind) {
    current.reset();
    current = std::make_unique<Workload>(size, kind);
  }
  current->host.MakeCurrent();
  return *current;
}

// Times the members and baselines of one size, and makes the rows that
// compare them.
template <typename Workload>
class RowGroup {
 public:
  RowGroup(Table& table, int32_t size, HostKind kind = HostKind::Full)
      : table_(table), size_(size), kind_(kind) {}

  // Times `run(workload)`, which moves `bytes` bytes (0 for a single call).
  template <typename Run>
  const Timed& Time(std::string name, int64_t bytes, Run run) {
    return Add(std::move(name), bytes, [run, size = size_, kind = kind_](benchmark::State& state) {
      Workload& workload = WorkloadOf<Workload>(size, kind);
      for (auto _ : state) {
        if constexpr (std::is_void_v<decltype(run(workload))>) {
          run(workload);
        } else {
          benchmark::DoNotOptimize(run(workload));
        }
        benchmark::ClobberMemory();
      }
    });
  }

  // The same for a member whose Integer or Boolean result must be
  // `expected`: a call that answered otherwise did not do the work timed.
  template <typename Run>
  const Timed& TimeAnswering(int32_t expected, std::string name, int64_t bytes, Run run) {
    return Add(std::move(name), bytes,
               [run, expected, size = size_, kind = kind_](benchmark::State& state) {
                 Workload& workload = WorkloadOf<Workload>(size, kind);
                 for (auto _ : state) benchmark::DoNotOptimize(run(workload));
                 const int32_t answer = ResultWord(run(workload));
                 if (answer != expected) {
                   const std::string why =
                       "answered " + std::to_string(answer) + ", not " + std::to_string(expected);
                   state.SkipWithError(why.c_str());
                 }
               });
  }

  // A row of this size; its goal is judged at kJudgedSize alone.
  Row& Compare(std::string name, const Timed& member, const Timed& baseline,
               std::optional<double> goal) {
    return table_.rows.emplace_back(Row{std::move(name),
                                        SizeLabel(size_),
                                        &member,
                                        &baseline,
                                        size_ == kJudgedSize ? goal : std::nullopt,
                                        nullptr,
                                        {}});
  }

  // A row of single calls, judged whatever the size; `floor`'s time is taken
  // off the member's.
  Row& CompareCalls(std::string name, const Timed& member, const Timed& baseline,
                    std::optional<double> goal, const Timed* floor = nullptr) {
    return table_.rows.emplace_back(
        Row{std::move(name), kOneCall, &member, &baseline, goal, floor, {}});
  }

  // Each round registers every benchmark of the group once, in the same
  // order; their numbers tell apart those of one name ("1 MiB/memmem/3/round 2").
  void RegisterRounds() const {
    for (int round = 1; round <= kRounds; ++round) {
      for (size_t number = 0; number < benchmarks_.size(); ++number) {
        const auto& [timed, benchmark] = benchmarks_[number];
        const std::string name = HostLabel(kind_) + SizeLabel(size_) + "/" + timed->name + "/" +
                                 std::to_string(number) + "/round " + std::to_string(round);
        table_.byBenchmark[name] = timed;
        benchmark::RegisterBenchmark(name.c_str(), benchmark)->MinTime(kRoundSeconds);
      }
    }
  }

  int32_t Size() const { return size_; }
  HostKind Kind() const { return kind_; }

 private:
  const Timed& Add(std::string name, int64_t bytes,
                   std::function<void(benchmark::State&)> benchmark) {
    Timed& timed =
        *table_.timed.emplace_back(std::make_unique<Timed>(Timed{std::move(name), bytes, {}, {}}));
    benchmarks_.emplace_back(&timed, std::move(benchmark));
    return timed;
  }

  Table& table_;
  const int32_t size_;
  const HostKind kind_;
  std::vector<std::pair<Timed*, std::function<void(benchmark::State&)>>> benchmarks_;
};
