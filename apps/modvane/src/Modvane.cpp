/*
 * Runs a module update from the command line: parseOptions turns the arguments into settings, and
 * modvaneMain builds one updater from them. The settings are checked, down to opening the chosen
 * image files, before the updater exists, so a bad option stops the run before a module is
 * addressed. Failures end in fatal rather than in a return value, and the code after those calls
 * relies on it not returning.
 */
#include "Modvane.h"

#include <getopt.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "DevicePath.h"
#include "FatalReport.h"
#include "InheritedState.h"
#include "ModvaneDD.h"
#include "ModvaneReport.h"
#include "StartupFailure.h"

namespace {
// Must equal the default of ModvaneSettings::httpServer, since parseOptions compares the two to
// see whether the option was given.
const char kNoServer[] = "---none---";

// The ids start above the range of a character, so none can be confused with the '?' that
// getopt_long returns for an option it refuses.
enum OptionId : int {
  OPT_APP = 1000,
  OPT_APP_FILE,
  OPT_BSL,
  OPT_BSL_FILE,
  OPT_ERR_CODE,
  OPT_HELP,
  OPT_HW_ID,
  OPT_HTTP_SRV,
};

// errCode is a code fatal reports: a report code, or an internal error that
// it turns into one. The exit status packs the code's digits, and report
// codes run to four digits, so the range is not an exit status's 1 to 255.
constexpr OptionRange kReportCodeRange = {1, INT_MAX};

// The option's number within range; anything else fails the option check
// before anything is touched, as an unknown option does.
int reportCodeOption(const char* text) {
  long code = 0;
  if (!readNumberIn(text, kReportCodeRange, code))
    fatal(MODVANE_ERR_OPTION, optionValueRefusal("errCode", text, kReportCodeRange));
  return static_cast<int>(code);
}

int moduleIndexOption(const char* text) {
  long index = 0;
  // The default of -1, meaning every module, lies outside this range, so it is reached by leaving
  // the option out and not by typing it.
  if (!readNumberIn(text, {0, maxModuleIndex()}, index))
    fatal(MODVANE_ERR_OPTION, "hwId must be in the range 0.." + std::to_string(maxModuleIndex()));
  return static_cast<int>(index);
}

// The file is opened just to prove that it can be, and is closed again on return.
void requireReadable(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fatal(MODVANE_ERR_OPTION, "Unable to open " + path);
}

std::string imagePath(const std::string& file) { return imageDir() + "/" + file; }
}  // namespace

std::string imageDir() { return devicePath("/opt/halvaine/images/bc"); }

std::string imageUrl(const std::string& httpServer) {
  return "http://" + httpServer + ":80/bcImage/app.bcd";
}

void printUsage(std::ostream& out) {
  out << "Usage: modvane [--app and/or --bsl] [OPTIONS]\n"
               "\n"
               "MANDATORY OPTIONS\n"
               "   --app        Update the BridgeCo Application\n"
               "   --bsl        Update the BridgeCo BSL\n"
               "   --httpSrv    IP Address of HTTP server used for application download\n"
               "\n"
               "OTHER OPTIONS\n"
               "   --appFile    BridgeCo Application file name (default app.bcd)\n"
               "   --bslFile    BridgeCo BSL file name (default bsl.bcd)\n"
               "   --hwId       Hardware ID [ 0..2 ]\n"
               "   --errCode    Exit at once with this report code\n"
               "\n"
               "   --help      Display this help text and exit"
            << std::endl;
}

const option* modvaneOptionTable() {
  // Static, because the caller keeps a pointer to the table after this function has returned.
  static const option kOptions[] = {
      {"app", no_argument, nullptr, OPT_APP},
      {"appFile", required_argument, nullptr, OPT_APP_FILE},
      {"bsl", no_argument, nullptr, OPT_BSL},
      {"bslFile", required_argument, nullptr, OPT_BSL_FILE},
      {"errCode", required_argument, nullptr, OPT_ERR_CODE},
      {"help", no_argument, nullptr, OPT_HELP},
      {"hwId", required_argument, nullptr, OPT_HW_ID},
      {"httpSrv", required_argument, nullptr, OPT_HTTP_SRV},
      {nullptr, 0, nullptr, 0},
  };
  return kOptions;
}

