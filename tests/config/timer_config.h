// Software timer build of this program: the reference build, which keeps
// absolute expiries on the software clock under the timer mutex and traces on
// ctimer.
#pragma once

#define TIMER_TICK_COUNT_BUILD 0
#define TIMER_NUM_TIMERS 20
