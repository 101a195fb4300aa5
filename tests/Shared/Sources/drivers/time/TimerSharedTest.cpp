// Behaviour both timer builds share. Each build's test binary compiles this
// file against its own build.
#include <algorithm>

#include "TimerTestSupport.h"

namespace {
using namespace timertest;

TEST_F(TIMER_BUILD_TEST, FullTableReportsCode48AndArmsNothingUntilASlotFrees) {
  const uint16_t refused = TIMER_NUM_TIMERS + 1;
  for (int i = 0; i < TIMER_NUM_TIMERS - 1; ++i) TIMER_SetOneShotTimer(1000, callbackA, i);
  TIMER_SetOneShotTimer(5, callbackB, 99);
  EXPECT_TRUE(loggedErrorCodes().empty());

  TIMER_SetOneShotTimer(1, callbackB, refused);
  EXPECT_EQ(loggedErrorCodes(), std::vector<uint8_t>{48});

  tick(5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (Runs{{'B', 99}}));  // the refused one was never armed

  TIMER_SetOneShotTimer(1, callbackB, refused + 1);
  EXPECT_EQ(loggedErrorCodes().size(), 1u);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs.back(), std::make_pair('B', uint16_t(refused + 1)));
}

TEST_F(TIMER_BUILD_TEST, ClearTimerMatchesArgumentClearTimersDoesNot) {
  TIMER_SetOneShotTimer(5, callbackA, 3);
  TIMER_SetOneShotTimer(5, callbackA, 4);
  TIMER_SetOneShotTimer(5, callbackB, 3);
  TIMER_ClearTimer(callbackA, 3);
  tick(5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (Runs{{'A', 4}, {'B', 3}}));

  runs.clear();
  TIMER_SetOneShotTimer(5, callbackA, 3);
  TIMER_SetOneShotTimer(5, callbackA, 4);
  TIMER_SetOneShotTimer(5, callbackB, 3);
  TIMER_ClearTimers(callbackA);
  tick(5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (Runs{{'B', 3}}));
}

// Timers that carry their owner share the slots with the plain ones; each
// runs with the owner it was armed with, a recurring one too, and clearing an
// owner's timers leaves every other timer armed.
TEST_F(TIMER_BUILD_TEST, ContextTimersRunWithTheirOwnerAndAreClearedOwnerByOwner) {
  char first = 'X';
  char second = 'Y';
  TIMER_SetContextTimer(5, ownedCallback, &first, 1, 0);
  TIMER_SetContextTimer(5, ownedCallback, &second, 2, 1);
  TIMER_SetContextTimer(5, ownedCallback, &first, 3, 0);
  TIMER_SetOneShotTimer(5, callbackA, 2);
  TIMER_ClearContextTimers(ownedCallback, &first);
  TIMER_ClearTimer(callbackB, 2);
  tickAndUpdate(10);
  EXPECT_EQ(runs, (Runs{{'Y', 2}, {'A', 2}, {'Y', 2}}));

  runs.clear();
  TIMER_ClearTimers(callbackA);
  tickAndUpdate(5);
  EXPECT_EQ(runs, (Runs{{'Y', 2}})) << "clearing plain timers leaves the owned ones";
  TIMER_ClearContextTimers(ownedCallback, &second);
  tickAndUpdate(10);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(TIMER_BUILD_TEST, ZeroTickTimersRunOnceAndFreeTheirSlots) {
  TIMER_SetOneShotTimer(0, callbackA, 1);    // armed at a count of 0
  TIMER_SetRecurringTimer(0, callbackA, 2);  // a recurring timer of 0 ticks
  tick(1);
  TIMER_MainTimerUpdate();
  TIMER_MainTimerUpdate();
  tick(10);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (Runs{{'A', 1}, {'A', 2}}));
  for (int i = 0; i < TIMER_NUM_TIMERS; ++i) TIMER_SetOneShotTimer(1000, callbackB, i);
  EXPECT_TRUE(loggedErrorCodes().empty());
}
// On the running clock a timer runs at the same tick as with the clock
// ticked by hand (the tick-count build's double-counted ticks included),
// and the wake-up asked for is that tick's time.
TEST_F(TIMER_BUILD_TEST, RunningClockFiresEachTimerAtItsHandTickedTick) {
  for (uint16_t time : {1, 3, 10, 139, 140, 281, 500}) {
    SCOPED_TRACE(time);
    // By hand: the clock's first tick, then one tick per pass.
    TIMER_Init();
    runs.clear();
    TIMER_Tick();
    TIMER_SetOneShotTimer(time, callbackA, time);
    int ticks = 0;
    while (runs.empty() && ticks < 1000) {
      TIMER_Tick();
      ++ticks;
      TIMER_MainTimerUpdate();
    }
    ASSERT_EQ(runs.size(), 1u);

    runs.clear();
    startDrivenClock();
    TIMER_SetOneShotTimer(time, callbackA, time);
    const int64_t due = ticks * kTickNs;
    ASSERT_FALSE(wakeRequests.empty());
    EXPECT_EQ(wakeRequests.back(), due);
    clockNs = due - 1;
    TIMER_MainTimerUpdate();
    EXPECT_TRUE(runs.empty());
    clockNs = due;
    TIMER_MainTimerUpdate();
    EXPECT_EQ(runs, (Runs{{'A', time}}));
  }
}

