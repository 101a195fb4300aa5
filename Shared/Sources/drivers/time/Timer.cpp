// The parts both timer builds share: the software clock on the monotonic
// clock, the notify and wake functions, arming and clearing by callback and
// the convenience forms of TIMER_SetTimer.
#include "Timer.h"

#include <atomic>
#include <chrono>

#include "TimerInternal.h"
#include "TimerState.h"
#include "dbstrm.h"

namespace {
// Installed on the main thread; TIMER_Tick may run on another.
std::atomic<TIMER_NotifyFunction> notifyFunction{nullptr};

constexpr int64_t kTickNs = 10'000'000;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// No wake-up asked for yet: the next request is passed on whatever it is.
constexpr int64_t kWakeUnknown = -1;
// Differs from kWakeUnknown so that "no wake-up needed" is itself passed on once after a reset.
constexpr int64_t kNoWake = -2;

// The clock's state belongs to the build's lock (see TimerInternal.h).
TIMER_ClockFunction clockFunction = nullptr;
bool clockRunning = false;
int64_t lastTickNs = 0;  // when the last counted tick was due
TIMER_WakeFunction wakeFunction = nullptr;
int64_t requestedWakeNs = kWakeUnknown;

int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A repeated request is dropped here, so the wake function hears only changes. A null argument
// tells it that no wake-up is due. A wake at 12'340'000'000 ns becomes 12 s and 340'000'000 ns.
void passOnWake(int64_t wakeNs) {
  if (wakeNs == requestedWakeNs) return;
  requestedWakeNs = wakeNs;
  if (wakeFunction == nullptr) return;
  if (wakeNs == kNoWake) {
    wakeFunction(nullptr);
    return;
  }
  timespec due;
  due.tv_sec = static_cast<time_t>(wakeNs / kNanosPerSecond);
  due.tv_nsec = static_cast<long>(wakeNs % kNanosPerSecond);
  wakeFunction(&due);
}
}  // namespace

void TIMER_SetNotifyCallback(TIMER_NotifyFunction notify) { notifyFunction.store(notify); }

void TIMER_Notify() {
  // One load serves the test and the call, so a callback removed in between by another thread
  // cannot become a null call.
  TIMER_NotifyFunction notify = notifyFunction.load();
  if (notify != nullptr) notify();
}

void TIMER_SetWakeCallback(TIMER_WakeFunction wake) {
  wakeFunction = wake;
  requestedWakeNs = kWakeUnknown;
}

// Null goes back to the monotonic clock. lastTickNs is not adjusted, so a source swapped while the
// clock runs is measured against the old one's time.
void TIMER_SetClock(TIMER_ClockFunction clock) { clockFunction = clock; }

int64_t TIMER_ClockNow() {
  return clockFunction != nullptr ? clockFunction() : monotonicNanoseconds();
}

void TIMER_StopClock() {
  clockRunning = false;
  requestedWakeNs = kWakeUnknown;
}

void TIMER_StartClock() {
  clockRunning = true;
  lastTickNs = TIMER_ClockNow();
  requestedWakeNs = kWakeUnknown;
}

// Each passed tick is reported once, so the caller has to handle the full count. With the last
// tick at 100 ms and the time at 137 ms it returns 3 and moves lastTickNs to 130 ms; the remaining
// 7 ms count towards the next tick instead of being lost.
uint32_t TIMER_TakePassedTicks() {
  if (!clockRunning) return 0;
  const int64_t passed = (TIMER_ClockNow() - lastTickNs) / kTickNs;
  if (passed <= 0) return 0;
  lastTickNs += passed * kTickNs;
  return static_cast<uint32_t>(passed);
}

// True once more than 1.02 s have gone by since the last counted tick. Ask before
// TIMER_TakePassedTicks, which moves that tick forward.
bool TIMER_ClockStalled() {
  if (!clockRunning) return false;
  const int64_t secondTickSinceCounted = lastTickNs + 2 * kTickNs;
  return TIMER_ClockNow() - secondTickSinceCounted > kNanosPerSecond;
}

// Drops the ticks not yet counted; they are never reported.
void TIMER_RestartScheduleNow() {
  if (clockRunning) lastTickNs = TIMER_ClockNow();
}

// Counts from the last tick, not from now, so the wake-up falls on a tick: 5 ahead of 130 ms is
// 180 ms. A negative count means no wake-up.
void TIMER_RequestWake(int64_t ticksAhead) {
  if (!clockRunning) return;
  passOnWake(ticksAhead < 0 ? kNoWake : lastTickNs + ticksAhead * kTickNs);
}

void TIMER_CreateThread(void) {
  TIMER_Init();
  // Has to precede the tick, since a stopped clock yields no ticks and ignores wake requests.
  TIMER_StartClock();
  TIMER_Tick();  // the clock's first tick falls due at once
}

void TIMER_SleepUntil(const TimeVal& t) {
  // Read once, so the difference below cannot be negative. The time must be on the monotonic
  // clock, whatever TIMER_SetClock installed.
  TimeVal now = TimeVal::monotonicNow();
  if (now > t) {
    ctimerthread << "!!! time already up!, currenttime = " << now << ", sleeptime = " << t
                 << std::endl;
    return;
  }
  (t - now).sleep();
}

void TIMER_SetTimer(uint16_t time, TIMER_Callback callback, uint16_t arg, uint8_t recurring) {
  TIMER_Action action;
  action.callback = callback;
  action.arg = arg;
  TIMER_ArmSlot(time, action, recurring);
}

// The context is kept as a bare pointer, so its owner must clear the timer before it goes, as
// OwnedTimer does in its destructor.
void TIMER_SetContextTimer(uint16_t time, TIMER_ContextCallback callback, void* context,
                           uint16_t arg, uint8_t recurring) {
  TIMER_Action action;
  action.contextCallback = callback;
  action.context = context;
  action.arg = arg;
  TIMER_ArmSlot(time, action, recurring);
}

void TIMER_ClearTimers(TIMER_Callback callback) {
  TIMER_FreeSlotsWhere([callback](const TIMER_Action& action) { return action.runs(callback); });
}

void TIMER_ClearTimer(TIMER_Callback callback, uint16_t arg) {
  TIMER_FreeSlotsWhere([callback, arg](const TIMER_Action& action) {
    return action.runs(callback) && action.arg == arg;
  });
}

void TIMER_ClearContextTimers(TIMER_ContextCallback callback, void* context) {
  TIMER_FreeSlotsWhere(
      [callback, context](const TIMER_Action& action) { return action.runs(callback, context); });
}

void TIMER_SetRecurringTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_SetTimer(time, callback, arg, 1);
}

void TIMER_SetOneShotTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_SetTimer(time, callback, arg, 0);
}

void TIMER_RestartTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  // Without this the old countdown would run beside the new one. Timers of the same callback with
  // another arg keep running; TIMER_RestartFunctTimer clears those too.
  TIMER_ClearTimer(callback, arg);
  TIMER_SetOneShotTimer(time, callback, arg);
}

void TIMER_RestartFunctTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_ClearTimers(callback);
  TIMER_SetOneShotTimer(time, callback, arg);
}
