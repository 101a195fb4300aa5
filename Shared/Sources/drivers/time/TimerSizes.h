// The software timer build's settings: the program's timer_config.h sets only
// what differs from the defaults below, which most programs run on.
#pragma once

#include "timer_config.h"

// 0: the reference build, which keeps absolute expiries on the software clock
// under the timer mutex and traces on ctimer; 1: the tick-count build, which
// counts elapsed ticks and prints nothing.
#ifndef TIMER_TICK_COUNT_BUILD
#define TIMER_TICK_COUNT_BUILD 0
#endif

// Timer slots.
#ifndef TIMER_NUM_TIMERS
#define TIMER_NUM_TIMERS 20
#endif
