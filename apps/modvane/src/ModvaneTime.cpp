#include "ModvaneTime.h"

#include <cmath>
#include <cstdlib>

#include "Gpio.h"

namespace {
constexpr double kDefaultScale = 1.0;

double readScale() {
  const char* text = std::getenv("MODVANE_TIME_SCALE");
  if (text == nullptr || *text == '\0') return kDefaultScale;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  if (*end != '\0' || !(scale >= 0.0) || !std::isfinite(scale)) return kDefaultScale;
  return scale;
}
}  // namespace

double timeScale() {
  static const double scale = readScale();
  return scale;
}

int scaledMs(int n) { return static_cast<int>(std::lround(n * timeScale())); }

void delayMs(int n) { GPIO_DelayUs(static_cast<int>(std::lround(n * 1000.0 * timeScale()))); }
