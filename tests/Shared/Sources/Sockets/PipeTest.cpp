// Pipes in the select loop and the timer pipe's wake-up.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "ChildProcess.h"
#include "Pipe.h"
#include "SocketManager.h"
#include "SocketTestSupport.h"
#include "Timer.h"
#include "TimerPipe.h"

namespace {
TEST(PipeTest, NullPipeDrainsEverythingThatArrivedInOneCall) {
  CSocketManager manager;
  CNullPipe* pipe = new CNullPipe("null pipe");
  manager.AddConnection(pipe);
  ASSERT_EQ(write(pipe->GetWriteFD(), "!!!", 3), 3);
  EXPECT_EQ(pipe->HandleInput(manager), 1);
  EXPECT_EQ(readable(pipe->GetSocketFD()), 0);
}

// True when the loop would wake for fd now.
bool wakes(int fd) {
  pollfd wait = {fd, POLLIN, 0};
  return poll(&wait, 1, 0) == 1;
}

TEST(PipeTest, TimerPipeNotifyWakesTheLoopUntilDispatchTakesTheWakeUp) {
  CSocketManager manager;
  TimerPipe* pipe = new TimerPipe;
  EXPECT_EQ(pipe->GetName(), "timer pipe");
  manager.AddConnection(pipe);
  EXPECT_FALSE(wakes(pipe->GetSocketFD()));
  TimerPipeNotify();
  TimerPipeNotify();
  EXPECT_TRUE(wakes(pipe->GetSocketFD()));
  manager.Wait(1000);
  manager.Dispatch();
  EXPECT_FALSE(wakes(pipe->GetSocketFD()));  // taken, and the pipe stays
  TimerPipeNotify();
  EXPECT_TRUE(wakes(pipe->GetSocketFD()));
}

TEST(PipeTest, TimerTicksByHandNotifyTheTimerPipeWhileATimerIsDue) {
  CSocketManager manager;
  TIMER_Init();
  TimerPipe* pipe = new TimerPipe;
  manager.AddConnection(pipe);
  TIMER_SetOneShotTimer(2, [](uint16_t) {}, 0);
  TIMER_Tick();
  EXPECT_FALSE(wakes(pipe->GetSocketFD()));
  TIMER_Tick();
  EXPECT_TRUE(wakes(pipe->GetSocketFD()));
  manager.Wait(1000);
  manager.Dispatch();
  TIMER_MainTimerUpdate();
  TIMER_Tick();
  EXPECT_FALSE(wakes(pipe->GetSocketFD()));
}

long long millisecondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

timespec monotonicIn(long long milliseconds) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  long long ns = t.tv_nsec + milliseconds * 1000000LL;
  t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

bool reached(const timespec& t) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

// The wake-up time ends the manager's wait at that time, never before it;
// a time already past ends the next wait at once, and only that one, as an
// expired timer fires once; a cleared or far time leaves the wait its own
// length. None of it makes the timer's descriptor readable.
TEST(PipeTest, TimerPipeWakesTheLoopAtTheTimeItIsArmedFor) {
  CSocketManager manager;
  TimerPipe* pipe = new TimerPipe;
  manager.AddConnection(pipe);

  timespec due = monotonicIn(60);
  TimerPipeWakeAt(&due);
  EXPECT_LT(millisecondsOf([&] { manager.Wait(5000); }), 2000);
  EXPECT_TRUE(reached(due));

  TimerPipeWakeAt(&due);  // now past: at once, once
  EXPECT_LT(millisecondsOf([&] { manager.Wait(5000); }), 1000);
  EXPECT_GE(millisecondsOf([&] { manager.Wait(50); }), 45);

  const timespec far = monotonicIn(3600 * 1000LL);
  TimerPipeWakeAt(&far);
  EXPECT_GE(millisecondsOf([&] { manager.Wait(50); }), 45);
  TimerPipeWakeAt(&due);
  TimerPipeWakeAt(nullptr);
  EXPECT_GE(millisecondsOf([&] { manager.Wait(50); }), 45);
  EXPECT_FALSE(wakes(pipe->GetSocketFD()));
}

TEST(PipeTest, NotifyAfterTheTimerPipeIsGoneArmsNothing) {
  { TimerPipe pipe; }
  // The descriptor number may belong to something else by now.
  auto fds = makeSocketPair();
  TimerPipeNotify();
  timespec now{0, 1};
  TimerPipeWakeAt(&now);
  EXPECT_EQ(readable(fds.second), 0);
  EXPECT_EQ(readable(fds.first), 0);
  close(fds.first);
  close(fds.second);
}

namespace {
int wakeUps = 0;
void countWakeUp(uint16_t) { ++wakeUps; }
}  // namespace

// The running clock, in a child process since it runs for the life of the
// process: a timer of 3 ticks wakes a loop that would otherwise wait a full
// second, and with no timer armed the loop is not woken at all.
TEST(PipeTest, RunningClockWakesTheSelectLoopOnlyWhenATimerIsDue) {
  ChildResult result = runInChild([] {
    TIMER_CreateThread();
    CSocketManager manager;
    manager.AddConnection(new TimerPipe);
    TIMER_SetOneShotTimer(3, countWakeUp, 0);
    auto start = std::chrono::steady_clock::now();
    int passes = 0;
    while (wakeUps == 0 && passes < 5) {
      manager.Wait(1000);
      manager.Dispatch();
      TIMER_MainTimerUpdate();
      ++passes;
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    // Nothing armed now: a wait of 300 ms is not cut short.
    auto idleStart = std::chrono::steady_clock::now();
    manager.Wait(300);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - idleStart)
                    .count();
    printf("wakeUps=%d waited=%lld idle=%lld\n", wakeUps, static_cast<long long>(waited),
           static_cast<long long>(idle));
    fflush(stdout);
    _exit(wakeUps == 1 && waited >= 20 && waited < 500 && idle >= 290 ? 0 : 1);
  });
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
}  // namespace
