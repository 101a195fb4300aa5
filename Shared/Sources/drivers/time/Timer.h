// Software timers in ticks of 10 ms. A timer thread advances the software
// clock and, when a timer is due, calls the installed notify function (the
// timer pipe), which wakes the main loop; the main loop then calls
// TIMER_MainTimerUpdate, which runs the expired callbacks on the main thread.
//
// Every operation except the thread's own belongs to the thread that runs
// TIMER_MainTimerUpdate. Each program links one build of this library
// (timer_<program>), chosen by its timer_config.h.
#pragma once

#include <cstdint>

#include "TimeVal.h"

typedef void (*TIMER_Callback)(uint16_t arg);
typedef void (*TIMER_NotifyFunction)(void);

// Frees every slot and sets the software clock to zero.
void TIMER_Init(void);
// TIMER_Init, then starts the timer thread; ends the process when the thread
// cannot be created.
void TIMER_CreateThread(void);
// The function the timer thread calls on every tick while a timer is due;
// the last one installed wins, null removes it.
void TIMER_SetNotifyCallback(TIMER_NotifyFunction notify);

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
// TIMER_ClearTimer(callback, arg), then a one-shot timer.
void TIMER_RestartTimer(uint16_t time, TIMER_Callback callback, uint16_t arg);
// TIMER_ClearTimers(callback), then a one-shot timer.
void TIMER_RestartFunctTimer(uint16_t time, TIMER_Callback callback, uint16_t arg);
// Main-loop step: runs the expired callbacks. May be called from inside a
// callback.
void TIMER_MainTimerUpdate(void);

// The timer thread's body; never returns.
void* TIMER_ThreadMain(void* unused);
// One tick of the software clock. The timer thread calls it every 10 ms;
// tests call it directly after TIMER_Init to advance the clock by hand.
void TIMER_Tick(void);
// Sleeps until the monotonic clock reaches t (see TimeVal::monotonicNow).
void TIMER_SleepUntil(const TimeVal& t);
