// State-machine timers: countdown on the base tick, the armed list, and the
// reports for misuse.
#include "StateMachineTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProxyTestSupport.h"
#include "RecordingErrorLog.h"
#include "StateMachine.h"
#include "Timer.h"

namespace {

// A receiver for the timers. The tests read its queue directly, so its handlers do not get to see
// the posted messages and it mostly need not be started.
class IdleMachine : public StateMachine {
 public:
  IdleMachine()
      : StateMachine("m", &IdleMachine::topHandler, 0), idle("idle", &top, &IdleMachine::idleHandler) {}
  HSMState idle;

  // The events queued so far, oldest first; empties the queue.
  std::vector<int> drain() {
    // pop returns 0 once the queue is empty, which ends the loop. Only the event numbers are kept.
    std::vector<int> events;
    Msg msg;
    while (pop(msg)) events.push_back(msg.event);
    return events;
  }

 private:
  const Msg* topHandler(const Msg* msg) {
    if (msg->event == Msg::START) STATE_START(&idle);
    return nullptr;
  }
  const Msg* idleHandler(const Msg*) { return nullptr; }
};

// Runs n base ticks and returns, per tick, the events that reached the machine.
std::vector<std::vector<int>> ticks(IdleMachine& machine, int n) {
  std::vector<std::vector<int>> posted;
  for (int i = 0; i < n; ++i) {
    StateMachineTimer::tick(0);
    // Emptied after each tick, so an event's position in the result tells when its timer ran out:
    // index 0 is the first tick.
    posted.push_back(machine.drain());
  }
  return posted;
}

using Ticks = std::vector<std::vector<int>>;

TEST(StateMachineTimerTest, ExpiresOnTheBaseTickItsCountNames) {
  IdleMachine machine;
  StateMachineTimer t50("t50"), t100("t100"), t250("t250");
  EXPECT_FALSE(t50.isArmed());
  t50.post(&machine, Msg(50, 0, 0), 50);
  t100.post(&machine, Msg(100, 0, 0), 100);
  t250.post(&machine, Msg(250, 0, 0), 250);
  EXPECT_TRUE(t50.isArmed());
  // A base tick takes 50 off each count, so 50 runs out on the first tick, 100 on the second and
  // 250 on the fifth. The sixth shows that an expired timer does not repeat.
  EXPECT_EQ(ticks(machine, 6), (Ticks{{50}, {100}, {}, {}, {250}, {}}));
  EXPECT_FALSE(t50.isArmed());
  EXPECT_FALSE(t250.isArmed());
}

TEST(StateMachineTimerTest, PostsACopyOfItsMessage) {
  IdleMachine machine;
  StateMachineTimer timer("t");
  Msg msg(7, -1, 2);
  msg.sData = "x";
  msg.params["a"] = "1";
  timer.post(&machine, msg, 50);
  // Changed while the timer is armed. The posted message must still have the values from the
  // moment of arming.
  msg.d1 = 0;
  msg.sData.clear();
  StateMachineTimer::tick(0);
  Msg out;
  ASSERT_EQ(machine.pop(out), 1);
  EXPECT_EQ(out.event, 7);
  EXPECT_EQ(out.d1, -1);
  EXPECT_EQ(out.d2, 2);
  EXPECT_EQ(out.sData, "x");
  EXPECT_EQ(out.params.at("a"), "1");
}

TEST(StateMachineTimerTest, SameTickExpiriesPostMostRecentlyArmedFirst) {
  IdleMachine machine;
  StateMachineTimer first("first"), second("second"), third("third");
  first.post(&machine, Msg(1, 0, 0), 100);
  second.post(&machine, Msg(2, 0, 0), 100);
  third.post(&machine, Msg(3, 0, 0), 100);
  // Arming puts a timer at the head of the list and a tick walks from there, so timers due
  // together post in the reverse of their arming order.
  EXPECT_EQ(ticks(machine, 2), (Ticks{{}, {3, 2, 1}}));
}

TEST(StateMachineTimerTest, StoppingAnyTimerOfTheListLeavesTheOthersRunning) {
  // The list is most recently armed first: c, b, a.
  for (int stopped = 0; stopped < 3; ++stopped) {
    SCOPED_TRACE(stopped);
    IdleMachine machine;
    StateMachineTimer a("a"), b("b"), c("c");
    // In list order, so the loop removes the head, the middle and the tail in turn, each with
    // different neighbours to join up.
    StateMachineTimer* timers[] = {&c, &b, &a};
    a.post(&machine, Msg(1, 0, 0), 50);
    b.post(&machine, Msg(2, 0, 0), 50);
    c.post(&machine, Msg(3, 0, 0), 50);
    timers[stopped]->stop();
    EXPECT_FALSE(timers[stopped]->isArmed());
    std::vector<int> expected;
    for (int i = 0; i < 3; ++i) {
      // Position i belongs to the timer that posts event 3 - i. Stopping position 1, which is b,
      // leaves {3, 1}.
      if (i != stopped) expected.push_back(3 - i);
    }
    EXPECT_EQ(ticks(machine, 1), (Ticks{expected}));
    // A stopped timer can be armed again and rejoins the list.
    timers[stopped]->post(&machine, Msg(9, 0, 0), 50);
    EXPECT_EQ(ticks(machine, 1), (Ticks{{9}}));
  }
}

TEST(StateMachineTimerTest, StopOfAnIdleTimerDoesNothing) {
  IdleMachine machine;
  StateMachineTimer idle("idle"), armed("armed");
  // Called once with an empty list and again below with another timer in it. Neither call may
  // disturb the list.
  idle.stop();
  armed.post(&machine, Msg(1, 0, 0), 50);
  idle.stop();
  EXPECT_TRUE(armed.isArmed());
  EXPECT_EQ(ticks(machine, 1), (Ticks{{1}}));
}

TEST(StateMachineTimerTest, SetRestartsAnArmedTimerOrRearmsAStoppedOne) {
  IdleMachine machine;
  StateMachineTimer timer("t");
  timer.post(&machine, Msg(4, 0, 0), 100);
  StateMachineTimer::tick(0);
  // One of the two ticks has passed, but the new count starts from the full 200: the message comes
  // on the fourth tick from here, with nothing carried over.
  timer.set(200);  // restarts the countdown, same message
  EXPECT_EQ(ticks(machine, 4), (Ticks{{}, {}, {}, {4}}));

  timer.set(50);  // expired: armed again with the last machine and message
  EXPECT_TRUE(timer.isArmed());
  EXPECT_EQ(ticks(machine, 1), (Ticks{{4}}));

  timer.post(&machine, Msg(5, 0, 0), 150);
  timer.stop();
  // The timer was stopped with 150 to go. The new count alone decides, so it expires on the second
  // tick, with the message of the latest post.
  timer.set(100);
  EXPECT_EQ(ticks(machine, 2), (Ticks{{}, {5}}));
}

// A wait stopped part way goes on later with what it had left.
TEST(StateMachineTimerTest, WhatAStoppedTimerHadLeftArmsItAgainForTheRest) {
  IdleMachine machine;
  StateMachineTimer timer("t");
  EXPECT_EQ(timer.remainingTicks(), 0u);
  timer.post(&machine, Msg(6, 0, 0), 200);
  EXPECT_EQ(timer.remainingTicks(), 200u);
  StateMachineTimer::tick(0);
  const unsigned left = timer.remainingTicks();
  // 200 less one base tick of 50. It has to be read before stop(), after which the timer reports
  // 0.
  EXPECT_EQ(left, 150u);
  timer.stop();
  EXPECT_EQ(timer.remainingTicks(), 0u);
  // Four ticks would have covered even the original count, so silence here shows that the stop was
  // complete.
  EXPECT_EQ(ticks(machine, 4), (Ticks{{}, {}, {}, {}}));
  timer.set(left);
  EXPECT_EQ(ticks(machine, 3), (Ticks{{}, {}, {6}}));
  EXPECT_EQ(timer.remainingTicks(), 0u);
}

// A held wait counts nothing until it resumes, then runs out with what it
// had left; a stop or a new count ends the hold, and a timer that is not
// armed has nothing to hold.
TEST(StateMachineTimerTest, AHeldTimerGoesOnWithWhatItHadLeft) {
  IdleMachine machine;
  StateMachineTimer timer("t");
  // Nothing is armed, so there is no count to keep, and the resume that follows must not arm the
  // timer.
  timer.hold();
  timer.resume();
  EXPECT_FALSE(timer.isHeld());
  EXPECT_FALSE(timer.isArmed());

  timer.post(&machine, Msg(7, 0, 0), 200);
  StateMachineTimer::tick(0);
  timer.hold();
  // The first call has already disarmed the timer. Taking the count again here would replace the
  // 150 that are left with 0.
  timer.hold();  // held twice keeps the first count
  EXPECT_TRUE(timer.isHeld());
  EXPECT_FALSE(timer.isArmed());
  // Ticks(10) with parentheses is ten empty entries: not one event in ten ticks, far more than the
  // three that were left.
  EXPECT_EQ(ticks(machine, 10), (Ticks(10)));
  timer.resume();
  EXPECT_FALSE(timer.isHeld());
  // The 150 left at the hold take three ticks, however long the hold lasted.
  EXPECT_EQ(ticks(machine, 3), (Ticks{{}, {}, {7}}));

  timer.post(&machine, Msg(8, 0, 0), 100);
  timer.hold();
  // Ends the hold as well, so the resume finds nothing to continue.
  timer.stop();
  timer.resume();
  EXPECT_EQ(ticks(machine, 4), (Ticks(4)));

  timer.post(&machine, Msg(9, 0, 0), 100);
  timer.hold();
  // A new count replaces the held one and arms the timer at once, without a resume.
  timer.set(50);
  EXPECT_FALSE(timer.isHeld());
  EXPECT_EQ(ticks(machine, 1), (Ticks{{9}}));
  timer.resume();
  EXPECT_EQ(ticks(machine, 3), (Ticks(3))) << "nothing held once set counted anew";
}

TEST(StateMachineTimerTest, DestructionDisarms) {
  IdleMachine machine;
  StateMachineTimer kept("kept");
  kept.post(&machine, Msg(1, 0, 0), 50);
  {
    StateMachineTimer gone("gone");
    // Destroyed while armed. Its destructor has to take it out of the list, because the next tick
    // would otherwise walk through an object that no longer exists.
    gone.post(&machine, Msg(2, 0, 0), 50);
  }
  EXPECT_EQ(ticks(machine, 1), (Ticks{{1}}));
}

TEST(StateMachineTimerTest, ExpiredTimerCanBePostedAgainAtOnce) {
  IdleMachine machine;
  StateMachineTimer timer("t");
  timer.post(&machine, Msg(1, 0, 0), 50);
  StateMachineTimer::tick(0);
  EXPECT_FALSE(timer.isArmed());
  timer.post(&machine, Msg(2, 0, 0), 50);
  // The first message was not drained after its tick, so both lie in the queue and come out
  // together, oldest first.
  EXPECT_EQ(ticks(machine, 1), (Ticks{{1, 2}}));
}

// A 1 s timer on the software timers: at the base period, and at shorter
// periods, which run the same counts faster.
TEST(StateMachineTimerTest, BaseTickRunsOnTheSoftwareTimers) {
  struct Case {
    uint16_t period;
    int expiresAtTick;
  };
  // A count of 100 is two base ticks, so the timer expires after twice the period: 2 * 50 = 100
  // software ticks, 2 * 5 = 10, and 2 * 1 = 2.
  for (const Case& c : {Case{HSMBaseTime, 100}, Case{5, 10}, Case{1, 2}}) {
    SCOPED_TRACE(c.period);
    // Gives each case fresh software timers, so the base tick started by the previous one no
    // longer runs.
    TIMER_Init();
    TIMER_SetNotifyCallback(nullptr);
    if (c.period == HSMBaseTime)
      StateMachineTimer::start();
    else
      StateMachineTimer::start(c.period);
    IdleMachine machine;
    StateMachineTimer timer("t");
    timer.post(&machine, Msg(1, 0, 0), 100);
    std::vector<int> expiredAt;
    // Runs past the latest expected expiry. At the short periods it leaves time for many more base
    // ticks, so a timer that fired twice would show up.
    for (int tick = 1; tick <= 120; ++tick) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
      if (!machine.drain().empty()) expiredAt.push_back(tick);
    }
    EXPECT_EQ(expiredAt, (std::vector<int>{c.expiresAtTick}));
  }
  // Clears the base tick started last, so later tests do not inherit it.
  TIMER_Init();
}

