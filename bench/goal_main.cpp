// Runs the goal table's rounds with Google Benchmark, then prints the table
// and writes it as JSON to ZKT_RESULTS_PATH. Google Benchmark's flags apply:
// --benchmark_filter picks benchmarks by name ("1 MiB/MirrorBytesZKT/round 3"),
// and a row is left out when either of its sides did not run.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "goal_cases.h"
#include "goal_table.h"

namespace {

// The machine the rounds ran on. Google Benchmark's own account of it also
// warns "Library was built as DEBUG": Debian builds its i386 library without
// NDEBUG, which keeps the library's own assertions. They run outside the
// timed loops, between the runs of each benchmark, and every row is a ratio
// of two sides timed alike by the same library, so the warning is left out.
// The processors counted are those this process may run on (as taskset or a
// cpuset allows), beside the machine's count when that is more.
void PrintMachine(const benchmark::CPUInfo& cpu) {
  cpu_set_t allowed;
  const int usable =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : cpu.num_cpus;
  if (usable < cpu.num_cpus) {
    printf("%d of the machine's %d processors", usable, cpu.num_cpus);
  } else {
    printf("%d %s", usable, usable == 1 ? "processor" : "processors");
  }
  printf(" at %.0f MHz", cpu.cycles_per_second / 1e6);
  if (cpu.scaling == benchmark::CPUInfo::ENABLED) printf(", frequency scaling on");
  if (!cpu.load_avg.empty()) printf(", load average %.2f", cpu.load_avg[0]);
  printf("\n");
}

// Takes each benchmark's time per iteration to the Timed it measures, and
// prints only the machine.
class RoundCollector final : public benchmark::BenchmarkReporter {
 public:
  explicit RoundCollector(Table& table) : table_(table) {}

  bool ReportContext(const Context& context) override {
    PrintMachine(context.cpu_info);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Timed& timed = *table_.byBenchmark.at(run.run_name.function_name);
      if (run.error_occurred) {
        timed.error = run.error_message;
      } else {
        timed.nanoseconds.push_back(run.real_accumulated_time * 1e9 /
                                    static_cast<double>(run.iterations));
      }
    }
  }

 private:
  Table& table_;
};

bool Ran(const Timed& timed) { return !timed.nanoseconds.empty() || !timed.error.empty(); }

// The members' names in the order the rows name them. A name first named
// at a later size (a pattern too long for the smallest) follows the name
// named before it there.
std::vector<std::string> NameOrder(const std::deque<Row>& rows) {
  std::vector<std::string> order;
  size_t next = 0;  // where a new name goes: after the last one met
  for (const Row& row : rows) {
    auto found = std::find(order.begin(), order.end(), row.name);
    if (found == order.end()) found = order.insert(order.begin() + next, row.name);
    next = static_cast<size_t>(found - order.begin()) + 1;
  }
  return order;
}

// Rows whose every side ran, each member's sizes together.
std::vector<const Row*> RowsToShow(const Table& table) {
  std::vector<const Row*> shown;
  for (const Row& row : table.rows) {
    if (Ran(*row.member) && Ran(*row.baseline) && (row.floor == nullptr || Ran(*row.floor))) {
      shown.push_back(&row);
    }
  }
  const std::vector<std::string> order = NameOrder(table.rows);
  const auto rank = [&](const Row* row) {
    return std::find(order.begin(), order.end(), row->name) - order.begin();
  };
  std::stable_sort(shown.begin(), shown.end(),
                   [&](const Row* a, const Row* b) { return rank(a) < rank(b); });
  return shown;
}

std::string Failure(const Row& row) {
  for (const Timed* side : {row.member, row.baseline, row.floor}) {
    if (side != nullptr && !side->error.empty()) return side->name + ": " + side->error;
  }
  return "";
}

// "12.34 GB/s" or "56.7 ns".
std::string Speed(const Row& row, const Timed& side, double nanoseconds) {
  if (!row.ComparesBytes()) return Nanoseconds(nanoseconds);
  char text[32];
  snprintf(text, sizeof text, "%.2f GB/s", static_cast<double>(side.bytes) / nanoseconds);
  return text;
}

std::string Verdict(const Row& row) {
  if (!row.goal) return "";
  return row.Ratio() >= *row.goal ? "met" : "short";
}

