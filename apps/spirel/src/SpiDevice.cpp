/*
 * Builds a module's device path and opens it; the caller owns the returned descriptor.
 */
#include "SpiDevice.h"

#include <fcntl.h>

#include "DevicePath.h"

std::string SPI_DevicePath(int moduleIndex) {
  return devicePath("/dev/spidev1." + std::to_string(moduleIndex));
}

int SPI_DeviceOpen(int moduleIndex) {
  return open(SPI_DevicePath(moduleIndex).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}
