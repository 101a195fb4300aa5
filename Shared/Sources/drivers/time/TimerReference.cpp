// The reference build of the software timers: absolute expiries on the
// software clock, guarded by the timer mutex, every step traced on ctimer.
#include "TimerSizes.h"

#if !TIMER_TICK_COUNT_BUILD

#include <mutex>

#include "FatalReport.h"
#include "Timer.h"
#include "TimerInternal.h"
#include "TimerState.h"
#include "dbstrm.h"

TimeVal TIMER_SystemTime;
TimeVal TIMER_CurrentTime;
TimeVal NextTimerToFire;
int TIMER_mutexLockCount = 0;

namespace {
struct TimerSlot {
  TimeVal expiry;       // absolute, on the software clock
  TIMER_Action action;  // what runs; the slot is free without one
  TimeVal period;       // zero: one-shot
};

TimerSlot timerSlots[TIMER_NUM_TIMERS];

// Held for each tick counted by hand and by the main thread, recursively
// through TIMER_mutexLockCount, while it arms timers or runs them.
std::mutex timerMutex;

const TimeVal kOneDay(86400, 0);
const TimeVal kTickLength(0, 10000);

TimeVal ticksToTimeVal(uint16_t ticks) { return TimeVal(ticks / 100, (ticks % 100) * 10000); }

// One tick of the software clock; true when a timer is due. Under the mutex.
bool tickLocked() {
  TIMER_SystemTime += kTickLength;
  return TIMER_SystemTime >= NextTimerToFire;
}

// Ticks until NextTimerToFire, 0 when it is due now.
int64_t ticksUntilDue() {
  if (TIMER_SystemTime >= NextTimerToFire) return 0;
  const int64_t micros = (NextTimerToFire - TIMER_SystemTime).totalMicroseconds();
  const int64_t tickMicros = kTickLength.totalMicroseconds();
  return (micros + tickMicros - 1) / tickMicros;
}

// The clock stands still while the main thread holds the mutex, as the
// ticks wait for it; they are counted when it is taken.
void TIMER_Lock() {
  if (TIMER_mutexLockCount == 0) {
    timerMutex.lock();
    for (uint32_t ticks = TIMER_TakePassedTicks(); ticks > 0; --ticks) tickLocked();
  }
  ++TIMER_mutexLockCount;
}

void TIMER_Unlock() {
  ASSERT(TIMER_mutexLockCount);
  if (--TIMER_mutexLockCount > 0) return;
  // Held for more than a second (a long callback): the ticks that waited
  // for the mutex are dropped and the clock runs behind from now on.
  if (TIMER_ClockStalled()) {
    tickLocked();
    tickLocked();
    TIMER_RestartScheduleNow();
  }
  TIMER_RequestWake(ticksUntilDue());
  timerMutex.unlock();
}

void TIMER_SetNextTimerToFire(const TimeVal& time) {
  if (time < NextTimerToFire) NextTimerToFire = time;
}

// How many runs a recurring timer owes at its expiry, and where it moves
// next: the first expiry strictly after the current time, plus one run for
// each expiry the main loop missed. The count is wide, so a long backlog is
// never lost to a wrapping counter.
int64_t rearmRecurring(TimerSlot& slot) {
  int64_t runs = 1;
  TimeVal next = slot.expiry + slot.period;
  if (next < TIMER_CurrentTime) {
    TimeVal behind = TIMER_CurrentTime - next;
    int64_t missed = behind / slot.period + 1;
    next = next + slot.period * missed;
    runs += missed;
  }
  slot.expiry = next;
  return runs;
}

void TIMER_UpdateTimers() {
  NextTimerToFire = TIMER_CurrentTime + kOneDay;
  DEBUG_TO(ctimer) << "TIMER_UpdateTimers: CurrentTime = " << TIMER_CurrentTime << std::endl;
  for (int index = 0; index < TIMER_NUM_TIMERS; ++index) {
    TimerSlot& slot = timerSlots[index];
    if (slot.action.armed() && TIMER_CurrentTime >= slot.expiry) {
      DEBUG_TO(ctimer) << "TIMER_UpdateTimers: timer at index " << index
                       << " expired. (time = " << slot.expiry
                       << ") CurrentTime = " << TIMER_CurrentTime << std::endl;
      const TIMER_Action action = slot.action;
      int64_t runs = 1;
      if (slot.period != TimeVal()) {
        runs = rearmRecurring(slot);
        DEBUG_TO(ctimer) << "TIMER_UpdateTimers: recurring timer rearmed: new time = "
                         << slot.expiry << std::endl;
      } else {
        // Freed before the callback runs, so the callback may arm again.
        DEBUG_TO(ctimer) << "TIMER_UpdateTimers: clearing timer" << std::endl;
        slot.action.free();
      }
      for (int64_t run = 0; run < runs; ++run) action.run();
    }
    if (slot.action.armed()) TIMER_SetNextTimerToFire(slot.expiry);
  }
  DEBUG_TO(ctimer) << "  TIMER_UpdateTimers: setting NextTimerToFire to " << NextTimerToFire
                   << std::endl;
}
}  // namespace

