// Shared by the two timer builds; not for users of the timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ErrorLog.h"
#include "Timer.h"

// Calls the installed notify function, if any. The builds' TIMER_Tick calls it
// outside their locks.
void TIMER_Notify();

// The software clock, shared by the builds. Each build calls these under its
// own lock, on the thread that runs the timers; none of them does anything
// while the clock is stopped (after TIMER_Init, until TIMER_CreateThread).
void TIMER_StartClock();
void TIMER_StopClock();
// The ticks whose time has come since the last counted one; they count as
// counted from now on. The build applies each of them as a tick.
uint32_t TIMER_TakePassedTicks();
// True when the clock is more than a second past the second tick after the
// last counted one: the ticks could not be counted for that long (the timers'
// lock was held), and the build drops them: it counts two, then restarts the
// schedule from now with TIMER_RestartScheduleNow.
bool TIMER_ClockStalled();
void TIMER_RestartScheduleNow();
// Tells the wake function when the next timer falls due: ticksAhead ticks
// after the last counted one (0: due now), or never when negative. Passed on
// only when it changed.
void TIMER_RequestWake(int64_t ticksAhead);

// What an armed slot runs: a plain callback with its argument, or a callback
// that carries its owner. A slot that runs neither is free.
struct TIMER_Action {
  TIMER_Callback callback = nullptr;
  TIMER_ContextCallback contextCallback = nullptr;
  void* context = nullptr;
  uint16_t arg = 0;

  bool armed() const { return callback != nullptr || contextCallback != nullptr; }
  void run() const {
    if (callback != nullptr)
      callback(arg);
    else
      contextCallback(context, arg);
  }
  bool runs(TIMER_Callback plain) const { return plain != nullptr && callback == plain; }
  bool runs(TIMER_ContextCallback owned, void* owner) const {
    return owned != nullptr && contextCallback == owned && context == owner;
  }
  // Only the callbacks are cleared: an update finds the slot free.
  void free() {
    callback = nullptr;
    contextCallback = nullptr;
  }
};

// The slot rules both builds share: their slots differ, but each has an
// action, free until armed.

// The index of the first free slot. With every slot taken, reports error 48
// through ERROR_LogError and gives -1: the request is dropped.
template <typename Slot, std::size_t N>
int TIMER_FindFreeSlot(const Slot (&slots)[N]) {
  for (std::size_t index = 0; index < N; ++index) {
    if (!slots[index].action.armed()) return static_cast<int>(index);
  }
  ERROR_LogError(TIMER_ERROR_NO_FREE_SLOT);
  return -1;
}

// Each build's own: arms a free slot for time ticks with the action (see
// TIMER_SetTimer), and frees every slot whose action matches.
void TIMER_ArmSlot(uint16_t time, const TIMER_Action& action, uint8_t recurring);
void TIMER_FreeSlotsWhere(const std::function<bool(const TIMER_Action&)>& matches);
