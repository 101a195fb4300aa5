// padvane, the keypad firmware updater: loads a QFF image into one bus
// keypad over strovel's Quil port, or asks the bus controller for an address
// assignment.
#include <signal.h>

#include <cstdio>
#include <string>

#include "ErrorLog.h"
#include "FatalReport.h"
#include "InheritedState.h"
#include "PadvaneProgram.h"
#include "PowerSignals.h"

int main(int argc, char* argv[]) {
  InheritedState::claim();
  setProgramName(argv[0]);
  ERROR_InstallHooks({PADVANE_LogError});
  registerAppDebugStreams();
  sigset_t signals;
  if (!buildPowerSignalSet(&signals)) {
    perror("Failed to initialize the signal mask");
    return PADVANE_EXIT_FAILED;
  }
  capp << std::string(60, '*') << std::endl;
  capp << "Keypad Update started with args..." << std::endl;
  parseOptions(argc, argv);
  return padvaneOptions().addressAssign ? runAddressAssignment() : runUpdate(signals);
}
