// The timer an object owns, on each timer build.
#include <memory>

#include "OwnedTimer.h"
#include "TimerTestSupport.h"

namespace {
using namespace timertest;

// Starting an armed timer replaces its countdown; what it runs may start it
// again; a stopped timer runs nothing.
TEST_F(TIMER_BUILD_TEST, AnOwnedTimerRestartsStopsAndMayStartItselfAgain) {
  int expiries = 0;
  OwnedTimer timer([&] { ++expiries; });
  timer.start(10);
  tickAndUpdate(5);
  timer.start(10);
  tickAndUpdate(9);
  EXPECT_EQ(expiries, 0);
  tickAndUpdate(1);
  EXPECT_EQ(expiries, 1);
  tickAndUpdate(20);
  EXPECT_EQ(expiries, 1) << "one-shot";

  timer.start(5);
  timer.stop();
  tickAndUpdate(10);
  EXPECT_EQ(expiries, 1);

  int again = 0;
  OwnedTimer repeating([&] {
    if (++again < 3) repeating.start(5);
  });
  repeating.start(5);
  tickAndUpdate(30);
  EXPECT_EQ(again, 3);
}

// A timer that goes with its owner before it expires never runs, and its
// slot is free again.
TEST_F(TIMER_BUILD_TEST, AnOwnedTimerGoneBeforeItExpiresNeverRunsAndFreesItsSlot) {
  int expiries = 0;
  auto timer = std::make_unique<OwnedTimer>([&] { ++expiries; });
  timer->start(5);
  timer.reset();
  tickAndUpdate(10);
  EXPECT_EQ(expiries, 0);
  for (int i = 0; i < TIMER_NUM_TIMERS; ++i) TIMER_SetOneShotTimer(1000, callbackA, i);
  EXPECT_TRUE(loggedErrorCodes().empty());
}

}  // namespace
