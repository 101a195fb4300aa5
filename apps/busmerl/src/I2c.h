// Register access to devices on one I2C bus through the Linux i2c-dev
// interface. Descriptors are opened on first use and cached per device.
#pragma once

#include <cstdint>

struct I2cDevice {
  uint16_t address;      // 7-bit slave address, also the cache key
  uint8_t registerWidth; // bytes of register number sent before the data: 0, 1 or 2
};

// Clears the cache (without closing: start-up only) and the logged failure,
// and builds the device path "/dev/i2c-<bus>".
void I2C_Init(int bus);
// Writes the register number and the data in one write. 0, or 255 when the
// device cannot be opened or selected, the cache is full, the register width
// is above 2, the data are longer than the write buffer or the write is short.
uint8_t I2C_WriteReg(const I2cDevice& device, uint16_t reg, const uint8_t* data, uint16_t length);
// Writes the register number, then reads length bytes. 0 or 255.
uint8_t I2C_ReadReg(const I2cDevice& device, uint16_t reg, uint8_t* buffer, uint16_t length);
// Closes every cached descriptor and empties the cache.
void I2C_CloseAll();
