// The process-wide state of the two timer builds, for diagnostics and tests.
// A program links one build, so only that build's names are defined.
#pragma once

#include <cstdint>

#include "TimeVal.h"

// The clock the software clock follows, in nanoseconds; null (the default)
// is CLOCK_MONOTONIC. Tests drive time with it.
typedef int64_t (*TIMER_ClockFunction)();
void TIMER_SetClock(TIMER_ClockFunction clock);
int64_t TIMER_ClockNow();

// Reference build.
extern TimeVal TIMER_SystemTime;   // the software clock, 10 ms per tick, from zero
extern TimeVal TIMER_CurrentTime;  // the clock as the last update saw it
extern TimeVal NextTimerToFire;    // the earliest armed expiry
extern int TIMER_mutexLockCount;   // the main thread's recursive hold on the timer mutex

// Tick-count build.
extern uint32_t TIMER_ElapsedTicks;  // ticks counted since the last update
extern bool TIMER_UpdateDue;         // a timer is due; the next update runs
extern uint32_t TIMER_MinRemaining;  // ticks until the earliest timer, 0xFFFF for none
