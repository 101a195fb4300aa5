// busmerl's cost as a relay: the latency it adds to one frame from the bus
// (a pseudo-terminal) to strovel's TCP link, and the processor time it uses
// while the bus carries frames back to back at 19,200 baud.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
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
  Bytes body = {2, 1, 0, 2, 1, 0, static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8),
                0, 0, 0, 0, 1};
  return quilFrame(kStrovel, kKeypad, 5, body);
}

// The program's processor time so far, in clock ticks (user + system).
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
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
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  double cpuSeconds = 0, wallSeconds = 0;
  long frames = 0, relayed = 0;
  for (auto _ : state) {
    const long before = cpuTicks(busmerl->pid());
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
    cpuSeconds += double(cpuTicks(busmerl->pid()) - before) / ticksPerSecond;
  }
  state.counters["cpu_percent"] = 100.0 * cpuSeconds / wallSeconds;
  state.counters["frames"] = double(frames);
  state.counters["relayed"] = double(relayed);
}
BENCHMARK(BM_BusmerlCpuAt19200Baud)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