void PrintTable(const std::vector<const Row*>& rows) {
  size_t nameWidth = 4;
  size_t baselineWidth = 8;
  for (const Row* row : rows) {
    nameWidth = std::max(nameWidth, row->name.size());
    baselineWidth = std::max(baselineWidth, row->baseline->name.size());
  }
  const auto line = [&](const std::string& name, const std::string& size, const std::string& member,
                        const std::string& baseline, const std::string& baselineSpeed,
                        const std::string& ratio, const std::string& goal,
                        const std::string& verdict) {
    printf("%-*s  %-6s  %12s  %-*s  %12s  %6s  %6s  %s\n", static_cast<int>(nameWidth),
           name.c_str(), size.c_str(), member.c_str(), static_cast<int>(baselineWidth),
           baseline.c_str(), baselineSpeed.c_str(), ratio.c_str(), goal.c_str(), verdict.c_str());
  };
  line("case", "size", "member", "baseline", "baseline", "ratio", "goal", "");
  for (const Row* row : rows) {
    const std::string failure = Failure(*row);
    if (!failure.empty()) {
      line(row->name, row->size, "", row->baseline->name, "", "", "", "failed: " + failure);
      continue;
    }
    line(row->name, row->size, Speed(*row, *row->member, row->MemberNanoseconds()),
         row->baseline->name, Speed(*row, *row->baseline, row->baseline->MedianNanoseconds()),
         Fixed(row->Ratio()), row->goal ? Fixed(*row->goal) : "", Verdict(*row));
  }
  printf(
      "ratio: the member's speed over the baseline's (bytes per second when both move bytes,\n"
      "calls per second otherwise), from the medians of %d rounds. Goals of the sized rows are\n"
      "judged at 1 MiB; rows of size \"%s\" are judged on the time of one call, and \"above\n"
      "the floor\" takes the BytesZKT getter's time off the member's. The lean host serves\n"
      "the plugin as a real host would, with plain functions and nothing counted; the full\n"
      "stand-in's figures beside them show what the tests' host adds.\n",
      kRounds, kOneCall.c_str());
}

bool Met(const Row& row) { return Failure(row).empty() && row.Ratio() >= *row.goal; }

// Goals met out of those judged, then each short one with what the
// measurements say keeps it there.
void PrintVerdict(const std::vector<const Row*>& rows) {
  std::vector<const Row*> judged;
  for (const Row* row : rows) {
    if (row->goal) judged.push_back(row);
  }
  const auto met =
      std::count_if(judged.begin(), judged.end(), [](const Row* row) { return Met(*row); });
  printf("\nverdict: %ld of %zu goals met\n", static_cast<long>(met), judged.size());
  for (const Row* row : judged) {
    if (Met(*row)) continue;
    const std::string failure = Failure(*row);
    if (!failure.empty()) {
      printf("  %s, %s: failed: %s\n", row->name.c_str(), row->size.c_str(), failure.c_str());
      continue;
    }
    printf("  %s, %s: %s against a goal of %s", row->name.c_str(), row->size.c_str(),
           Fixed(row->Ratio()).c_str(), Fixed(*row->goal).c_str());
    if (row->whyShort) printf(": %s", row->whyShort().c_str());
    printf("\n");
  }
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The table's rows, each with its columns and the medians they come from.
void WriteJson(const std::vector<const Row*>& rows, const char* path) {
  std::ofstream out(path);
  out << "{\n  \"rounds\": " << kRounds << ",\n  \"rows\": [";
  const char* separator = "\n";
  for (const Row* row : rows) {
    out << separator << "    {\"case\": " << Quoted(row->name)
        << ", \"size\": " << Quoted(row->size) << ", \"baseline\": " << Quoted(row->baseline->name);
    separator = ",\n";
    const std::string failure = Failure(*row);
    if (!failure.empty()) {
      out << ", \"failed\": " << Quoted(failure) << "}";
      continue;
    }
    const bool bytes = row->ComparesBytes();
    const double memberNanoseconds = row->MemberNanoseconds();
    const double baselineNanoseconds = row->baseline->MedianNanoseconds();
    out << ", \"unit\": " << Quoted(bytes ? "GB/s" : "ns") << ", \"member\": "
        << (bytes ? static_cast<double>(row->member->bytes) / memberNanoseconds : memberNanoseconds)
        << ", \"baseline_value\": "
        << (bytes ? static_cast<double>(row->baseline->bytes) / baselineNanoseconds
                  : baselineNanoseconds)
        << ", \"ratio\": " << row->Ratio() << ", \"member_ns\": " << memberNanoseconds
        << ", \"baseline_ns\": " << baselineNanoseconds;
    if (row->goal) {
      out << ", \"goal\": " << *row->goal
          << ", \"met\": " << (Verdict(*row) == "met" ? "true" : "false");
    }
    out << "}";
  }
  out << "\n  ]\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Table table = RegisterTable();
  RoundCollector collector(table);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const std::vector<const Row*> rows = RowsToShow(table);
  PrintTable(rows);
  PrintVerdict(rows);
  if (rows.size() < table.rows.size()) {
    printf("%zu of %zu rows ran: %s is left as the last full run wrote it\n", rows.size(),
           table.rows.size(), ZKT_RESULTS_PATH);
    return 0;
  }
  WriteJson(rows, ZKT_RESULTS_PATH);
  printf("written to %s\n", ZKT_RESULTS_PATH);
  return 0;
}
