// The select loop: how fast the timer pipe wakes it, and what serving one
// readable socket costs.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "SocketManager.h"
#include "Timer.h"
#include "TimerPipe.h"

namespace {
using Clock = std::chrono::steady_clock;

// Reads what arrived and keeps the socket.
class DrainSink : public IDataSink {
 public:
  explicit DrainSink(CSocket* socket) : socket_(socket) {}
  int HandleInput(CSocketManager&) override {
    char buffer[64];
    return socket_->Read(buffer, sizeof buffer) > 0 ? 1 : 0;
  }

 private:
  CSocket* socket_;
};

// From the timer pipe notified on another thread to the end of the Dispatch
// that took the wake-up.
void BM_TimerPipeWakeUp(benchmark::State& state) {
  CSocketManager manager;
  manager.AddConnection(new TimerPipe);
  std::atomic<int> requests{0};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> writtenAt{0};
  std::thread notifier([&] {
    int served = 0;
    while (!stop.load()) {
      if (requests.load() == served) {
        std::this_thread::yield();
        continue;
      }
      ++served;
      // Give the main thread time to enter select.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      writtenAt.store(Clock::now().time_since_epoch().count());
      TimerPipeNotify();
    }
  });
  for (auto _ : state) {
    requests.fetch_add(1);
    manager.Wait(1000);
    manager.Dispatch();
    int64_t woken = Clock::now().time_since_epoch().count();
    state.SetIterationTime(static_cast<double>(woken - writtenAt.load()) * Clock::period::num /
                           Clock::period::den);
  }
  stop.store(true);
  notifier.join();
}
BENCHMARK(BM_TimerPipeWakeUp)->UseManualTime()->Unit(benchmark::kMicrosecond);

int timerRuns = 0;
void countRun(uint16_t) { ++timerRuns; }

// The whole path on the running clock: from arming a timer of one tick until
// its callback has run in the loop (one tick is 10 ms).
void BM_TimerThreadOneTickTimer(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    TIMER_CreateThread();  // the clock runs for the rest of the process
    started = true;
  }
  CSocketManager manager;
  manager.AddConnection(new TimerPipe);
  for (auto _ : state) {
    int before = timerRuns;
    TIMER_SetOneShotTimer(1, countRun, 0);
    while (timerRuns == before) {
      manager.Wait(1000);
      manager.Dispatch();
      TIMER_MainTimerUpdate();
    }
  }
}
BENCHMARK(BM_TimerThreadOneTickTimer)->Unit(benchmark::kMillisecond)->Iterations(50);

// Wait and Dispatch with one readable socket among range(0) registered ones.
void BM_DispatchOneReadableSocket(benchmark::State& state) {
  CSocketManager manager;
  std::vector<int> peers;
  for (int i = 0; i < state.range(0); ++i) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      state.SkipWithError("socketpair failed");
      return;
    }
    CSocket* socket = new CSocket(fds[0], "bench");
    socket->SetDataSink(new DrainSink(socket));
    manager.AddConnection(socket);
    peers.push_back(fds[1]);
  }
  int ready = peers[peers.size() / 2];
  for (auto _ : state) {
    if (write(ready, "x", 1) != 1) state.SkipWithError("write failed");
    manager.Wait(1000);
    manager.Dispatch();
  }
  for (int peer : peers) close(peer);
}
BENCHMARK(BM_DispatchOneReadableSocket)->Arg(1)->Arg(16)->Arg(128);
}  // namespace
