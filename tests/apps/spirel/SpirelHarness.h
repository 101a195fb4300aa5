// Runs the spirel program as a whole on the simulated module's SPI side
// (sim/spirel/spisim.py): the module's spidev device is a pseudo-terminal
// and its request line a GPIO value file, both in a temporary DEVICE_ROOT.
// The stand-in is driven through its command lines and reports every packet
// it receives; clients connect to spirel on 127.0.0.1:9680 plus the index.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StandInProcess.h"

using Bytes = std::vector<uint8_t>;

// The simulated module's SPI side with the listed module indexes ("0" or
// "0,1") set up in root.
class ModuleStandIn : public StandInProcess {
 public:
  ModuleStandIn(const std::string& root, const std::string& modules);
};

// spirel with DEVICE_ROOT set to root and its output in spirel.out and
// spirel.err there.
class SpirelProcess : public ProgramProcess {
 public:
  explicit SpirelProcess(const std::string& root) : ProgramProcess(root, "spirel"), root_(root) {}
  static bool programBuilt();
  // Starts spirel once ports 9680 and 9681 are free (another run on this
  // machine may hold them for a while).
  void start(const std::vector<std::string>& options);

 private:
  std::string root_;
};

// A client of a module port; connects within the time or gives -1. A
// receive buffer size other than 0 is set before connecting.
int connectClient(int port, int timeoutMs, int receiveBuffer = 0);
bool sendAll(int fd, const Bytes& bytes);
// Exactly n bytes within the time; fewer on time-out or end of stream.
Bytes receiveBytes(int fd, size_t n, int timeoutMs);
// Connections to the port on 127.0.0.1 that its server has not closed yet,
// accepted or still in its listen queue, as this network namespace's socket
// table shows them.
int connectionsOpenAtServer(int port);
