// Where the system state machine registers: the screens and the keypad
// machines post to it by this address without knowing the machine itself.
#pragma once

#include <string>

#include "StateMachineMgr.h"

struct SystemMachineAddress {
  static constexpr int kA = 0;
  static constexpr int kB = 0;
  static constexpr int kC = 115;

  static std::string registryName() { return StateMachineMgr::makeName(kA, kB, kC); }
};
