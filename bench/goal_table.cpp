// Runs the goal table's rounds with Google Benchmark, then prints the table
// and writes it as JSON to ZKT_RESULTS_PATH. Google Benchmark's flags apply:
// --benchmark_filter picks benchmarks by name ("1 MiB/MirrorBytesZKT/round 3"),
// and a row is left out when either of its sides did not run.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "goal_table.h"

double Timed::MedianNanoseconds() const {
  std::vector<double> sorted = nanoseconds;
  std::sort(sorted.begin(), sorted.end());
  const size_t middle = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

double Row::MemberNanoseconds() const {
  const double nanoseconds = member->MedianNanoseconds();
  return floor != nullptr ? nanoseconds - floor->MedianNanoseconds() : nanoseconds;
}

double Row::Ratio() const {
  const double memberSpeed = (ComparesBytes() ? member->bytes : 1) / MemberNanoseconds();
  const double baselineSpeed =
      (ComparesBytes() ? baseline->bytes : 1) / baseline->MedianNanoseconds();
  return memberSpeed / baselineSpeed;
}

namespace {

// Takes each benchmark's time per iteration to the Timed it measures, and
// prints only the context (the machine, and any warning about its timing).
class RoundCollector final : public benchmark::BenchmarkReporter {
 public:
  explicit RoundCollector(Table& table) : table_(table) {}

  bool ReportContext(const Context& context) override {
    PrintBasicContext(&GetErrorStream(), context);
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
std::vector<std::string> NameOrder(const std::vector<Row>& rows) {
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
  char text[32];
  if (row.ComparesBytes()) {
    snprintf(text, sizeof text, "%.2f GB/s", static_cast<double>(side.bytes) / nanoseconds);
  } else {
    snprintf(text, sizeof text, "%.1f ns", nanoseconds);
  }
  return text;
}

std::string Fixed(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", value);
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
    line(row->name, row->size.empty() ? "-" : row->size,
         Speed(*row, *row->member, row->MemberNanoseconds()), row->baseline->name,
         Speed(*row, *row->baseline, row->baseline->MedianNanoseconds()), Fixed(row->Ratio()),
         row->goal ? Fixed(*row->goal) : "", Verdict(*row));
  }
  printf(
      "ratio: the member's speed over the baseline's (bytes per second when both move bytes,\n"
      "calls per second otherwise), from the medians of %d rounds; goals judged at 1 MiB.\n"
      "\"above the floor\": the BytesZKT getter's time is taken off the member's.\n",
      kRounds);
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
        << ", \"size\": " << (row->size.empty() ? "null" : Quoted(row->size))
        << ", \"baseline\": " << Quoted(row->baseline->name);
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
  WriteJson(rows, ZKT_RESULTS_PATH);
  printf("written to %s\n", ZKT_RESULTS_PATH);
  return 0;
}
