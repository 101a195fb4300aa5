// The simulated module (sim/modulesim.py) as a child process on free ports
// of 127.0.0.1, with its control port for scripted packets.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

class CSocketManager;

// Serves the select loop until the condition holds or ten seconds pass;
// false on the time-out.
bool serveUntil(CSocketManager& manager, const std::function<bool()>& done);

class ModuleSim {
 public:
  ModuleSim();
  ~ModuleSim();
  ModuleSim(const ModuleSim&) = delete;
  ModuleSim& operator=(const ModuleSim&) = delete;

  int modulePort() const { return modulePort_; }

  // Sends one control command and returns its answer up to "OK" or "ERR".
  std::string command(const std::string& line);

 private:
  // Reads the simulator's start-up lines up to the port after the label.
  int portAfter(const std::string& label);
  static int connectTo(int port);

  pid_t pid_ = -1;
  int stdout_ = -1;
  int control_ = -1;
  int modulePort_ = 0;
  int controlPort_ = 0;
  std::string lines_;
};
