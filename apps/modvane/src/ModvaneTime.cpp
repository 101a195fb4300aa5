/*
 * Multiplies waits and time-outs by one scale, read once and then kept for the whole process.
 */
#include "ModvaneTime.h"

#include <cmath>

#include "Gpio.h"
#include "TimeScale.h"

double timeScale() {
  static const double scale = TIMESCALE_Read("MODVANE_TIME_SCALE");
  return scale;
}

int scaledMs(int n) { return static_cast<int>(std::lround(n * timeScale())); }

void delayMs(int n) { GPIO_DelayUs(static_cast<int>(std::lround(n * 1000.0 * timeScale()))); }
