// Shared by the two timer builds; not for users of the timers.
#pragma once

// Calls the installed notify function, if any. The builds' TIMER_Tick calls it
// outside their locks, on the timer thread.
void TIMER_Notify();
