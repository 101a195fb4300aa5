/*
 * Checks that devicePath() returns the path as given while DEVICE_ROOT is unset or empty, and
 * otherwise puts the root in front of it.
 */
#include "DevicePath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

TEST(DevicePath, PathUnchangedWithoutRootAndPrefixedWithRoot) {
  unsetenv("DEVICE_ROOT");
  EXPECT_EQ(devicePath("/dev/addrel"), "/dev/addrel");
  setenv("DEVICE_ROOT", "", 1);
  EXPECT_EQ(devicePath("/dev/addrel"), "/dev/addrel");
  setenv("DEVICE_ROOT", "/tmp/board", 1);
  EXPECT_EQ(devicePath("/sys/class/gpio/gpio7/value"), "/tmp/board/sys/class/gpio/gpio7/value");
  unsetenv("DEVICE_ROOT");
}
