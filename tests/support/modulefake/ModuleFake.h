// The module in the test's own process, on the module link: it
// installs the link's operations so that opening the link hands out one end
// of a socket pair (the fake keeps the other), every packet the link sends
// goes to the module, which answers at once by writing to its end, and the
// select loop reads the answers as it reads a module's. The operations in
// force before come back when it goes.
//
// It answers the control commands the Python stand-in (sim/modulesim.py)
// does where the suites use them (ModuleControl lists them), with the same
// texts. Its clock moves only when a test moves it.
#pragma once

#include <memory>
#include <string>

#include "BcLinkHooks.h"
#include "ModuleControl.h"
#include "ModuleCore.h"
#include "ModuleStandIn.h"

class ModuleFake : public ModuleStandIn {
 public:
  // The port the module bridge offers module 0 on; nothing listens there,
  // the link opens through the fake whatever port it names.
  static constexpr int kModulePort = 9680;

  // The default menu, or the menu file given.
  explicit ModuleFake(const std::string& menuFile = std::string());
  ~ModuleFake() override;
  ModuleFake(const ModuleFake&) = delete;
  ModuleFake& operator=(const ModuleFake&) = delete;

  int modulePort() const override { return kModulePort; }
  std::string command(const std::string& line) override;
  // The module answers as it gets each packet, so what is left is what the
  // link has not read yet of the module's answers.
  bool caughtUp(const LinkTraffic& traffic) override;

  // The module's clock moves on (a silence ends by it; a row that has
  // played long enough reports its play time).
  void advance(double seconds) { core_.advance(seconds); }
  // The bridge closes the link (as it does for a newer client): the link
  // reads the end of it; what the module had not sent yet is dropped.
  void closeLink();

 private:
  int openLink();
  void transmit(const modulefake::Bytes& bytes);
  // Writes what the link has room for; the rest waits for the link to read.
  void flush();

  modulefake::ModuleCore core_;
  modulefake::ModuleControl control_;
  BcLinkHooks before_;
  int moduleEnd_ = -1;
  modulefake::Bytes pending_;
};
