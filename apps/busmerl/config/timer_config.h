// Software timer build of busmerl: the tick-count build with 30 slots; the
// rest as TimerSizes.h gives it.
#pragma once

#define TIMER_TICK_COUNT_BUILD 1
#define TIMER_NUM_TIMERS 30