void TIMER_Init(void) {
  std::lock_guard<std::mutex> guard(timerMutex);
  for (TimerSlot& slot : timerSlots) slot = TimerSlot();
  TIMER_SystemTime = TimeVal();
  TIMER_CurrentTime = TimeVal();
  NextTimerToFire = TIMER_SystemTime + kOneDay;
  TIMER_StopClock();
}

void TIMER_ArmSlot(uint16_t time, const TIMER_Action& action, uint8_t recurring) {
  const void* function = action.callback != nullptr
                             ? reinterpret_cast<const void*>(action.callback)
                             : reinterpret_cast<const void*>(action.contextCallback);
  DEBUG_TO(ctimer) << "TIMER_SetTimer(time=" << time << ", funct_ptr=" << function
                   << ", arg=" << action.arg << ")" << std::endl;
  ASSERT(action.armed());
  int index = TIMER_FindFreeSlot(timerSlots);
  if (index < 0) return;
  TIMER_Lock();
  TimerSlot& slot = timerSlots[index];
  slot.action = action;
  // The live clock, not the one the last update saw.
  slot.expiry = TIMER_SystemTime + ticksToTimeVal(time);
  slot.period = recurring ? ticksToTimeVal(time) : TimeVal();
  TIMER_SetNextTimerToFire(slot.expiry);
  DEBUG_TO(ctimer) << "  TIMER_SetTimer: allocated a timer at index " << index
                   << ", NextTimerToFire = " << NextTimerToFire << ", now = " << TIMER_SystemTime
                   << std::endl;
  TIMER_Unlock();
}

void TIMER_FreeSlotsWhere(const std::function<bool(const TIMER_Action&)>& matches) {
  for (TimerSlot& slot : timerSlots) {
    if (matches(slot.action)) slot.action.free();
  }
}

uint32_t TIMER_Ticks(void) {
  TIMER_Lock();
  const int64_t ticks = TIMER_SystemTime.totalMicroseconds() / kTickLength.totalMicroseconds();
  TIMER_Unlock();
  return static_cast<uint32_t>(ticks);
}

void TIMER_MainTimerUpdate(void) {
  TIMER_Lock();
  DEBUG_TO(ctimer) << "TIMER_MainTimerUpdate: TIMER_SystemTime = " << TIMER_SystemTime
                   << ", TIMER_CurrentTime = " << TIMER_CurrentTime << std::endl;
  TIMER_CurrentTime = TIMER_SystemTime;
  TIMER_UpdateTimers();
  TIMER_Unlock();
}

void TIMER_Tick(void) {
  bool due;
  {
    std::lock_guard<std::mutex> guard(timerMutex);
    due = tickLocked();
  }
  if (due) TIMER_Notify();
}

#endif  // !TIMER_TICK_COUNT_BUILD
