// busmerl, the bus controller daemon: owns the serial bus, answers for its
// own objects and relays every other frame between the bus and strovel.
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "Controller.h"
#include "ErrorLog.h"
#include "FatalReport.h"
#include "InheritedState.h"
#include "PowerSignals.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilNet.h"
#include "SecretLeaves.h"
#include "ShownFrame.h"

int main(int argc, char* argv[]) {
  InheritedState::claim();
  setProgramName(argv[0]);
  ERROR_InstallHooks({CONTROLLER_LogError});
  // busmerl holds no tree: a write into a secret of strovel's that it
  // relays shows in its dumps as the mask, by the tree's list of them.
  PACKETDUMP_InstallHooks({SecretLeaves::shownWrite});
  CONTROLLER_DefineStreams();
  CONTROLLER_PrintBanner();

  sigset_t signals;
  if (!buildPowerSignalSet(&signals)) {
    perror("Failed to initialize the signal mask");
    return 1;
  }
  installPowerSignalHandler(CONTROLLER_OnRtSignal);

  CONTROLLER_ParseOptions(argc, argv);
  std::cout << "\n" << std::string(35, '*') << std::endl;

  CONTROLLER_InitSystem();
  CONTROLLER_InitEngine();
  // eth0's hardware address is read by a child of the loop, and kept here.
  QuilHardwareAddress hardwareAddress(CONTROLLER_SocketManager());
  QUILNET_InstallHardwareAddress(&hardwareAddress);
  QUILGET_SetResponder(QUILGET_ANSWER_SET, QUILNET_RespondGet);
  CONTROLLER_InitIo(CONTROLLER_OpenPorts());
  CONTROLLER_InitProject();
  CONTROLLER_MainLoop(signals);
}
