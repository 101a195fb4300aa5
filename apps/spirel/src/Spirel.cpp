#include "Spirel.h"

#include <getopt.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "DebugStreamOption.h"
#include "PowerSignals.h"
#include "RawSocket.h"
#include "SocketManager.h"
#include "SpiSocket.h"
#include "SpirelPort.h"
#include "SpirelStreams.h"
#include "StartupFailure.h"

namespace {
constexpr unsigned kLoopWaitMs = 20;

SpiSocket* gModules[SPI_PORT_MAX_MODULES];

// Every socket registered here lives for the process.
CSocketManager& socketManager() {
  static CSocketManager* manager = new CSocketManager;
  return *manager;
}

// The whole value is one spec; only a refusal is answered.
constexpr DebugStreamOptionForm kDebugStreamForm = {false, false, ""};

// Whether a module's device has failed or ended: spirel cannot go on.
bool moduleDeviceLost() {
  for (SpiSocket* module : gModules) {
    if (module != nullptr && module->deviceLost()) return true;
  }
  return false;
}

// Opens and purges every module before any port listens: false when a
// device cannot be opened. A device lost in its start-up purge stops the
// opening there, and no port listens.
bool openModules() {
  const SpirelOptions& options = spirelOptions();
  for (SpiSocket*& slot : gModules) slot = nullptr;
  for (int slot = 0; slot < options.numspidevs; ++slot) {
    const int index = options.hwId + slot;
    SpirelPort* port = new SpirelPort;
    const int fd = SPI_PORT_Init(*port, index);
    if (fd < 0) return false;
    gModules[slot] = new SpiSocket(index, fd, port);
    if (port->deviceLost()) return true;
  }
  for (int slot = 0; slot < options.numspidevs; ++slot) {
    const int index = options.hwId + slot;
    socketManager().AddConnection(
        new CRawSocketServer(CRawSocketServer::kBasePort + index, gModules[slot]));
  }
  return true;
}

// The modules' restarts after a power-up. Each module steps through its
// own from the loop, on its own timer, so that neither the other modules
// and their clients nor the power signals wait for it; once every one has
// ended, one line says how they went, unless a module's device was lost. A
// power-down drops them.
class ModuleRestarts {
 public:
  void begin() {
    cspipwr << "Initializing Bridgeco modules" << std::endl;
    failed_ = deviceLost_ = false;
    for (SpiSocket* module : gModules) {
      if (module != nullptr) note(module->restart());
    }
    reportOnceAllEnded();
  }

  // The board has been powered down: every module drops its restart, and
  // the reply it awaits, which a power-up's restart purges.
  void abandon() {
    for (SpiSocket* module : gModules) {
      if (module != nullptr) module->powerDown();
    }
    underWay_ = false;
  }

  // Takes the steps that are due.
  void step() {
    if (!underWay_) return;
    for (SpiSocket* module : gModules) {
      if (module != nullptr && module->restarting()) note(module->stepRestart());
    }
    reportOnceAllEnded();
  }

 private:
  void note(int result) {
    if (result == SPI_RESTART_TIMED_OUT) failed_ = true;
    if (result == SPI_RESTART_DEVICE_LOST) deviceLost_ = true;
  }

  void reportOnceAllEnded() {
    for (SpiSocket* module : gModules) {
      if (module != nullptr && module->restarting()) {
        underWay_ = true;
        return;
      }
    }
    underWay_ = false;
    // A lost module ends spirel, which says so itself.
    if (deviceLost_) return;
    cspipwr << (failed_ ? "Bridgeco module restart failed" : "Bridgeco modules ready") << std::endl;
  }

  bool underWay_ = false;    // a restart has not ended, and the line is not said yet
  bool failed_ = false;      // a restart has timed out
  bool deviceLost_ = false;  // a restart has lost its module's device
};

// While powered down nothing is served; power-up restarts every link.
class SpirelPower final : public PowerEvents {
 public:
  explicit SpirelPower(ModuleRestarts& restarts) : restarts_(restarts) {}

  bool poweredDown() const override { return poweredDown_; }

  void powerDown() override {
    poweredDown_ = true;
    powerSignalRepeated(SIGRTMIN + 1);
    restarts_.abandon();
    cspipwr << "Powering down Bridgeco modules" << std::endl;
  }

  void powerUp() override {
    poweredDown_ = false;
    powerSignalRepeated(SIGRTMIN);
    restarts_.begin();
  }