TEST(StateMachineTimerDeathTest, MisuseStopsWithItsReport) {
  struct Case {
    const char* what;
    void (*misuse)(IdleMachine& machine, StateMachineTimer& timer);
    const char* expression;
  };
  // These reports name the machine and the timer involved, while those in the second table consist
  // of the expression alone.
  const Case messageCases[] = {
      {"zero count", [](IdleMachine& m, StateMachineTimer& t) { t.post(&m, Msg(1, 0, 0), 0); },
       "nTicks"},
      {"armed twice",
       [](IdleMachine& m, StateMachineTimer& t) {
         t.post(&m, Msg(1, 0, 0), 50);
         t.post(&m, Msg(1, 0, 0), 50);
       },
       "!pPrev_ && !isHeld()"},
      {"armed while held",
       [](IdleMachine& m, StateMachineTimer& t) {
         t.post(&m, Msg(1, 0, 0), 50);
         // Holding disarms the timer, but it still has a count to come back to, so posting it anew
         // is refused as if it were armed.
         t.hold();
         t.post(&m, Msg(1, 0, 0), 50);
       },
       "!pPrev_ && !isHeld()"},
      {"set to zero",
       [](IdleMachine& m, StateMachineTimer& t) {
         t.post(&m, Msg(1, 0, 0), 50);
         t.set(0);
       },
       "nTicks"},
  };
  for (const auto& c : messageCases) {
    SCOPED_TRACE(c.what);
    ChildResult result = runInChild([&] {
      IdleMachine machine;
      // Started so that the report can show a current state, "(idle)", after the padded machine
      // name.
      machine.start();
      StateMachineTimer timer("retry");
      c.misuse(machine, timer);
    });
    expectMessageAssertion(result, "proxy=m           \t(idle), timer=retry", c.expression);
  }

  // 30 leaves a remainder of 30 and 120 one of 20 when divided by 50. Zero would divide evenly, so
  // it needs the separate check tested above.
  const Case plainCases[] = {
      {"count not a multiple of the base tick",
       [](IdleMachine& m, StateMachineTimer& t) { t.post(&m, Msg(1, 0, 0), 30); },
       "!(nTicks%HSMBaseTime)"},
      {"set to a count not a multiple of the base tick",
       [](IdleMachine& m, StateMachineTimer& t) {
         t.post(&m, Msg(1, 0, 0), 50);
         t.set(120);
       },
       "!(nTicks%HSMBaseTime)"},
  };
  for (const auto& c : plainCases) {
    SCOPED_TRACE(c.what);
    ChildResult result = runInChild([&] {
      IdleMachine machine;
      StateMachineTimer timer("retry");
      c.misuse(machine, timer);
    });
    expectPlainAssertion(result, "", c.expression);
  }
}

TEST(StateMachineTimerDeathTest, MissingMachineStopsWithThePointerReport) {
  ChildResult post = runInChild([] {
    StateMachineTimer timer("retry");
    // The count is valid, so the missing machine is the only thing left to report.
    timer.post(nullptr, Msg(1, 0, 0), 50);
  });
  expectMessageAssertion(post, "Invalid Pointer:0", "ValidPtr( pStateMachine )");
  // The pointer check also writes a line to the standard output, apart from the report on the
  // error output.
  EXPECT_EQ(post.out, "ValidPtr( (nil) ) failed\n");

  // Never posted: set has no machine to arm with. The zero-count report of
  // such a timer names no machine.
  ChildResult set = runInChild([] {
    StateMachineTimer timer("retry");
    timer.set(50);
  });
  expectMessageAssertion(set, "Invalid Pointer:0", "ValidPtr( pStateMachine )");
  ChildResult zero = runInChild([] {
    StateMachineTimer timer("retry");
    // There is neither a machine nor a valid count. The count is checked first, so its report
    // appears with an empty machine name instead of the pointer report.
    timer.set(0);
  });
  expectMessageAssertion(zero, "proxy=, timer=retry", "nTicks");
}

}  // namespace
