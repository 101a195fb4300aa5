// How the software timers wake the select loop. The time at which the next
// timer falls due becomes the timer pipe's wake-up time, and the manager's
// wait ends by then: the loop sleeps until a timer is due (or other input
// comes) and its next TIMER_MainTimerUpdate runs it, without a system call
// of its own. A wake-up asked for from another thread goes through an
// eventfd in the select set.
#pragma once

#include <time.h>

#include "Socket.h"

class TimerPipe : public CSocket {
 public:
  // Installs TimerPipeWakeAt as the timers' wake function and TimerPipeNotify
  // as their notify function.
  TimerPipe();
  // Stops both from arming the timer before it goes away.
  ~TimerPipe() override;
  // Takes a wake-up of TimerPipeNotify, so the loop sleeps again; the timer
  // pipe stays.
  int HandleInput(CSocketManager& manager) override;
  bool AsksForWakeTimes() const override { return true; }
  // The time TimerPipeWakeAt last asked for, given once when it has come.
  bool TakeWakeTime(const struct timespec& now, struct timespec& due) override;
};

// Sets the current timer pipe's wake-up time to due (CLOCK_MONOTONIC), or
// clears it for null. A time already past wakes the loop at once. For the
// thread that runs the loop.
void TimerPipeWakeAt(const struct timespec* due);
// Wakes the loop at once; safe on any thread.
void TimerPipeNotify();
