// Shared by the two timer builds; not for users of the timers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ErrorLog.h"
#include "Timer.h"

// Calls the installed notify function, if any. The builds' TIMER_Tick calls it
// outside their locks, on the timer thread.
void TIMER_Notify();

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
