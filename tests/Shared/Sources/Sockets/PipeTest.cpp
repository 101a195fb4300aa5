// Pipes in the select loop and the timer pipe's wake-up.
#include "Pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "ChildProcess.h"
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

TEST(PipeTest, TimerPipeReceivesOneByteForEachNotification) {
  CSocketManager manager;
  TimerPipe* pipe = new TimerPipe;
  EXPECT_EQ(pipe->GetName(), "timer pipe");
  manager.AddConnection(pipe);
  TimerPipeNotify();
  TimerPipeNotify();
  TimerPipeNotify();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 3);
  char bytes[3];
  ASSERT_EQ(read(pipe->GetSocketFD(), bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "!!!");

  TimerPipeNotify();
  TimerPipeNotify();
  TimerPipeNotify();
  manager.Wait(1000);
  manager.Dispatch();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 0);  // drained, and the pipe stays
  TimerPipeNotify();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 1);
}

TEST(PipeTest, TimerTicksWriteIntoTheTimerPipeWhileATimerIsDue) {
  CSocketManager manager;
  TIMER_Init();
  TimerPipe* pipe = new TimerPipe;
  manager.AddConnection(pipe);
  TIMER_SetOneShotTimer(2, [](uint16_t) {}, 0);
  TIMER_Tick();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 0);
  TIMER_Tick();
  TIMER_Tick();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 2);
  TIMER_MainTimerUpdate();
  TIMER_Tick();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 2);
}

TEST(PipeTest, FullTimerPipeNeverBlocksTheNotifier) {
  TimerPipe pipe;
  // Far more than a pipe holds; every call must return.
  for (int i = 0; i < 200000; ++i) TimerPipeNotify();
  EXPECT_GT(readable(pipe.GetSocketFD()), 0);
}

TEST(PipeTest, NotifyAfterTheTimerPipeIsGoneWritesNowhere) {
  int writeFd;
  {
    TimerPipe pipe;
    writeFd = pipe.GetWriteFD();
  }
  // The descriptor number may belong to something else by now.
  auto fds = makeSocketPair();
  TimerPipeNotify();
  EXPECT_EQ(readable(fds.second), 0);
  EXPECT_EQ(readable(fds.first), 0);
  (void)writeFd;
  close(fds.first);
  close(fds.second);
}

namespace {
int wakeUps = 0;
void countWakeUp(uint16_t) { ++wakeUps; }
}  // namespace

// The real timer thread, in a child process since it runs for the life of
// the process: a timer of 3 ticks wakes a loop that would otherwise wait a
// full second.
TEST(PipeTest, TimerThreadWakesTheSelectLoopThroughThePipe) {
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
    printf("wakeUps=%d waited=%lld\n", wakeUps, static_cast<long long>(waited));
    fflush(stdout);
    _exit(wakeUps == 1 && waited < 500 ? 0 : 1);
  });
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}
}  // namespace
