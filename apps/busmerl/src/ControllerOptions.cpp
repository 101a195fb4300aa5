// busmerl's settings, banner and command-line options.
#include "Controller.h"

#include <getopt.h>

#include <cstdlib>
#include <iostream>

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
  std::string::size_type equals = value.find('=');
  if (equals == std::string::npos) {
    std::cerr << "debugStream needs name[,name...]=output: " << value << std::endl;
    return;
  }
  const std::string output = value.substr(equals);
  std::string names = value.substr(0, equals);
  std::string::size_type start = 0;
  while (start <= names.size()) {
    std::string::size_type comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    std::string name = names.substr(start, comma - start);
    std::string spec = name + output;
    if (!name.empty() && FindDebugStream(name) != nullptr) {
      RedirectDebugStream(spec);
      std::cout << "debugStream      = " << spec << std::endl;
    } else {
      std::cerr << "unknown stream " << spec << std::endl;
    }
    start = comma + 1;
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
