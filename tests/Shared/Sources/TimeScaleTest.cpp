/*
 * Checks that TIMESCALE_Read turns an environment variable into a factor and gives 1.0 when it is
 * unset, empty, negative, not finite or not wholly a number.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TimeScale.h"

namespace {
constexpr const char* kVariable = "TIMESCALE_TEST_SCALE";

TEST(TimeScaleTest, ReadsANonNegativeNumberAndOtherwiseOne) {
  struct Case {
    const char* text;  // null: unset
    double scale;
  };
  const Case cases[] = {
      {nullptr, 1.0}, {"", 1.0},   {"0.02", 0.02}, {"0", 0.0},   {"3", 3.0},
      {"-1", 1.0},    {"2x", 1.0}, {"fast", 1.0},  {"nan", 1.0}, {"inf", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    if (c.text == nullptr)
      unsetenv(kVariable);
    else
      setenv(kVariable, c.text, 1);
    EXPECT_DOUBLE_EQ(TIMESCALE_Read(kVariable), c.scale);
  }
  // Keeps the last case's value from reaching later tests.
  unsetenv(kVariable);
}
}  // namespace
