#include "OwnedTimer.h"

#include <utility>

#include "Timer.h"

OwnedTimer::OwnedTimer(std::function<void()> expired) : expired_(std::move(expired)) {}

OwnedTimer::~OwnedTimer() { stop(); }

void OwnedTimer::start(uint16_t ticks) {
  stop();
  TIMER_SetContextTimer(ticks, &OwnedTimer::expire, this, 0, 0);
}

void OwnedTimer::stop() { TIMER_ClearContextTimers(&OwnedTimer::expire, this); }

// The slot is free before this runs, so what runs may start the timer again.
void OwnedTimer::expire(void* timer, uint16_t) { static_cast<OwnedTimer*>(timer)->expired_(); }