  void powerSignalRepeated(int signal) override {
    cspipwr << "SPI signal: " << signal << std::endl;
  }

 private:
  ModuleRestarts& restarts_;
  bool poweredDown_ = false;
};

// How long the loop may wait for its clients: until a module's work is due
// (a restart's next step, the next read of an awaited reply), and at most
// the time given.
unsigned moduleWaitMs(unsigned most) {
  long long wait = most;
  for (SpiSocket* module : gModules) {
    if (module != nullptr) wait = module->msUntilDue(wait);
  }
  return static_cast<unsigned>(wait);
}

// One pass: clients first, then the restarts' steps that are due, then
// every module that is not restarting, whatever the results. A power signal
// ends the wait for the clients early, and so does a module's work that
// comes due. False when a module did not answer its request.
bool servePass(ModuleRestarts& restarts) {
  CSocketManager& manager = socketManager();
  manager.Wait(moduleWaitMs(kLoopWaitMs));
  manager.Dispatch();
  restarts.step();
  bool answered = true;
  for (int slot = 0; slot < SPI_PORT_MAX_MODULES; ++slot) {
    if (gModules[slot] == nullptr) continue;
    if (gModules[slot]->HandleInput(manager) != SpiSocket::kModuleTimedOut) continue;
    cstrmbc << "pSpiSocket " << slot << ": TIMEOUT" << std::endl;
    answered = false;
  }
  return answered;
}

// The status spirel ends with for a lost module, once its line has said why
// on standard error.
int moduleLost(const char* line) {
  std::cerr << line << std::endl;
  return SPIREL_EXIT_MODULE_LOST;
}
}  // namespace

SpirelOptions& spirelOptions() {
  static SpirelOptions options;
  return options;
}

void parseOptions(int argc, char* argv[]) {
  static const option kOptions[] = {{"hwId", required_argument, nullptr, 'h'},
                                    {"numspidevs", required_argument, nullptr, 'n'},
                                    {"term", required_argument, nullptr, 't'},
                                    {"debugStream", required_argument, nullptr, 'd'},
                                    {nullptr, 0, nullptr, 0}};
  SpirelOptions& options = spirelOptions();
  optind = 1;
  int option;
  while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (option) {
      case 'h':
        options.hwId = static_cast<int>(optionNumber("hwId", optarg, kModuleIndexOptionRange));
        break;
      case 'n':
        options.numspidevs =
            static_cast<int>(optionNumber("numspidevs", optarg, kModuleCountOptionRange));
        break;
      case 't':
        options.term = optarg;
        break;
      case 'd':
        ApplyDebugStreamOption(optarg, kDebugStreamForm);
        break;
      default:
        break;  // getopt has complained already
    }
  }
  static_assert(kModuleCountOptionRange.max <= SPI_PORT_MAX_MODULES,
                "the module table has a slot for every module the option takes");
}

int spirelMain(int argc, char* argv[]) {
  registerAppDebugStreams();
  sigset_t powerSignals;
  if (!buildPowerSignalSet(&powerSignals)) {
    perror("Failed to initialize the signal mask");
    return SPIREL_EXIT_START_FAILED;
  }
  parseOptions(argc, argv);
  capp << "SPI Bridge" << std::endl;

  // The handler only counts; the loop logs and acts on what it counted after
  // each pass. The power signals are blocked while a pass works and let in
  // while it waits (the socket manager's wait mask) or waits for power, so
  // each is taken as it comes, not held with others for a whole wait.
  sigset_t waitMask;
  blockSignalsOutsideWaits(powerSignals, &waitMask);
  ModuleRestarts restarts;
  SpirelPower powerEvents(restarts);
  PowerFollower power(powerEvents);
  socketManager().SetWaitSignalMask(&waitMask);
  signal(SIGPIPE, SIG_IGN);

  if (!openModules()) return SPIREL_EXIT_START_FAILED;

  // A module's device that fails or ends is lost where it is read: in the
  // start-up purge, in a pass, or in the restart a power-up begins between
  // two passes. spirel ends after the pass that finds the loss; a loss
  // found between passes makes the next one wait for nothing
  // (SpiSocket::msUntilDue) before it ends spirel. So spirel never waits
  // powered down with a lost module.
  for (;;) {
    const bool answered = servePass(restarts);
    if (moduleDeviceLost()) return moduleLost("spirel: a module's device failed, stopping");
    if (!answered) return moduleLost("spirel: a module did not answer its request, stopping");
    power.followUntilPowered(waitMask);
  }
}
