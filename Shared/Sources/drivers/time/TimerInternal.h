// Shared by the two timer builds; not for users of the timers.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The slot rules both builds share: their slots differ, but each has a
// callback, null while the slot is free, and the argument it was armed with.

// The index of the first free slot. With every slot taken, reports error 48
// through ERROR_LogError and gives -1: the request is dropped.
template <typename Slot, std::size_t N>
int TIMER_FindFreeSlot(const Slot (&slots)[N]) {
  for (std::size_t index = 0; index < N; ++index) {
    if (slots[index].callback == nullptr) return static_cast<int>(index);
  }
  ERROR_LogError(TIMER_ERROR_NO_FREE_SLOT);
  return -1;
}

// Frees every slot of callback, whatever its argument. Only the callback is
// cleared: an update finds the slot free.
template <typename Slot, std::size_t N>
void TIMER_FreeSlots(Slot (&slots)[N], TIMER_Callback callback) {
  for (Slot& slot : slots) {
    if (slot.callback == callback) slot.callback = nullptr;
  }
}

// Frees every slot of callback armed with arg.
template <typename Slot, std::size_t N>
void TIMER_FreeSlots(Slot (&slots)[N], TIMER_Callback callback, uint16_t arg) {
  for (Slot& slot : slots) {
    if (slot.callback == callback && slot.arg == arg) slot.callback = nullptr;
  }
}
