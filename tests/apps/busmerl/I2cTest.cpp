/*
 * Checks that the I2C register calls answer 255 when the device node is missing or is no real bus,
 * and when the register width or the data length is not supported.
 */
#include "I2c.h"

#include <gtest/gtest.h>

#include "DeviceRoot.h"

namespace {

TEST(I2c, DeviceThatCannotBeUsedRefusesTheWrite) {
  DeviceRoot root;
  I2C_Init(0);
  const I2cDevice chip = {0x44, 1};
  const uint8_t value = 0x12;
  testing::internal::CaptureStderr();
  EXPECT_EQ(255, I2C_WriteReg(chip, 5, &value, 1)) << "no device node";
  EXPECT_EQ(255, I2C_WriteReg(chip, 5, &value, 1));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("I2C: cannot open " + root.path() + "/dev/i2c-0"));
  // First and last match coincide only if the text occurs once, although two writes failed.
  EXPECT_EQ(log.find("I2C:"), log.rfind("I2C:")) << "a missing device is logged once";

  root.write("/dev/i2c-0", "");  // a plain file: the slave cannot be selected
  testing::internal::CaptureStderr();
  EXPECT_EQ(255, I2C_WriteReg(chip, 5, &value, 1));
  testing::internal::GetCapturedStderr();
  uint8_t buffer[2];
  EXPECT_EQ(255, I2C_ReadReg(chip, 5, buffer, 2));
  I2C_CloseAll();
}

TEST(I2c, UnsupportedRegisterWidthOrLengthIsRefused) {
  I2C_Init(0);
  uint8_t data[80] = {};
  EXPECT_EQ(255, I2C_WriteReg({0x44, 3}, 0, data, 1));
  // The width of 1 is the one used above, so here the 80 bytes are what is refused.
  EXPECT_EQ(255, I2C_WriteReg({0x44, 1}, 0, data, sizeof data));
}

}  // namespace
