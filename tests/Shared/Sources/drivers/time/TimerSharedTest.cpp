// Behaviour both timer builds share. Each build's test binary compiles this
// file against its own build.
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
}  // namespace
