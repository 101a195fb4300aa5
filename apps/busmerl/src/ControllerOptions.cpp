// busmerl's settings, banner and command-line options.
#include <getopt.h>

#include <cstdlib>
#include <iostream>

#include "Controller.h"
#include "ControllerStreams.h"
#include "DebugStreamOption.h"
#include "StartupFailure.h"
#include "dbstrm.h"

namespace {
// A list of names with one output; each applied spec is echoed.
constexpr DebugStreamOptionForm kDebugStreamForm = {true, true, ""};
}  // namespace

// The function-local static is built on the first call, so callers share one settings object
// whatever order other static objects are initialised in.
ControllerSettings& CONTROLLER_Settings() {
  static ControllerSettings settings;
  return settings;
}

void CONTROLLER_DefineStreams() {
  AddDebugStream("capp", &capp, "Controller Application debug stream");
  AddDebugStream("cquilraw", &cquilraw, "Quil raw");
}

void CONTROLLER_PrintBanner() {
  const std::string stars(60, '*');
  std::cout << "\n"
            << stars << "\n"
            << "***   O brave new world that hath such programs in it    ***\n"
            << stars << "\n\n";
}

void CONTROLLER_ParseOptions(int argc, char* argv[]) {
  // The letters are only values returned by getopt_long; with the empty short-option string,
  // "--controllerId 5" is recognised but "-c 5" is not.
  static const option kOptions[] = {{"debugStream", required_argument, nullptr, 'd'},
                                    {"controllerId", required_argument, nullptr, 'c'},
                                    {"routerIp", required_argument, nullptr, 'r'},
                                    {nullptr, 0, nullptr, 0}};
  ControllerSettings& settings = CONTROLLER_Settings();
  // With messages suppressed, an unknown option or a missing argument comes back as '?' and lands
  // in the default case. Setting optind to 1 starts the scan at the first argument again, even if
  // argv was scanned before.
  opterr = 0;  // other options are ignored
  optind = 1;
  int option;
  while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (option) {
      case 'd':
        ApplyDebugStreamOption(optarg, kDebugStreamForm);
        break;
      case 'c':
        settings.controllerId =
            static_cast<int>(optionNumber("controllerId", optarg, kAddressByteOptionRange));
        // The echo shows the text as typed, not the converted number.
        std::cout << "controllerId       = " << optarg << std::endl;
        break;
      case 'r':
        settings.routerIp = optarg;
        std::cout << "rtrIPAddress       = " << optarg << std::endl;
        break;
      default:
        break;
    }
  }
}
