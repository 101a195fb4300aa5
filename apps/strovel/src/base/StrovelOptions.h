// strovel's command line: long options only, each echoed on standard output
// as it is read, into the start-up record and the program's settings.
#pragma once

#include <ostream>
#include <string>

#include "StartupConfig.h"

struct StrovelOptions {
  static constexpr unsigned kDefaultQioPort = 9620;
  static constexpr unsigned kDefaultQuilPort = 9650;
  // A source number of -1 is read from the tree.
  static constexpr int kSourceFromTree = -1;

  unsigned bqioPort = kDefaultQioPort;
  unsigned quilPort = kDefaultQuilPort;
  int hwId = 0;
  int srcNumber = kSourceFromTree;
  std::string nvfile = "nvtree.txt";
  std::string spiIp = "localhost";
  bool acpInstalled = true;
  int factoryInitStep = -1;
  int accessPointStep = -1;
  bool noLock = false;
  StartupConfig config;  // mode and step; the rest is filled after parsing
};

// Reads the options in command-line order (a later mode option overrides an
// earlier one), echoing each on out and the debugStream refusals on err;
// then fills the start-up record's host, port and coprocessor flag. An
// unknown option or a missing argument is reported by getopt_long and
// skipped.
void STROVEL_ParseOptions(int argc, char* argv[], StrovelOptions& options, std::ostream& out,
                          std::ostream& err);

// The menu lock is off when the noLock option was given.
bool isMenuLockEnabled();
void STROVEL_SetMenuLockEnabled(bool enabled);
