// Software timer build of padvane: the tick-count build; the rest as
// TimerSizes.h gives it.
#pragma once

#define TIMER_TICK_COUNT_BUILD 1