// The count an owner of many waits reads: a timer armed for n ticks runs
// once the count has moved on by n (the tick-count build's double-counted
// ticks included), and the running clock's ticks count when it is read.
TEST_F(TIMER_BUILD_TEST, TicksMoveOnAsTheTimersCountThem) {
  EXPECT_EQ(TIMER_Ticks(), 0u);
  for (uint16_t time : {1, 150, 300}) {
    SCOPED_TRACE(time);
    runs.clear();
    const uint32_t armedAt = TIMER_Ticks();
    TIMER_SetOneShotTimer(time, callbackA, time);
    for (int ticks = 0; runs.empty() && ticks < 1000; ++ticks) tickAndUpdate(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(TIMER_Ticks() - armedAt, time);
  }

  startDrivenClock();
  const uint32_t started = TIMER_Ticks();
  clockNs += 3 * kTickNs;
  EXPECT_EQ(TIMER_Ticks() - started, 3u) << "counted without an update";
}

// A recurring timer of 100 ms on the running clock: the loop is woken once
// per run and never in between, and an idle table asks for no wake-up soon.
TEST_F(TIMER_BUILD_TEST, RunningClockWakesOnlyWhenATimerIsDue) {
  startDrivenClock();
  TIMER_MainTimerUpdate();
  ASSERT_FALSE(wakeRequests.empty());
  // Nothing armed: the next wake-up is minutes away, if any.
  EXPECT_TRUE(wakeRequests.back() == -1 || wakeRequests.back() > 600LL * 1'000'000'000);

  wakeRequests.clear();
  TIMER_SetRecurringTimer(10, callbackA, 7);
  int wakeUps = 0;
  while (clockNs < 1'000'000'000) {
    ASSERT_FALSE(wakeRequests.empty());
    ASSERT_GT(wakeRequests.back(), clockNs);
    clockNs = wakeRequests.back();  // the loop sleeps until then
    ++wakeUps;
    TIMER_MainTimerUpdate();
  }
  EXPECT_EQ(wakeUps, 10);
  EXPECT_EQ(runsOf('A'), 10);
  // Each run asked for the next one and for nothing else.
  EXPECT_EQ(wakeRequests.size(), 11u);
}
}  // namespace

// A timer of 0 ticks on the running clock, armed at once and after some
// ticks: the loop sleeps until each wake-up asked for, and a wake-up it has
// taken is gone (as the timer pipe's is), so the timer must run before the
// wake-ups run out.
TEST_F(TIMER_BUILD_TEST, RunningClockRunsAZeroTickTimerWithoutLosingTheWakeUp) {
  for (int ticksFirst : {0, 5}) {
    SCOPED_TRACE(ticksFirst);
    runs.clear();
    startDrivenClock();
    clockNs = ticksFirst * kTickNs;
    TIMER_MainTimerUpdate();
    wakeRequests.clear();
    TIMER_SetOneShotTimer(0, callbackA, 1);
    for (int wakeUp = 0; wakeUp < 5 && runs.empty(); ++wakeUp) {
      ASSERT_FALSE(wakeRequests.empty()) << "no wake-up left";
      ASSERT_GE(wakeRequests.back(), 0);
      clockNs = std::max(clockNs, wakeRequests.back());
      wakeRequests.clear();
      TIMER_MainTimerUpdate();
    }
    EXPECT_EQ(runs, (Runs{{'A', 1}}));
  }
}
