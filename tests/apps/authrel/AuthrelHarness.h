// Runs an authrel program as a whole on 127.0.0.1:9690 (these tests hold the
// acpport lock) in a temporary folder that holds its output, the simulated
// chip's transfer trace and a device tree, and talks to it as clients do.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "StandInProcess.h"

using Bytes = std::vector<uint8_t>;

// One client connection with its own reply reader.
class AcpClient {
 public:
  AcpClient();
  ~AcpClient();
  AcpClient(const AcpClient&) = delete;
  AcpClient& operator=(const AcpClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const Bytes& bytes);
  // The next reply frame (0xF2 and as many bytes as its length says) within
  // the time; empty on time-out or end of stream. Bytes that do not start a
  // reply come back as they are, so a test sees them.
  Bytes nextReply(int timeoutMs);
  // True when authrel closes the connection within the time; what it sent
  // before is discarded.
  bool closedByPeer(int timeoutMs);
  void close();

 private:
  Bytes takePending();

  int fd_ = -1;
  Bytes pending_;
};

class AuthrelHarness {
 public:
  AuthrelHarness();
  ~AuthrelHarness();

  // The stand-in build on the simulated chip, and the board build.
  static std::string simProgram();
  static std::string boardProgram();

  // Starts the program with cacp on standard output, the options and the
  // environment variables, DEVICE_ROOT and ACPSIM_TRACE set to this harness's
  // folder. True once it listens; a port held by another run is waited for.
  bool start(const Environment& environment = {}, const std::vector<std::string>& options = {},
             const std::string& program = simProgram());
  void stop() { program_.stop(); }

  const std::string& root() const { return root_; }
  pid_t pid() const { return program_.pid(); }
  std::string out() const { return program_.out(); }
  std::string err() const { return program_.err(); }
  // The simulated chip's transfers, one line each ("W 20 00 14", "R 10 1").
  std::vector<std::string> trace() const;

 private:
  void launch(const Environment& environment, const std::vector<std::string>& options,
              const std::string& program);

  std::string root_;
  ProgramProcess program_;
};

// A request frame: F1 00, the total length, the command, the payload.
Bytes acpRequest(uint8_t command, const Bytes& payload = {});
// A reply frame: F2 00, the total length, the type, the body.
Bytes acpReply(uint8_t type, const Bytes& body);
