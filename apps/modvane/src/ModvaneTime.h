// modvane's waits, on the monotonic clock. The environment variable
// MODVANE_TIME_SCALE (a non-negative number, default 1) multiplies every
// wait and time-out, so tests run the long steps of an update quickly; the
// steps themselves stay the same.
#pragma once

// The scale, read from the environment on first use.
double timeScale();
// n milliseconds times the scale, rounded.
int scaledMs(int n);
// Waits n milliseconds times the scale.
void delayMs(int n);
