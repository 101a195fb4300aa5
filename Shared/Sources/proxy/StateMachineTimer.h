// Named one-shot timers of the state machines. An armed timer posts a copy of
// its stored message to its machine when it expires. All armed timers hang in
// one list that a single recurring software timer of HSMBaseTime ticks counts
// down, so counts are in ticks of 10 ms and must be positive multiples of
// HSMBaseTime (500 ms).
//
// The base tick runs on the software timers of the program's own build:
// a program or test that links proxy and calls StateMachineTimer::start also
// links its timer_<program> library (after proxy).
#pragma once

#include <cstdint>
#include <string>

#include "Msg.h"

class StateMachine;

// Ticks of 10 ms between two base ticks.
constexpr uint16_t HSMBaseTime = 50;

class StateMachineTimer {
 public:
  explicit StateMachineTimer(const std::string& name);
  ~StateMachineTimer();

  StateMachineTimer(const StateMachineTimer&) = delete;
  StateMachineTimer& operator=(const StateMachineTimer&) = delete;

  // Arms the timer to post a copy of msg to the machine after nTicks. A bad
  // machine pointer, a zero count, a count that is not a multiple of
  // HSMBaseTime and a timer already armed stop the program.
  void post(StateMachine* pStateMachine, const Msg& msg, unsigned nTicks);
  // Restarts an armed timer's countdown at nTicks, or arms a stopped or
  // held one again with the machine and message of its last post.
  void set(unsigned nTicks);
  // Disarms, a held timer too; the machine and message stay stored.
  void stop();
  bool isArmed() const { return pPrev_ != nullptr; }
  // The ticks an armed timer has left before it posts (a multiple of
  // HSMBaseTime, which set takes back); 0 when it is not armed.
  unsigned remainingTicks() const { return isArmed() ? counter_ : 0; }
  // An armed timer stops counting and keeps what it has left, until resume
  // arms it again for that much; nothing for a timer that is not armed.
  // A wait that must not run out while what it waits for cannot happen
  // holds meanwhile.
  void hold();
  // A held timer counts on from where it was held; nothing otherwise.
  void resume();
  bool isHeld() const { return heldTicks_ != 0; }

  // Starts the base tick; once, after the software timers are running. The
  // tick counts HSMBaseTime off every timer each periodTicks ticks: a period
  // shorter than HSMBaseTime runs every machine's waits faster, which only a
  // test asks for.
  static void start(uint16_t periodTicks = HSMBaseTime);
  // The base tick: counts every armed timer down and posts the expired ones.
  static void tick(uint16_t arg);
  // Disarms every armed timer.
  static void stopAll();

 private:
  void arm(StateMachine* pStateMachine, unsigned nTicks);
  void unlink();
  // For the reports: "proxy=<machine>, timer=<name>".
  std::string describe() const;

  static StateMachineTimer* armedTimerListHead_;

  StateMachineTimer* pPrev_;  // the timer itself when first; null when not armed
  StateMachineTimer* pNext_;
  Msg msg_;
  StateMachine* pStateMachine_;
  unsigned counter_;
  // What a held timer has left; 0 when it is not held.
  unsigned heldTicks_ = 0;
  std::string name_;
};
