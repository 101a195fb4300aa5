// busmerl's settings, banner and command-line options.
#include "Controller.h"

#include <getopt.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "ControllerStreams.h"
#include "dbstrm.h"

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

void CONTROLLER_ApplyDebugStreamOption(const std::string& value) {
  std::vector<std::string> specs;
  if (!SplitDebugStreamSpecs(value, &specs)) {
    std::cerr << "debugStream needs name[,name...]=output: " << value << std::endl;
    return;
  }
  for (const std::string& spec : specs) {
    const std::string name = spec.substr(0, spec.find('='));
    if (!name.empty() && FindDebugStream(name) != nullptr) {
      RedirectDebugStream(spec);
      std::cout << "debugStream      = " << spec << std::endl;
    } else {
      std::cerr << "unknown stream " << spec << std::endl;
    }
  }
}

void CONTROLLER_ParseOptions(int argc, char* argv[]) {
  static const option kOptions[] = {{"debugStream", required_argument, nullptr, 'd'},
                                    {"controllerId", required_argument, nullptr, 'c'},
                                    {"routerIp", required_argument, nullptr, 'r'},
                                    {nullptr, 0, nullptr, 0}};
  ControllerSettings& settings = CONTROLLER_Settings();
  opterr = 0;  // other options are ignored
  optind = 1;
  int option;
  while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (option) {
      case 'd':
        CONTROLLER_ApplyDebugStreamOption(optarg);
        break;
      case 'c':
        settings.controllerId = atoi(optarg);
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
