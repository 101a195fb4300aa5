// The tick-count build of the software timers: each slot counts the ticks it
// still has to wait, relative to the ticks counted since the last update.
// Nothing is traced.
#include "TimerSizes.h"

#if TIMER_TICK_COUNT_BUILD

#include <mutex>

#include "FatalReport.h"
#include "Timer.h"
#include "TimerInternal.h"
#include "TimerState.h"

uint32_t TIMER_ElapsedTicks = 0;
bool TIMER_UpdateDue = false;
uint32_t TIMER_MinRemaining = 0xFFFF;

namespace {
struct TickTimerSlot {
  uint16_t reload = 0;     // ticks between runs of a recurring timer
  // Ticks to wait, counted from the last update's reset; 0: idle. Wider than
  // a time, so a time added to a large count never wraps into an early run.
  uint32_t remaining = 0;
  int recurring = 0;       // 1: recurring
  TIMER_Action action;     // what runs; the slot is free without one
  // The update pass during which the slot was armed. A slot armed while an
  // update walks the table already counts from that update's reset, so the
  // walk must not take the elapsed ticks off it a second time.
  uint64_t armedInPass = 0;
};

const uint32_t kNoTimer = 0xFFFF;

TickTimerSlot timerSlots[TIMER_NUM_TIMERS];

// The ticks of the counts that earlier updates took and restarted; with
// TIMER_ElapsedTicks, every tick since TIMER_Init as the timers count them.
// Under tickMutex.
uint32_t ticksBeforeThisCount = 0;

// Numbers the update passes; main thread only.
uint64_t updatePass = 0;

// A tick counted by hand (on any thread) and the main thread both change the
// count, the due flag and the minimum.
std::mutex tickMutex;

// One tick: every 140th tick counts twice, the count never rests on a
// multiple of 140. True when a timer is due. Under tickMutex.
bool tickLocked() {
  ++TIMER_ElapsedTicks;
  if (TIMER_ElapsedTicks % 140 == 0) ++TIMER_ElapsedTicks;
  const bool due = TIMER_ElapsedTicks >= TIMER_MinRemaining;
  if (due) TIMER_UpdateDue = true;
  return due;
}

// Counts the ticks whose time has come. Under tickMutex.
void catchUpLocked() {
  for (uint32_t ticks = TIMER_TakePassedTicks(); ticks > 0; --ticks) tickLocked();
}

// Ticks until the count reaches the minimum, the double-counted ones
// included; 0 when an update is due now. Under tickMutex; every update asks,
// so it is counted, not stepped through.
int64_t ticksUntilDueLocked() {
  if (TIMER_UpdateDue) return 0;
  // Reached without a tick since (a timer of 0 ticks): only the next tick
  // makes the update due, and a wake-up now would find nothing to run.
  if (TIMER_ElapsedTicks >= TIMER_MinRemaining) return 1;
  // Each tick moves the count to the next value that is not a multiple of
  // 140: the ticks are the values up to the first one the count can rest on
  // at or past the minimum, less the multiples of 140 among them.
  const int64_t count = TIMER_ElapsedTicks;
  int64_t reached = TIMER_MinRemaining;
  if (reached % 140 == 0) ++reached;
  return (reached - count) - (reached / 140 - count / 140);
}

// The update walk lowers the minimum slot by slot. Ticks counted meanwhile
// were compared with a higher minimum: when the count has already reached the
// new one, the next update is due now, not only after a further tick (which
// never comes once the ticks stop, and the timer would be lost).
void lowerMinRemaining(uint32_t remaining) {
  std::lock_guard<std::mutex> guard(tickMutex);
  if (remaining < TIMER_MinRemaining) TIMER_MinRemaining = remaining;
  if (TIMER_ElapsedTicks >= TIMER_MinRemaining) TIMER_UpdateDue = true;
}

// Takes the ticks counted since the last update and starts a new count, or
// returns false when no timer is due.
bool takeElapsedTicks(uint32_t& elapsed) {
  std::lock_guard<std::mutex> guard(tickMutex);
  catchUpLocked();
  if (!TIMER_UpdateDue) return false;
  elapsed = TIMER_ElapsedTicks;
  ticksBeforeThisCount += elapsed;
  TIMER_ElapsedTicks = 0;
  TIMER_UpdateDue = false;
  TIMER_MinRemaining = kNoTimer;
  return true;
}

void runIfExpired(TickTimerSlot& slot, uint32_t elapsed, uint64_t pass) {
  if (elapsed < slot.remaining) {
    slot.remaining -= elapsed;
    lowerMinRemaining(slot.remaining);
    return;
  }
  if (!slot.action.armed()) {
    slot.remaining = 0;
    return;
  }
  const TIMER_Action action = slot.action;
  // A recurring timer of 0 ticks would go idle with its slot still taken;
  // like the reference build, it runs once and frees the slot.
  if (slot.recurring == 1 && slot.reload != 0) {
    slot.remaining = slot.reload;
    slot.armedInPass = pass;
    lowerMinRemaining(slot.remaining);
  } else {
    slot.action.free();
    slot.remaining = 0;
  }
  action.run();
}
}  // namespace

