// The table `make bench` prints: each member timed as the host calls it,
// through its registered record on the bound path, beside a baseline timed in
// the same rounds, and the ratio of their speeds held to the member's goal.
//
// Everything is timed with Google Benchmark, round by round: in each round
// every member and baseline of one size runs once, for kRoundSeconds, so that
// a change in the machine's speed hits them alike; a row compares the medians
// of their rounds.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr int kRounds = 7;
constexpr double kRoundSeconds = 0.01;
// The size at which the goals of the range rows are judged.
constexpr int32_t kJudgedSize = 1 << 20;
// The size column of a row of single calls, judged on the time of one call.
inline const std::string kOneCall = "a call";

// A member's call or a baseline, timed once per round.
struct Timed {
  std::string name;
  int64_t bytes;                    // per call; 0 for a call timed by itself
  std::vector<double> nanoseconds;  // per call, one per round
  std::string error;                // why a round failed

  double MedianNanoseconds() const;
};

// A line of the table: a member's speed against a baseline's.
struct Row {
  std::string name;
  std::string size;  // "1 MiB", or kOneCall
  const Timed* member;
  const Timed* baseline;
  std::optional<double> goal;    // the least ratio of the member's speed to the baseline's
  const Timed* floor = nullptr;  // a call whose time is taken off the member's
  // What the measurements say keeps the row from its goal, when it is short.
  std::function<std::string()> whyShort;

  // Bytes per nanosecond (GB/s) when both sides move bytes, else calls per nanosecond.
  bool ComparesBytes() const { return member->bytes != 0 && baseline->bytes != 0; }
  double MemberNanoseconds() const;
  double Ratio() const;
};

struct Table {
  std::vector<std::unique_ptr<Timed>> timed;
  // The Timed each registered benchmark feeds, by the benchmark's name.
  std::map<std::string, Timed*> byBenchmark;
  std::deque<Row> rows;  // a row stays where it is as others are added
};

// "12.3 ns", "1.23" and "45%", for the reasons a row falls short.
std::string Nanoseconds(double nanoseconds);
std::string Fixed(double value);
std::string Percent(double fraction);