ModvaneSettings parseOptions(int argc, char** argv) {
  ModvaneSettings settings;
  // getopt_long keeps its position in this global; setting it to 1 makes a further call in the
  // same process parse from the first argument again.
  optind = 1;
  for (int id; (id = getopt_long(argc, argv, "", modvaneOptionTable(), nullptr)) != -1;) {
    switch (id) {
      case OPT_APP:
        settings.app = true;
        std::cout << "   app        = true" << std::endl;
        break;
      case OPT_APP_FILE:
        settings.appFile = optarg;
        // Naming a file also selects its update, so --appFile x.bcd works without --app. The same
        // holds for --bslFile and --bsl.
        settings.app = true;
        std::cout << "   appFile    = " << settings.appFile << std::endl;
        break;
      case OPT_BSL:
        settings.bsl = true;
        std::cout << "   bsl        = true" << std::endl;
        break;
      case OPT_BSL_FILE:
        settings.bslFile = optarg;
        settings.bsl = true;
        std::cout << "   bslFile    = " << settings.bslFile << std::endl;
        break;
      case OPT_ERR_CODE:
        // There is no break because fatal ends the program; if it returned, control would run on
        // into the help case. The code is checked by reportCodeOption before it is used.
        fatal(reportCodeOption(optarg), std::string("forced exit with --errCode ") + optarg);
      case OPT_HELP:
        printUsage(std::cout);
        exit(0);
      case OPT_HW_ID:
        settings.moduleIndex = moduleIndexOption(optarg);
        std::cout << "   hwId       = " << settings.moduleIndex << std::endl;
        break;
      case OPT_HTTP_SRV:
        settings.httpServer = optarg;
        std::cout << "   httpServ   = " << settings.httpServer << std::endl;
        break;
      default:
        // getopt_long has named the option; an update must not run with
        // settings other than those asked for.
        printUsage(std::cout);
        // getopt_long has already moved optind past the refused argument, so the one before it is
        // the one to name.
        fatal(MODVANE_ERR_OPTION, std::string("invalid option ") + argv[optind - 1]);
    }
  }
  if (!settings.app && !settings.bsl) fatal(MODVANE_ERR_OPTION, "must specify --app and/or --bsl");
  if (settings.httpServer == kNoServer) fatal(MODVANE_ERR_OPTION, "missing --httpSrv parameter");
  // Only the images of the selected updates are checked, so a missing bsl.bcd does not stop a run
  // with --app alone.
  if (settings.bsl) requireReadable(imagePath(settings.bslFile));
  if (settings.app) requireReadable(imagePath(settings.appFile));
  std::cout << std::endl;
  return settings;
}

int modvaneMain(int argc, char** argv) {
  InheritedState::claim();
  setProgramName(argv[0]);
  std::cout << std::string(60, '*') << "\nmodvane started with args..." << std::endl;
  const ModvaneSettings settings = parseOptions(argc, argv);
  ModvaneDD updater(settings.moduleIndex, imageUrl(settings.httpServer),
                    imagePath(settings.appFile), imagePath(settings.bslFile));
  std::string errorText;
  // With both updates selected the boot loader goes first, and its failure ends the program before
  // the application update starts.
  if (settings.bsl) {
    const int result = updater.updateBsl(errorText);
    if (result != 0) fatal(result, errorText);
  }
  if (settings.app) {
    const int result = updater.updateApplication(errorText);
    if (result != 0) fatal(result, errorText);
  }
  std::cout << "\n   BridgeCo Module Update SUCCESS with status code 0" << std::endl;
  return 0;
}
