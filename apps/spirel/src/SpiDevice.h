// The streaming modules' spidev device nodes: module index i is
// "/dev/spidev1.<i>" (through devicePath). Every program that talks to a
// module over SPI opens it here.
#pragma once

#include <cstdint>
#include <string>

// What the module clocks out while it has nothing to send; it also ends each
// of its messages.
constexpr uint8_t SPI_IDLE_BYTE = 0xFF;

std::string SPI_DevicePath(int moduleIndex);
// Opens the module's device for reading and writing, blocking; a terminal
// standing in for it does not become the controlling terminal. -1 with errno
// set when it cannot be opened.
int SPI_DeviceOpen(int moduleIndex);
