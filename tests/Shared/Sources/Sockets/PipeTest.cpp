// Pipes in the select loop and the timer pipe's wake-up.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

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

TEST(PipeTest, TimerPipeWakesAtTheTimeItIsArmedFor) {
  TimerPipe pipe;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec due = now;
  due.tv_sec += 3600;
  TimerPipeWakeAt(&due);
  EXPECT_FALSE(wakes(pipe.GetSocketFD()));
  TimerPipeWakeAt(&now);  // already past: at once
  EXPECT_TRUE(wakes(pipe.GetSocketFD()));
  TimerPipeWakeAt(nullptr);
  EXPECT_FALSE(wakes(pipe.GetSocketFD()));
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
