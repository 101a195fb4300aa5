// modvane, the streaming-module firmware updater: its command line and the
// run that updates the boot loader and/or the application and reports the
// outcome as a report code and exit status.
#pragma once

#include <getopt.h>

#include <ostream>
#include <string>

struct ModvaneSettings {
  bool app = false;
  bool bsl = false;
  std::string appFile = "app.bcd";
  std::string bslFile = "bsl.bcd";
  std::string httpServer = "---none---";  // not given
  int moduleIndex = -1;                   // every module
};

// The folder of the image files (through devicePath).
std::string imageDir();
// The URL the module downloads its application from.
std::string imageUrl(const std::string& httpServer);
void printUsage(std::ostream& out);
// The options the parser takes, ending with an all-zero entry.
const option* modvaneOptionTable();
// Takes the options and checks them; a failed check, or an option the
// parser does not take (after the usage), ends the program.
ModvaneSettings parseOptions(int argc, char** argv);
int modvaneMain(int argc, char** argv);
