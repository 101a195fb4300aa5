// The simulated module (sim/modulesim.py) as a child process on free ports
// of 127.0.0.1, with its control port for scripted packets.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "BcLinkHooks.h"
#include "StandInProcess.h"

class CSocketManager;

// Serves the select loop until the condition holds or ten seconds pass;
// false on the time-out.
bool serveUntil(CSocketManager& manager, const std::function<bool()>& done);

// Counts the bytes that strovel's module links send and receive while it
// lives, through the links' operations (the TCP link's own underneath).
class LinkTraffic {
 public:
  LinkTraffic();
  ~LinkTraffic();
  LinkTraffic(const LinkTraffic&) = delete;
  LinkTraffic& operator=(const LinkTraffic&) = delete;

  size_t sent() const { return sent_; }
  size_t received() const { return received_; }

 private:
  BcLinkHooks before_;
  size_t sent_ = 0;
  size_t received_ = 0;
};

class ModuleSim : public StandInProcess {
 public:
  // The default menu, or the menu file given.
  explicit ModuleSim(const std::string& menuFile = std::string());
  ~ModuleSim() override;

  int modulePort() const { return modulePort_; }

  // Sends one control command and returns its answer up to "OK" or "ERR".
  std::string command(const std::string& line);
  // The simulator has taken every byte the link sent and the link has read
  // every byte the simulator sent: nothing is on its way in either
  // direction. Asks the simulator's log, whose packet lines carry their
  // bytes.
  bool caughtUp(const LinkTraffic& traffic);

 private:
  // The port the simulator reports on its start-up line with the label.
  int portAfter(const std::string& label);
  static int connectTo(int port);

  int control_ = -1;
  int modulePort_ = 0;
  int controlPort_ = 0;
};
