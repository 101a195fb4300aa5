// Cost of one trace line on a debug stream that discards it and on one that
// writes it to a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbstrm.h"

static void BM_DiscardedStreamLine(benchmark::State& state) {
  RedirectDebugStream("ctrace=n");
  int value = 0;
  for (auto _ : state) {
    ctrace << "value " << value++ << " of " << 3.25 << " in state "
           << "Idle" << std::endl;
  }
}
BENCHMARK(BM_DiscardedStreamLine);

static void BM_DiscardedDebugPrintf(benchmark::State& state) {
  RedirectDebugStream("chwsim=n");
  int value = 0;
  for (auto _ : state) DebugPrintf("chwsim", "gpio %d set to %s\n", value++, "on");
}
BENCHMARK(BM_DiscardedDebugPrintf);

static void BM_FileStreamLine(benchmark::State& state) {
  std::string path = "/tmp/streams_bench_" + std::to_string(getpid()) + ".txt";
  RedirectDebugStream("ctrace=f" + path);
  int value = 0;
  for (auto _ : state) {
    ctrace << "value " << value++ << " of " << 3.25 << " in state "
           << "Idle" << std::endl;
  }
  UnregisterDebugStream(path);
  std::remove(path.c_str());
}
BENCHMARK(BM_FileStreamLine);
