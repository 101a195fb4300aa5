// strovel's start-up record: what the command line chose, copied into the
// system state machine and the Strovel object.
#pragma once

#include <string>

// The start-up modes; every mode but normal operation is a one-shot run.
enum StartupMode : int {
  StartupAccessPointStep = 0,  // one access-point set-up step, then exit
  StartupFactoryInit = 1,      // one factory-initialisation step
  StartupNormal = 2,           // normal operation; the only mode with the banner
  StartupPostUpdate = 3,       // module post-update run
  StartupPreUpdate = 4,        // module pre-update run
  StartupSetNetworkMode = 5,   // set the module's network mode, then exit
};

// The exit status of a one-shot mode that gave up waiting for the module: a
// task timed out, or the mode's own bounded wait ran out. The update runs
// use 0 to 7 for their results, so this one stays apart from them.
constexpr int kExitModuleTimedOut = 10;
// The exit status of the first factory step when the NV tree file could not
// be reset; nothing was sent to the module.
constexpr int kExitNvFileNotReset = 11;

struct StartupConfig {
  // The module link's port is this plus the module index (hwId).
  static constexpr int kModuleLinkBasePort = 9680;

  int mode = 0;               // a StartupMode; start-up sets 2 before reading the options
  std::string spiIp;          // host of the SPI bridge daemon
  bool acpInstalled = false;  // the authentication coprocessor is present
  int spiPort = 0;            // kModuleLinkBasePort + hwId
  int step = 0;               // argument of the one-shot mode
};