void TIMER_Init(void) {
  for (TickTimerSlot& slot : timerSlots) slot = TickTimerSlot();
  {
    std::lock_guard<std::mutex> guard(tickMutex);
    TIMER_ElapsedTicks = 0;
    TIMER_UpdateDue = false;
    TIMER_MinRemaining = kNoTimer;
    ticksBeforeThisCount = 0;
    TIMER_StopClock();
  }
  TIMER_SetNotifyCallback(nullptr);
}

void TIMER_ArmSlot(uint16_t time, const TIMER_Action& action, uint8_t recurring) {
  ASSERT(action.armed());
  int index = TIMER_FindFreeSlot(timerSlots);
  if (index < 0) return;
  TickTimerSlot& slot = timerSlots[index];
  slot.action = action;
  slot.reload = time;
  slot.recurring = recurring ? 1 : 0;
  slot.armedInPass = updatePass;
  std::lock_guard<std::mutex> guard(tickMutex);
  catchUpLocked();
  slot.remaining = TIMER_ElapsedTicks + time;
  // 0 marks an idle slot; a timer of 0 ticks armed at a count of 0 runs after
  // the next tick instead of holding its slot for ever.
  if (slot.remaining == 0) slot.remaining = 1;
  if (slot.remaining < TIMER_MinRemaining) TIMER_MinRemaining = slot.remaining;
  TIMER_RequestWake(ticksUntilDueLocked());
}

void TIMER_FreeSlotsWhere(const std::function<bool(const TIMER_Action&)>& matches) {
  for (TickTimerSlot& slot : timerSlots) {
    if (matches(slot.action)) slot.action.free();
  }
}

uint32_t TIMER_Ticks(void) {
  std::lock_guard<std::mutex> guard(tickMutex);
  catchUpLocked();
  return ticksBeforeThisCount + TIMER_ElapsedTicks;
}

void TIMER_MainTimerUpdate(void) {
  uint32_t elapsed = 0;
  if (takeElapsedTicks(elapsed)) {
    uint64_t pass = ++updatePass;
    for (TickTimerSlot& slot : timerSlots) {
      if (slot.remaining == 0 || slot.armedInPass >= pass) continue;
      runIfExpired(slot, elapsed, pass);
    }
  }
  std::lock_guard<std::mutex> guard(tickMutex);
  TIMER_RequestWake(ticksUntilDueLocked());
}

void TIMER_Tick(void) {
  bool due;
  {
    std::lock_guard<std::mutex> guard(tickMutex);
    due = tickLocked();
  }
  if (due) TIMER_Notify();
}

#endif  // TIMER_TICK_COUNT_BUILD
