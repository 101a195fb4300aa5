// The simulated module (sim/modulesim.py) as a child process on free ports
// of 127.0.0.1, with its control port for scripted packets.
#pragma once

#include <functional>
#include <string>

#include "StandInProcess.h"

class CSocketManager;

// Serves the select loop until the condition holds or ten seconds pass;
// false on the time-out.
bool serveUntil(CSocketManager& manager, const std::function<bool()>& done);

class ModuleSim : public StandInProcess {
 public:
  // The default menu, or the menu file given.
  explicit ModuleSim(const std::string& menuFile = std::string());
  ~ModuleSim() override;

  int modulePort() const { return modulePort_; }

  // Sends one control command and returns its answer up to "OK" or "ERR".
  std::string command(const std::string& line);

 private:
  // The port the simulator reports on its start-up line with the label.
  int portAfter(const std::string& label);
  static int connectTo(int port);

  int control_ = -1;
  int modulePort_ = 0;
  int controlPort_ = 0;
};
