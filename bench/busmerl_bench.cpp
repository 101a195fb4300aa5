// busmerl's cost as a relay: the latency it adds to one frame from the bus
// (a pseudo-terminal) to strovel's TCP link, and the processor time it uses
// while the bus carries frames back to back at 19,200 baud.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "BusmerlHarness.h"

namespace {

const Bytes kStrovel = {0, 125, 1};
const Bytes kKeypad = {0, 0, 5};

// A keypad event as it crosses the bus: 23 bytes.
Bytes keypadEvent(uint16_t id) {
  return quilFrame(kStrovel, kKeypad, 5, eventBody(pathOf({1, 0}), pathOf({1, 0}), id, 0, 0, 1));
}

// The program's processor time so far in seconds, all its threads, from the
// scheduler's nanosecond count.
double cpuSeconds(pid_t pid) {
  double total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long onCpuNs = 0;
    if (in >> onCpuNs) total += onCpuNs / 1e9;
  }
  return total;
}

// The program's read system calls so far (all its threads).
double readCalls(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  double value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") return value;
  }
  return 0;
}

std::unique_ptr<BusmerlHarness> startBusmerl(benchmark::State& state) {
  if (!BusmerlHarness::programBuilt()) {
    state.SkipWithError("the busmerl program is not built");
    return nullptr;
  }
  auto busmerl = std::make_unique<BusmerlHarness>();
  if (!busmerl->start({"--routerIp", "127.0.0.1"})) {
    state.SkipWithError("busmerl did not start");
    return nullptr;
  }
  return busmerl;
}

void BM_BusmerlFrameLatency(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  const Bytes frame = keypadEvent(495);
  for (auto _ : state) {
    busmerl->writeBus(frame);
    Bytes relayed = busmerl->link().next(1000);
    if (relayed != frame) {
      state.SkipWithError("frame not relayed");
      break;
    }
  }
  state.SetLabel("pty write to TCP read, one 23-byte frame");
}
BENCHMARK(BM_BusmerlFrameLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BusmerlCpuAt19200Baud(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  const Bytes frame = keypadEvent(495);
  // 10 bits per byte on the wire.
  const auto frameTime = std::chrono::microseconds(frame.size() * 10 * 1000000 / 19200);
  double busySeconds = 0, wallSeconds = 0, reads = 0;
  long frames = 0, relayed = 0;
  // The same time without traffic first: what the program's timers cost.
  const double idleBefore = cpuSeconds(busmerl->pid());
  const auto idleStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(frameTime * 200);
  const double idleWall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
  const double idleCpu = cpuSeconds(busmerl->pid()) - idleBefore;
  for (auto _ : state) {
    const double before = cpuSeconds(busmerl->pid());
    const double readsBefore = readCalls(busmerl->pid());
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (int i = 0; i < 200; ++i) {  // about 2.4 s of bus time
      busmerl->writeBus(frame);
      ++frames;
      next += frameTime;
      std::this_thread::sleep_until(next);
      while (!busmerl->link().next(0).empty()) ++relayed;
    }
    while (!busmerl->link().next(100).empty()) ++relayed;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    busySeconds += cpuSeconds(busmerl->pid()) - before;
    reads += readCalls(busmerl->pid()) - readsBefore;
  }
  state.counters["cpu_percent"] = 100.0 * busySeconds / wallSeconds;
  state.counters["idle_cpu_percent"] = 100.0 * idleCpu / idleWall;
  // What one relayed frame costs on top of the idle program.
  state.counters["cpu_us_per_frame"] =
      frames > 0 ? 1e6 * (busySeconds - idleCpu * wallSeconds / idleWall) / double(frames) : 0;
  state.counters["frames"] = double(frames);
  // Timer pipe reads included.
  state.counters["read_calls_per_frame"] = frames > 0 ? reads / double(frames) : 0;
  state.counters["relayed"] = double(relayed);
}
BENCHMARK(BM_BusmerlCpuAt19200Baud)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
