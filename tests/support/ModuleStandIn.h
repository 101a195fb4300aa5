// What the tests of strovel's module link drive the module through, whether
// it is the Python stand-in in a child process (ModuleSim) or the fake in
// the test's own process (ModuleFake): a suite picks one where it makes it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "BcLinkHooks.h"

class CSocketManager;

// Serves the select loop until the condition holds or ten seconds pass;
// false on the time-out.
bool serveUntil(CSocketManager& manager, const std::function<bool()>& done);

// Counts the bytes that strovel's module links send and receive while it
// lives, through the links' operations (those in force when it was made
// underneath).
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

class ModuleStandIn {
 public:
  virtual ~ModuleStandIn() = default;

  // The port a link opens to reach the module.
  virtual int modulePort() const = 0;
  // Sends one control command and returns its answer, which ends with a
  // line "OK" or "ERR <reason>".
  virtual std::string command(const std::string& line) = 0;
  // Nothing is on its way between the module and the link in either
  // direction.
  virtual bool caughtUp(const LinkTraffic& traffic) = 0;
};
