/*
 * Reads a multiplier from the environment with strtod, giving 1 when the text is missing, partly
 * numeric, negative or not finite.
 */
#include "TimeScale.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr double kUnscaled = 1.0;
}

double TIMESCALE_Read(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return kUnscaled;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  if (*end != '\0' || !(scale >= 0.0) || !std::isfinite(scale)) return kUnscaled;
  return scale;
}
