/*
 * Times a subject against a baseline in alternating rounds and reduces the costs to min, median
 * and max. run() calls compare() inside the benchmark loop; compare() discards the warm-up costs,
 * collects a cost pair and its ratio per round, and prints the table before returning the outcome.
 * The clock and processor-time readers at the end stand apart, for the callbacks that measure a
 * side.
 */
#include "SideBySide.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace sidebyside {
namespace {

// Both sides run once per round; odd rounds run the baseline first.
void measureBoth(const Comparison& comparison, int round, double& subject, double& baseline) {
  if (round % 2 == 0) {
    subject = comparison.subject.measureRound();
    baseline = comparison.baseline.measureRound();
  } else {
    baseline = comparison.baseline.measureRound();
    subject = comparison.subject.measureRound();
  }
}

void printRow(const std::string& name, const Spread& spread) {
  std::printf("  %-24s %12.4g %12.4g %12.4g\n", name.c_str(), spread.min, spread.median, spread.max);
}

void printTable(const Comparison& comparison, int rounds, const Outcome& outcome) {
  std::printf("-- %s: %d alternated rounds after %d warm-up; %s\n", comparison.title.c_str(), rounds,
              kWarmUpRounds, comparison.unit.c_str());
  std::printf("  %-24s %12s %12s %12s\n", "", "min", "median", "max");
  printRow(comparison.subject.name, outcome.subject);
  printRow(comparison.baseline.name, outcome.baseline);
  printRow("ratio " + comparison.subject.name + " / " + comparison.baseline.name, outcome.ratio);
  std::fflush(stdout);
}

}  // namespace

int roundCount() {
  const char* text = std::getenv("BENCH_ROUNDS");
  if (text == nullptr || *text == '\0') return kDefaultRounds;
  // atoi gives 0 for text that is not a number, so "abc" and "5" both end up as 7 rounds, while
  // "12" stays 12.
  return std::max(kMinimumRounds, std::atoi(text));
}

// Takes its own copy because it sorts; an empty list gives all zeros.
Spread spreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  spread.min = values.front();
  spread.max = values.back();
  const size_t middle = values.size() / 2;
  // An even count has no middle value: 1, 3, 4, 10 gives (3 + 4) / 2 = 3.5.
  spread.median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return spread;
}

Outcome compare(const Comparison& comparison, int rounds) {
  double subject = 0, baseline = 0;
  for (int round = 0; round < kWarmUpRounds; ++round) measureBoth(comparison, round, subject, baseline);
  std::vector<double> subjects, baselines, ratios;
  for (int round = 0; round < rounds; ++round) {
    measureBoth(comparison, round, subject, baseline);
    subjects.push_back(subject);
    baselines.push_back(baseline);
    // Dividing within the round keeps a disturbance shared by both sides out of the ratio. The
    // median ratio can therefore differ from the ratio of the medians: 2/1, 4/4 and 9/3 give 2,
    // not 4/3. A zero or negative baseline records 0 instead of dividing.
    ratios.push_back(baseline > 0 ? subject / baseline : 0);
  }
  Outcome outcome{spreadOf(subjects), spreadOf(baselines), spreadOf(ratios)};
  std::cout.flush();
  printTable(comparison, rounds, outcome);
  return outcome;
}

void run(benchmark::State& state, const Comparison& comparison) {
  Outcome outcome;
  for (auto _ : state) outcome = compare(comparison);
  // The minimum is enough to find a failure, since one negative cost among the recorded rounds
  // sorts to the front.
  if (outcome.subject.min < 0 || outcome.baseline.min < 0) {
    state.SkipWithError("a side failed a round");
    return;
  }
  state.counters[comparison.subject.name] = outcome.subject.median;
  state.counters[comparison.baseline.name] = outcome.baseline.median;
  state.counters["ratio_min"] = outcome.ratio.min;
  state.counters["ratio_median"] = outcome.ratio.median;
  state.counters["ratio_max"] = outcome.ratio.max;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds(pid_t pid) {
  // The scheduler's nanosecond count per thread: finer than the clock ticks
  // of /proc/<pid>/stat.
  double total = 0;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // With the error argument, a process directory that cannot be opened yields no entries, so the
  // result is 0 and not an exception.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long onCpuNs = 0;
    if (in >> onCpuNs) total += static_cast<double>(onCpuNs) / 1e9;
  }
  return total;
}

}  // namespace sidebyside
