// How the software timers wake the select loop: a timerfd in the select set,
// armed for the time at which the next timer falls due. The loop sleeps
// until then (or until other input) and wakes only when a timer is due; the
// loop's next TIMER_MainTimerUpdate runs it.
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
  // Takes the expiry, so the loop sleeps again; the timer pipe stays.
  int HandleInput(CSocketManager& manager) override;
};

// Arms the current timer pipe for due (CLOCK_MONOTONIC), or disarms it for
// null. A time already past wakes the loop at once.
void TimerPipeWakeAt(const struct timespec* due);
// Wakes the loop at once; safe on any thread.
void TimerPipeNotify();
