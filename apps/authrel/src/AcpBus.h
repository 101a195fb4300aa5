// The transport under the coprocessor access: open the bus device, select the
// chip, write and read bytes. On the board these are the i2c-dev calls
// (AcpBusI2cDev.cpp); the stand-in build links a simulated chip instead. Each
// program links exactly one implementation.
#pragma once

#include <sys/types.h>

#include <cstddef>

// A descriptor for the device at path, or -1 (errno set).
int acpBusOpen(const char* path);
// Makes the chip at the 7-bit address the target of later transfers: 0 or -1.
int acpBusSelectSlave(int fd, int address);
// One transfer each, with the results of write(2) and read(2).
ssize_t acpBusWrite(int fd, const void* data, size_t length);
ssize_t acpBusRead(int fd, void* data, size_t length);
