// The reference build: absolute expiries on the software clock, advanced by
// hand with TIMER_Tick instead of the timer thread.
#include <sstream>
#include <string>

#include "ProgramTestUtil.h"
#include "TimerState.h"
#include "TimerTestSupport.h"
#include "dbstrm.h"

namespace {
using namespace timertest;

// Re-arms itself with the same arguments, 0 ticks.
void rearmingCallback(uint16_t arg) {
  runs.push_back({'R', arg});
  TIMER_SetOneShotTimer(0, rearmingCallback, arg);
}

// Arms callbackB with 0 ticks into the first free slot.
void armingCallback(uint16_t arg) {
  runs.push_back({'M', arg});
  TIMER_SetOneShotTimer(0, callbackB, arg);
}

TEST_F(TimerReferenceTest, BuildHasTwentySlots) { EXPECT_EQ(TIMER_NUM_TIMERS, 20); }

TEST_F(TimerReferenceTest, OneShotRunsInTheFirstUpdateAtOrPastItsExpiryThenIsFreed) {
  TIMER_SetOneShotTimer(100, callbackA, 7);
  tick(99);
  TIMER_MainTimerUpdate();
  EXPECT_TRUE(runs.empty());

  tick(1);
  // The clock reaches exactly one second, not {0, 1000000}.
  EXPECT_EQ(TIMER_SystemTime.tv_sec, 1);
  EXPECT_EQ(TIMER_SystemTime.tv_usec, 0);
  TIMER_MainTimerUpdate();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], std::make_pair('A', uint16_t{7}));

  tick(200);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(TimerReferenceTest, LateRecurringTimerCatchesUpEveryMissedExpiry) {
  TIMER_SetRecurringTimer(10, callbackA, 1);  // first expiry at 100 ms
  tick(45);                                   // 450 ms: the expiry lies 350 ms in the past
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 4);
  // The new expiry is the first one after the current time.
  EXPECT_EQ(NextTimerToFire, TimeVal(0, 500000));

  tick(4);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 4);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 5);
}

TEST_F(TimerReferenceTest, BacklogOfMoreThan255PeriodsRunsEveryOne) {
  TIMER_SetRecurringTimer(1, callbackA, 0);
  tick(300);  // expiries at 10 ms ... 3 s: 300 of them
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('A'), 300);
}

TEST_F(TimerReferenceTest, RestartMovesTheExpiry) {
  TIMER_SetOneShotTimer(10, callbackA, 1);
  TIMER_SetOneShotTimer(10, callbackA, 2);
  tick(5);
  TIMER_RestartTimer(10, callbackA, 1);  // only argument 1 moves
  tick(5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'A', 2}}));
  tick(5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs.back(), std::make_pair('A', uint16_t{1}));

  runs.clear();
  TIMER_SetOneShotTimer(10, callbackA, 1);
  TIMER_SetOneShotTimer(10, callbackA, 2);
  TIMER_RestartFunctTimer(20, callbackA, 3);  // every timer of callbackA goes
  tick(20);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'A', 3}}));
}

TEST_F(TimerReferenceTest, SelfRearmingOneShotWaitsForTheNextUpdate) {
  TIMER_SetOneShotTimer(1000, callbackA, 0);  // keeps slot 0 taken
  TIMER_SetOneShotTimer(0, rearmingCallback, 5);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('R'), 1);  // it went back into its own slot, already passed
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('R'), 2);
}

TEST_F(TimerReferenceTest, TimerArmedByACallbackRunsInTheSamePassOnlyFromALaterSlot) {
  // A recurring timer keeps its slot 0, so the armed timer goes to slot 1.
  TIMER_SetRecurringTimer(1, armingCallback, 8);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'M', 8}, {'B', 8}}));

  // With slot 0 free, the armed timer goes there, behind the walk.
  runs.clear();
  TIMER_Init();
  TIMER_SetOneShotTimer(1000, callbackA, 0);
  TIMER_SetRecurringTimer(1, armingCallback, 9);
  TIMER_ClearTimer(callbackA, 0);
  tick(1);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'M', 9}}));
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runs, (std::vector<std::pair<char, uint16_t>>{{'M', 9}, {'B', 9}}));
}

