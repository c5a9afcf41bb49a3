// The goal table's arithmetic: the median of a side's rounds, a row's ratio,
// and the texts of its figures.
#include "goal_table.h"

#include <stdio.h>

#include <algorithm>

// Sorts a copy, so the rounds keep the order they ran in. At least one round must be recorded:
// with none, the even case would index before the start.
double Timed::MedianNanoseconds() const {
  std::vector<double> sorted = nanoseconds;
  std::sort(sorted.begin(), sorted.end());
  const size_t middle = sorted.size() / 2;
  // Seven rounds give sorted[3]; four give the mean of sorted[1] and sorted[2].
  return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

double Row::MemberNanoseconds() const {
  const double nanoseconds = member->MedianNanoseconds();
  return floor != nullptr ? nanoseconds - floor->MedianNanoseconds() : nanoseconds;
}

double Row::Ratio() const {
  // The double divisor keeps the fraction. Single calls of 20 ns against 30 ns give (1/20) /
  // (1/30) = 1.5, so above 1 the member is faster.
  const double memberSpeed = (ComparesBytes() ? member->bytes : 1) / MemberNanoseconds();
  const double baselineSpeed =
      (ComparesBytes() ? baseline->bytes : 1) / baseline->MedianNanoseconds();
  return memberSpeed / baselineSpeed;
}

std::string Nanoseconds(double nanoseconds) {
  char text[32];
  snprintf(text, sizeof text, "%.1f ns", nanoseconds);
  return text;
}

std::string Fixed(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string Percent(double fraction) {
  char text[32];
  snprintf(text, sizeof text, "%.0f%%", 100 * fraction);
  return text;
}
