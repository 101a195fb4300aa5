// The select loop: how fast the timer pipe wakes it (against a bare pipe), a
// one-tick timer on the running clock (against a bare timerfd armed for the
// same tick), and what serving one readable socket costs among many
// registered ones (against among one).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "SideBySide.h"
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

constexpr int kWakeUpsPerRound = 300;

// Median microseconds from another thread's notify() until waitForWake()
// has returned on this one, over a round of wake-ups. The notifier gives
// the waiter time to enter its wait first.
double medianWakeUpMicroseconds(const std::function<void()>& notify,
                                const std::function<void()>& waitForWake) {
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
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      writtenAt.store(Clock::now().time_since_epoch().count());
      notify();
    }
  });
  std::vector<double> latencies;
  for (int i = 0; i < kWakeUpsPerRound; ++i) {
    requests.fetch_add(1);
    waitForWake();
    const int64_t woken = Clock::now().time_since_epoch().count();
    latencies.push_back(1e6 * static_cast<double>(woken - writtenAt.load()) * Clock::period::num /
                        Clock::period::den);
  }
  stop.store(true);
  notifier.join();
  return sidebyside::spreadOf(latencies).median;
}

// From the timer pipe notified on another thread to the end of the Dispatch
// that took the wake-up, against a bare pipe written on another thread and
// polled and read on this one.
void BM_TimerPipeWakeUp(benchmark::State& state) {
  CSocketManager manager;
  manager.AddConnection(new TimerPipe);
  int barePipe[2];
  if (pipe(barePipe) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  auto notifyBarePipe = [&] {
    if (write(barePipe[1], "x", 1) != 1) std::abort();
  };
  auto waitOnBarePipe = [&] {
    pollfd readable = {barePipe[0], POLLIN, 0};
    char byte;
    if (poll(&readable, 1, 1000) != 1 || read(barePipe[0], &byte, 1) != 1) std::abort();
  };
  sidebyside::Comparison comparison{
      "a wake-up from another thread: timer pipe through Wait and Dispatch vs a bare pipe",
      "median microseconds per wake-up",
      {"timer_pipe",
       [&] {
         return medianWakeUpMicroseconds(TimerPipeNotify, [&] {
           manager.Wait(1000);
           manager.Dispatch();
         });
       }},
      {"bare_pipe", [&] { return medianWakeUpMicroseconds(notifyBarePipe, waitOnBarePipe); }}};
  sidebyside::run(state, comparison);
  close(barePipe[0]);
  close(barePipe[1]);
}
SIDE_BY_SIDE(BM_TimerPipeWakeUp);

int timerRuns = 0;
void countRun(uint16_t) { ++timerRuns; }

constexpr int kTimersPerRound = 20;
constexpr int64_t kTickNs = 10'000'000;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Median microseconds from arming until the wait is over, over a round of
// waits one after the other, each armed as the last one ended.
double medianArmToRunMicroseconds(const std::function<void()>& armAndWait) {
  std::vector<double> waits;
  for (int i = 0; i < kTimersPerRound; ++i) {
    const int64_t start = nowNs();
    armAndWait();
    waits.push_back(static_cast<double>(nowNs() - start) / 1e3);
  }
  return sidebyside::spreadOf(waits).median;
}

// The whole path on the running clock: from arming a timer of one tick until
// its callback has run in the loop (one tick is 10 ms: the timer falls due
// at the clock's next tick). The baseline waits the same way for the next
// tick of a 10 ms schedule of its own: a bare timerfd armed for that tick,
// polled and read.
void BM_TimerThreadOneTickTimer(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    TIMER_CreateThread();  // the clock runs for the rest of the process
    started = true;
  }
  CSocketManager manager;
  manager.AddConnection(new TimerPipe);
  const int bareTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (bareTimer < 0) {
    state.SkipWithError("timerfd_create failed");
    return;
  }
  const int64_t firstTick = nowNs();
  auto waitForNextBareTick = [&] {
    const int64_t next = firstTick + ((nowNs() - firstTick) / kTickNs + 1) * kTickNs;
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(next / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(next % 1'000'000'000);
    pollfd readable = {bareTimer, POLLIN, 0};
    uint64_t expiries;
    if (timerfd_settime(bareTimer, TFD_TIMER_ABSTIME, &due, nullptr) != 0 ||
        poll(&readable, 1, 1000) != 1 || read(bareTimer, &expiries, sizeof expiries) <= 0) {
      std::abort();
    }
  };
  auto runOneTickTimer = [&] {
    const int before = timerRuns;
    TIMER_SetOneShotTimer(1, countRun, 0);
    while (timerRuns == before) {
      manager.Wait(1000);
      manager.Dispatch();
      TIMER_MainTimerUpdate();
    }
  };
  sidebyside::Comparison comparison{
      "a one-tick timer: armed until its callback ran in the loop vs a bare timerfd armed for "
      "the next tick",
      "median microseconds from arming to run",
      {"one_tick_timer", [&] { return medianArmToRunMicroseconds(runOneTickTimer); }},
      {"bare_timerfd", [&] { return medianArmToRunMicroseconds(waitForNextBareTick); }}};
  sidebyside::run(state, comparison);
  close(bareTimer);
}
SIDE_BY_SIDE(BM_TimerThreadOneTickTimer);

double threadCpuSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A manager with that many registered socket pairs, one of them (the
// middle one) written to before every wake.
class ManagerWithSockets {
 public:
  explicit ManagerWithSockets(int count) {
    for (int i = 0; i < count; ++i) {
      int fds[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
      CSocket* socket = new CSocket(fds[0], "bench");
      socket->SetDataSink(new DrainSink(socket));
      manager_.AddConnection(socket);
      peers_.push_back(fds[1]);
    }
  }
  ~ManagerWithSockets() {
    for (int peer : peers_) close(peer);
  }
  bool ready(int count) const { return static_cast<int>(peers_.size()) == count; }

  // One wake: a byte to the ready socket, Wait and Dispatch; false when the
  // byte could not be written.
  bool wakeOnce() {
    if (write(peers_[peers_.size() / 2], "x", 1) != 1) return false;
    manager_.Wait(1000);
    manager_.Dispatch();
    return true;
  }

  // Processor microseconds of this thread per wake over that many wakes
  // (the loop does all the work on this thread, and time it waits for the
  // processor on a loaded machine is not its cost); -1 when one failed.
  double microsecondsPerWake(long wakes) {
    bool failed = false;
    const double before = threadCpuSeconds();
    for (long i = 0; i < wakes && !failed; ++i) failed = !wakeOnce();
    const double seconds = threadCpuSeconds() - before;
    return failed ? -1.0 : 1e6 * seconds / static_cast<double>(wakes);
  }

 private:
  CSocketManager manager_;
  std::vector<int> peers_;
};

constexpr long kWakesPerRound = 5000;

// The goal: a wake costs in proportion to the ready sockets, not to the
// registered ones. One readable socket among range(0) against one among one.
void BM_DispatchOneReadableSocket(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ManagerWithSockets many(count);
  ManagerWithSockets one(1);
  if (!many.ready(count) || !one.ready(1)) {
    state.SkipWithError("socketpair failed");
    return;
  }
  sidebyside::Comparison comparison{
      "one readable socket among " + std::to_string(count) + " vs among 1",
      "processor microseconds per Wait and Dispatch",
      {"among_" + std::to_string(count), [&] { return many.microsecondsPerWake(kWakesPerRound); }},
      {"among_1", [&] { return one.microsecondsPerWake(kWakesPerRound); }}};
  sidebyside::run(state, comparison);
}
SIDE_BY_SIDE(BM_DispatchOneReadableSocket)->Arg(16)->Arg(128);
}  // namespace