TEST_F(TimerReferenceTest, NestedUpdateFromACallbackRunsEachTimerOnce) {
  TIMER_SetOneShotTimer(2, nestingCallback, 1);
  TIMER_SetOneShotTimer(2, callbackA, 2);
  TIMER_SetRecurringTimer(2, callbackB, 3);
  tick(2);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(runsOf('N'), 1);
  EXPECT_EQ(runsOf('A'), 1);
  EXPECT_EQ(runsOf('B'), 1);
  EXPECT_EQ(TIMER_mutexLockCount, 0);
}

TEST_F(TimerReferenceTest, NotifiesOnEveryTickFromTheExpiryUntilTheUpdate) {
  TIMER_SetNotifyCallback(countNotification);
  TIMER_SetOneShotTimer(3, callbackA, 0);
  tick(2);
  EXPECT_EQ(notifications, 0);
  tick(1);
  EXPECT_EQ(notifications, 1);
  tick(2);
  EXPECT_EQ(notifications, 3);
  TIMER_MainTimerUpdate();
  tick(5);
  EXPECT_EQ(notifications, 3);
}

TEST_F(TimerReferenceTest, TracesArmingOnCtimer) {
  std::ostringstream trace;
  RegisterDebugStream("timer trace", &trace);
  SetStreamOutput(&ctimer, "Stimer trace");
  tick(3);
  TIMER_SetOneShotTimer(100, callbackA, 7);
  SetStreamOutput(&ctimer, "n");
  UnregisterDebugStream("timer trace");

  std::string text = trace.str();
  EXPECT_NE(text.find("TIMER_SetTimer(time=100, funct_ptr="), std::string::npos) << text;
  EXPECT_NE(text.find(", arg=7)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  TIMER_SetTimer: allocated a timer at index 0, NextTimerToFire = 1:30000, "
                      "now = 0:30000\n"),
            std::string::npos)
      << text;
}

TEST_F(TimerReferenceTest, SleepUntilAPastTimeReturnsAtOnce) {
  // At once: without blocking, which a loaded machine cannot make it do.
  TimeVal before = TimeVal::monotonicNow();
  const long blocked = blockedCount();
  TIMER_SleepUntil(before - TimeVal(1, 0));
  EXPECT_EQ(blockedCount(), blocked);
  TIMER_SleepUntil(TimeVal::monotonicNow() + TimeVal(0, 20000));
  EXPECT_GE((TimeVal::monotonicNow() - before).totalMicroseconds(), 20000);
  EXPECT_GT(blockedCount(), blocked);
}
}  // namespace

namespace {
int64_t holdNs = 0;
void holdTheClock(uint16_t) { timertest::clockNs += holdNs; }
}  // namespace

// The ticks wait for the timer mutex while callbacks run: a hold of more than
// a second drops them (the clock runs behind from then on), a shorter one
// counts them all.
TEST(TimerReferenceClockTest, TicksHeldUpForOverASecondAreDropped) {
  struct Case {
    int64_t hold;
    TimeVal after;  // the clock 10 ms after the callback returned
  };
  const Case cases[] = {
      {500'000'000, TimeVal(0, 530000)},   // 2 ticks + 50 held + 1
      {3'000'000'000, TimeVal(0, 50000)},  // 2 ticks + 2 + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold);
    holdNs = c.hold;
    timertest::startDrivenClock();
    TIMER_SetOneShotTimer(1, holdTheClock, 0);
    timertest::clockNs += timertest::kTickNs;
    TIMER_MainTimerUpdate();
    timertest::clockNs += timertest::kTickNs;
    TIMER_MainTimerUpdate();
    EXPECT_EQ(TIMER_SystemTime, c.after);
    TIMER_Init();
    TIMER_SetClock(nullptr);
    TIMER_SetWakeCallback(nullptr);
  }
}
