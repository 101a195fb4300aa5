// Side-by-side benchmarks: a subject measured against a baseline in the same
// run, as alternated rounds, so that a machine's load, clock changes and
// caches weigh on both sides alike.
//
// The pattern:
//   - set up both sides before the clock (start servers, open connections,
//     fill buffers);
//   - warm each side up with rounds that are not recorded;
//   - then run 9 rounds (BENCH_ROUNDS in the environment, 7 at least), each
//     measuring both sides, the order alternating from round to round;
//   - print min / median / max of each side and of the ratio subject /
//     baseline taken per round.
//
// Each side measures one round and returns a cost (seconds, processor
// seconds, microseconds per round trip...), so a ratio of 1.3 reads "the
// subject costs 1.3 x the baseline".
//
//   void BM_Thing(benchmark::State& state) {
//     ...set up...
//     sidebyside::Comparison comparison{"thing vs copy", "us per call",
//         {"thing", [&] { return 1e6 * sidebyside::secondsOf([&] { ... }) / n; }},
//         {"copy", [&] { ... }}};
//     sidebyside::run(state, comparison);
//   }
//   SIDE_BY_SIDE(BM_Thing);
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sidebyside {

struct Side {
  std::string name;
  // Measures one round and returns its cost in the comparison's unit.
  std::function<double()> measureRound;
};

struct Comparison {
  std::string title;
  std::string unit;
  Side subject;
  Side baseline;
};

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

struct Outcome {
  Spread subject;
  Spread baseline;
  Spread ratio;  // subject / baseline, per round
};

constexpr int kMinimumRounds = 7;
constexpr int kDefaultRounds = 9;
constexpr int kWarmUpRounds = 1;

// Rounds to run: BENCH_ROUNDS when set (never fewer than kMinimumRounds),
// else kDefaultRounds.
int roundCount();

Spread spreadOf(std::vector<double> values);

// Runs the comparison without Google Benchmark and prints its table.
Outcome compare(const Comparison& comparison, int rounds = roundCount());

// Runs the comparison inside a benchmark registered with SIDE_BY_SIDE: prints
// the table and reports the medians and the ratio's spread as counters. A
// round that returns a negative cost marks the side as failed.
void run(benchmark::State& state, const Comparison& comparison);

// Wall seconds the work takes.
double secondsOf(const std::function<void()>& work);

// Nanoseconds one call takes, over that many calls in a row (the call is
// inlined, so that a small baseline is not swamped by a call through a
// function object).
template <typename Call>
double nanosecondsEach(long calls, Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) call();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(calls);
}

// Processor seconds a process has used so far, all its threads.
double processCpuSeconds(pid_t pid);

}  // namespace sidebyside

// Registers a side-by-side benchmark: one iteration (the rounds are inside),
// real time. Chain ->Arg() and the like as with BENCHMARK.
#define SIDE_BY_SIDE(function) \
  BENCHMARK(function)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
