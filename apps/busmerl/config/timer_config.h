// Software timer build of this program: the tick-count build, which counts
// elapsed ticks and prints nothing.
#pragma once

#define TIMER_TICK_COUNT_BUILD 1
#define TIMER_NUM_TIMERS 30
