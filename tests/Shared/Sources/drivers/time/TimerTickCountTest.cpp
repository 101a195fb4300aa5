// The tick-count build as busmerl links it (30 slots), advanced by hand with
// TIMER_Tick instead of the timer thread.
#include <atomic>
#include <thread>

#include "TimerState.h"
#include "TimerTestSupport.h"

namespace {
using namespace timertest;

// Arms callbackB for 50 ticks.
void armingCallback(uint16_t arg) {
  runs.push_back({'M', arg});
  TIMER_SetOneShotTimer(50, callbackB, arg);
}

TEST_F(TimerTickCountTest, BuildIsBusmerls) {
  EXPECT_EQ(TIMER_TICK_COUNT_BUILD, 1);
  EXPECT_EQ(TIMER_NUM_TIMERS, 30);
}

TEST_F(TimerTickCountTest, EveryHundredFortiethTickCountsTwice) {
  tick(139);
  EXPECT_EQ(TIMER_ElapsedTicks, 139u);
  tick(1);
  EXPECT_EQ(TIMER_ElapsedTicks, 141u);
  tick(139);
  EXPECT_EQ(TIMER_ElapsedTicks, 281u);
}

TEST_F(TimerTickCountTest, TimerOf500TicksFiresAfter497RealTicks) {
  TIMER_SetNotifyCallback(countNotification);
  TIMER_SetOneShotTimer(500, callbackA, 4);
  tick(496);
  TIMER_MainTimerUpdate();  // nothing due: the update does nothing
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(notifications, 0);
  tick(1);
  EXPECT_EQ(notifications, 1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'A', 4}}));
  EXPECT_EQ(TIMER_ElapsedTicks, 0u);
  EXPECT_EQ(TIMER_MinRemaining, 0xFFFFu);
}

TEST_F(TimerTickCountTest, RemainingTicksCarryAcrossUpdates) {
  TIMER_SetOneShotTimer(10, callbackA, 1);
  TIMER_SetOneShotTimer(25, callbackB, 2);
  tick(10);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'A', 1}}));
  EXPECT_EQ(TIMER_MinRemaining, 15u);
  tick(14);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('B'), 0);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('B'), 1);
}

TEST_F(TimerTickCountTest, LateRecurringTimerRunsOncePerUpdateWithoutCarryingTheOvershoot) {
  TIMER_SetRecurringTimer(10, callbackA, 0);
  tick(35);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 1);
  tick(9);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 1);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 2);
}

TEST_F(TimerTickCountTest, TimerArmedByACallbackWaitsItsFullTime) {
  // The recurring timer keeps its slot 1, so the timer it arms lands in
  // slot 2, which the running update has not walked yet.
  TIMER_SetOneShotTimer(1000, callbackA, 0);
  TIMER_SetRecurringTimer(100, armingCallback, 1);
  tick(100);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'M', 1}}));
  tick(49);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('B'), 0);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('B'), 1);
}

TEST_F(TimerTickCountTest, NestedUpdateFromACallbackKeepsTheTiming) {
  TIMER_SetOneShotTimer(5, nestingCallback, 1);
  TIMER_SetOneShotTimer(5, callbackA, 2);
  TIMER_SetOneShotTimer(30, callbackB, 3);
  tick(5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'N', 1}, {'A', 2}}));
  tick(24);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('B'), 0);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('B'), 1);
}

TEST_F(TimerTickCountTest, ATimeAddedToALargeCountDoesNotWrapIntoAnEarlyRun) {
  tick(60000);  // nothing armed: no update is due yet
  TIMER_SetOneShotTimer(10000, callbackA, 0);
  // 5535 ticks on, the idle minimum forces an update; the timer has 4465 to go.
  tick(5600);
  TIMER_MainTimerUpdate();
  EXPECT_TRUE(runs.empty());
  tick(4000);
  TIMER_MainTimerUpdate();
  EXPECT_TRUE(runs.empty());
  tick(500);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 1);
}

TEST_F(TimerTickCountTest, TicksOnAnotherThreadAreNeitherLostNorTorn) {
  // One timer of 3000 ticks; another thread ticks while this one keeps
  // updating and re-arming a short timer. The long timer must run exactly
  // once and only after all its ticks.
  TIMER_SetOneShotTimer(3000, callbackA, 0);
  std::atomic<int> ticked{0};
  std::thread ticker([&ticked] {
    for (int i = 0; i < 3200; ++i) {
      TIMER_Tick();
      ticked.store(i + 1);
    }
  });
  while (ticked.load() < 3200) {
    TIMER_RestartTimer(3, callbackB, 1);
    TIMER_MainTimerUpdate();
    if (runsOf('A') != 0) {
      EXPECT_GE(ticked.load(), 2978);  // at most 21 ticks count twice
    }
  }
  ticker.join();
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 1);
}
}  // namespace

namespace {
void holdTheClockThreeSeconds(uint16_t) { timertest::clockNs += 3'000'000'000; }
}  // namespace

// The ticks never wait for a callback in this build: all of a long one's
// ticks are counted.
TEST_F(TimerTickCountTest, RunningClockCountsTheTicksOfALongCallback) {
  startDrivenClock();
  TIMER_SetOneShotTimer(1, holdTheClockThreeSeconds, 0);
  clockNs += kTickNs;
  TIMER_MainTimerUpdate();
  TIMER_SetOneShotTimer(1000, callbackA, 0);
  EXPECT_EQ(TIMER_ElapsedTicks, 302u);  // 300 ticks, two of them counted twice
}
