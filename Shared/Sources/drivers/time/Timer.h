// Software timers in ticks of 10 ms. The software clock follows the
// monotonic clock from TIMER_CreateThread on: the ticks that have passed are
// counted whenever the timers are read, so nothing wakes every 10 ms. When
// the time at which the next timer falls due changes, the installed wake
// function (the timer pipe) is told, and it wakes the main loop at that time;
// the main loop then calls TIMER_MainTimerUpdate, which runs the expired
// callbacks on the main thread. An idle program therefore wakes only for its
// own timers.
//
// Every operation except the thread's own belongs to the thread that runs
// TIMER_MainTimerUpdate. Each program links one build of this library
// (timer_<program>), chosen by its timer_config.h.
#pragma once

#include <time.h>

#include <cstdint>

#include "TimeVal.h"

typedef void (*TIMER_Callback)(uint16_t arg);
// A callback that carries its owner: context is what the timer was armed
// with (TIMER_SetContextTimer), so one function serves many owners.
typedef void (*TIMER_ContextCallback)(void* context, uint16_t arg);
typedef void (*TIMER_NotifyFunction)(void);
// due: the CLOCK_MONOTONIC time at which the next timer falls due (a time
// already past when one is due now); null when no timer is armed.
typedef void (*TIMER_WakeFunction)(const struct timespec* due);

// Frees every slot, sets the software clock to zero and stops it: from then
// on only TIMER_Tick advances it.
void TIMER_Init(void);
// TIMER_Init, then starts the software clock: one tick now and one every
// 10 ms of the monotonic clock from then on. No thread runs for it; the
// ticks are counted when the timers are next read.
void TIMER_CreateThread(void);
// The function TIMER_Tick calls on every tick while a timer is due; the last
// one installed wins, null removes it.
void TIMER_SetNotifyCallback(TIMER_NotifyFunction notify);
// The function told, on the main thread, each time the time at which the
// next timer falls due changes while the clock runs; the last one installed
// wins and is told the current time at the next timer operation.
void TIMER_SetWakeCallback(TIMER_WakeFunction wake);

// The code reported when every timer slot is taken.
constexpr uint8_t TIMER_ERROR_NO_FREE_SLOT = 48;

// Arms a free slot for time ticks (0..65535); recurring non-zero re-arms it
// every time ticks. With every slot taken, reports error 48 through
// ERROR_LogError and arms nothing.
void TIMER_SetTimer(uint16_t time, TIMER_Callback callback, uint16_t arg, uint8_t recurring);
void TIMER_SetRecurringTimer(uint16_t time, TIMER_Callback callback, uint16_t arg);
void TIMER_SetOneShotTimer(uint16_t time, TIMER_Callback callback, uint16_t arg);
// Frees every slot of callback, whatever its argument.
void TIMER_ClearTimers(TIMER_Callback callback);
// Frees every slot of callback with this argument.
void TIMER_ClearTimer(TIMER_Callback callback, uint16_t arg);
// TIMER_SetTimer for a callback that carries its owner: it runs as
// callback(context, arg). The same slots, the same error 48 when every one is
// taken.
void TIMER_SetContextTimer(uint16_t time, TIMER_ContextCallback callback, void* context,
                           uint16_t arg, uint8_t recurring);
// Frees every slot of callback armed with context, whatever its argument; the
// slots of other owners stay.
void TIMER_ClearContextTimers(TIMER_ContextCallback callback, void* context);
// TIMER_ClearTimer(callback, arg), then a one-shot timer.
void TIMER_RestartTimer(uint16_t time, TIMER_Callback callback, uint16_t arg);
// TIMER_ClearTimers(callback), then a one-shot timer.
void TIMER_RestartFunctTimer(uint16_t time, TIMER_Callback callback, uint16_t arg);

constexpr int64_t TIMER_MICROSECONDS_PER_TICK = 10000;
// The time to give a one-shot timer that must not fire before `microseconds`
// have passed: whole ticks rounded up, and one more, because a timer counts
// from the clock's last tick, which may lie up to a tick back. 0 for no wait;
// at most the longest time a timer takes.
constexpr uint16_t TIMER_TicksAtLeast(int64_t microseconds) {
  if (microseconds <= 0) return 0;
  const int64_t ticks =
      (microseconds + TIMER_MICROSECONDS_PER_TICK - 1) / TIMER_MICROSECONDS_PER_TICK + 1;
  return static_cast<uint16_t>(ticks < UINT16_MAX ? ticks : UINT16_MAX);
}
// The software clock in ticks since TIMER_Init, counted as the timers count
// them (wrapping after 2^32): a timer armed for n ticks runs once this has
// moved on by n. An owner that serves many waits with one timer keeps here
// when each ends. The ticks whose time has come are counted first.
uint32_t TIMER_Ticks(void);

// Main-loop step: runs the expired callbacks. May be called from inside a
// callback.
void TIMER_MainTimerUpdate(void);

// One tick of the software clock, by hand: tests call it after TIMER_Init
// to drive the clock. Calls the notify function while a timer is due.
void TIMER_Tick(void);
// Sleeps until the monotonic clock reaches t (see TimeVal::monotonicNow).
void TIMER_SleepUntil(const TimeVal& t);
