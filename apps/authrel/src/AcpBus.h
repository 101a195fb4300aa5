// The transport under the coprocessor access: open the bus device, select the
// chip, write and read bytes. On the board these are the i2c-dev calls, the
// transport in place from the start; the stand-in build and the tests install
// a simulated chip instead.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct AcpBus {
  // A descriptor for the device at path, or -1 (errno set).
  int (*open)(const char* path);
  // Makes the chip at the 7-bit address the target of later transfers: 0 or -1.
  int (*selectSlave)(int fd, int address);
  // One transfer each, with the results of write(2) and read(2).
  ssize_t (*write)(int fd, const void* data, size_t length);
  ssize_t (*read)(int fd, void* data, size_t length);
};

// The board's transport: the Linux i2c-dev interface.
extern const AcpBus ACPBUS_I2cDev;

// Installs the transport (copied); the board's until another is installed.
void ACPBUS_Install(const AcpBus& bus);
// The installed transport.
const AcpBus& ACPBUS_Get();
