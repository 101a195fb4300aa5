// spirel, the SPI bridge daemon: a TCP port (9680 plus the module index) in
// front of each served streaming module's SPI link. Client packets go to
// the module, module messages to the client that sent last; the power signals
// (SIGRTMIN powered, SIGRTMIN+1 powered down) stop and restart the links.
#pragma once

#include <string>

struct SpirelOptions {
  int hwId = 0;        // index of the first served module
  int numspidevs = 1;  // consecutive modules from hwId on
  std::string term;    // accepted, no effect
};

SpirelOptions& spirelOptions();
void parseOptions(int argc, char* argv[]);

// Exit statuses.
constexpr int SPIREL_EXIT_START_FAILED = 1;    // signal set or a device could not be set up
// A module is lost: it did not answer a request, or its device failed or
// ended (SpirelPort::deviceLost).
constexpr int SPIREL_EXIT_MODULE_LOST = 2;

// The program body; returns only when it fails.
int spirelMain(int argc, char* argv[]);
