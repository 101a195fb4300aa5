// The simulated module (sim/modulesim.py) as a child process on free ports
// of 127.0.0.1, with its control port for scripted packets.
#pragma once

#include <string>

#include "ModuleStandIn.h"
#include "StandInProcess.h"

class ModuleSim : public StandInProcess, public ModuleStandIn {
 public:
  // The default menu, or the menu file given.
  explicit ModuleSim(const std::string& menuFile = std::string());
  ~ModuleSim() override;

  int modulePort() const override { return modulePort_; }

  // Sends one control command and returns its answer up to "OK" or "ERR".
  std::string command(const std::string& line) override;
  // The simulator has taken every byte the link sent and the link has read
  // every byte the simulator sent: nothing is on its way in either
  // direction. Asks the simulator's log, whose packet lines carry their
  // bytes.
  bool caughtUp(const LinkTraffic& traffic) override;

 private:
  // The port the simulator reports on its start-up line with the label.
  int portAfter(const std::string& label);
  static int connectTo(int port);

  int control_ = -1;
  int modulePort_ = 0;
  int controlPort_ = 0;
};
