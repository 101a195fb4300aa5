/*
 * Turns the command line into a StrovelOptions value, echoing what it takes on out.
 * STROVEL_ParseOptions walks the arguments with getopt_long, and the mode options write the mode,
 * and some also the step, straight into the start-up record inside the options. Host, port and
 * coprocessor flag are copied into that record after the loop, so defaults reach it too. The menu
 * lock is a separate process-wide flag: parsing noLock sets the option alone, and the flag changes
 * through STROVEL_SetMenuLockEnabled.
 */
#include "StrovelOptions.h"

#include <getopt.h>

#include <climits>
#include <sstream>

#include "DebugStreamOption.h"
#include "StartupFailure.h"
#include "dbstrm.h"

namespace {

// On until told otherwise, so code that asks before the options are applied sees the lock in
// force.
bool menuLockEnabled = true;

// A name beginning with "stdstrm" or "cstdstrm" stands for the Streamer's
// standard streams, in this order.
const DebugStreamGroup kStandardStreams = {
    {"stdstrm", "cstdstrm"},
    {"chsm", "cbcrx", "cbctx", "cstreamer", "cstrmctx", "cstrmproc", "cstrmtask"}};

const DebugStreamOptionForm kDebugStreamForm = {true, true, "   ", &kStandardStreams};

// The bus source number is strovel's address byte; -1 reads it from the tree.
constexpr OptionRange kSourceNumberRange = {StrovelOptions::kSourceFromTree,
                                            kAddressByteOptionRange.max};
// A flag argument is 0 or 1, given as a number; words such as "true" are outside this form.
constexpr OptionRange kFlagRange = {0, 1};
// A one-shot step that no step handles is logged as unknown by its mode.
constexpr OptionRange kStepRange = {INT_MIN, INT_MAX};

// Reads the argument as T; a text that does not read leaves value as it was.
template <class T>
void readAs(const char* argument, T& value) {
  // Extraction into a string takes one word: "host a" gives "host", and an empty or blank argument
  // fails and keeps the default.
  std::istringstream in(argument);
  T read;
  if (in >> read) value = read;
}

}  // namespace

bool isMenuLockEnabled() { return menuLockEnabled; }
void STROVEL_SetMenuLockEnabled(bool enabled) { menuLockEnabled = enabled; }

void STROVEL_ParseOptions(int argc, char* argv[], StrovelOptions& o, std::ostream& out,
                          std::ostream& err) {
  // The letters are case labels for the switch and no short options, since the option string
  // passed below is empty. getopt_long prefers an exact name to a longer one, so preUpdate is not
  // mistaken for preUpdateForce.
  static const option kOptions[] = {
      {"bqioPort", required_argument, nullptr, 'b'},
      {"quilPort", required_argument, nullptr, 'r'},
      {"hwId", required_argument, nullptr, 'h'},
      {"debugStream", required_argument, nullptr, 'd'},
      {"moduleType", required_argument, nullptr, 'm'},
      {"s1", required_argument, nullptr, '1'},
      {"nvfile", required_argument, nullptr, 'n'},
      {"factoryInitStep", required_argument, nullptr, 'f'},
      {"spiIp", required_argument, nullptr, 's'},
      {"acpInstalled", required_argument, nullptr, 'a'},
      {"preUpdateForce", no_argument, nullptr, 'F'},
      {"preUpdate", no_argument, nullptr, 'P'},
      {"postUpdate", no_argument, nullptr, 'p'},
      {"noLock", no_argument, nullptr, 'N'},
      {"accessPointStep", required_argument, nullptr, 'A'},
      {"setNetworkMode", required_argument, nullptr, 'w'},
      {nullptr, 0, nullptr, 0},
  };
  StartupConfig& c = o.config;
  // Parsing starts from a normal start-up, whatever mode the caller's record held; the step is
  // left as it came in.
  c.mode = StartupNormal;
  optind = 0;  // getopt_long starts afresh for every command line
  int letter;
  while ((letter = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (letter) {
      case 'b':
        o.bqioPort = static_cast<unsigned>(optionNumber("bqioPort", optarg, kPortOptionRange));
        // The echo repeats the argument as typed, here and below, and not the number read from it.
        out << "   bqioPort         = " << optarg << "\n";
        break;
      case 'r':
        o.quilPort = static_cast<unsigned>(optionNumber("quilPort", optarg, kPortOptionRange));
        out << "   quilPort         = " << optarg << "\n";
        break;
      case 'h':
        o.hwId = static_cast<int>(optionNumber("hwId", optarg, kModuleIndexOptionRange));
        out << "   hwId             = " << optarg << "\n";
        break;
      case 'd': ApplyDebugStreamOption(optarg, kDebugStreamForm, out, err); break;
      case 'm': out << "   moduleType       = " << optarg << " (moduleType is deprecated)\n"; break;
      case '1':
        o.srcNumber = static_cast<int>(optionNumber("s1", optarg, kSourceNumberRange));
        out << "   srcNumber (0..n) = " << optarg << "\n";
        break;
      case 'n':
        if (*optarg == '\0') refuseOption("--nvfile \"\": not a file name");
        o.nvfile = optarg;
        out << "   nvfile           = " << optarg << "\n";
        break;
      case 'f':
        o.factoryInitStep = static_cast<int>(optionNumber("factoryInitStep", optarg, kStepRange));
        c.mode = StartupFactoryInit;
        c.step = o.factoryInitStep;
        out << "   factoryInitStep  = " << optarg << "\n";
        break;
      case 's':
        readAs(optarg, o.spiIp);
        out << "   spiIp            = " << optarg << "\n";
        break;
      case 'a':
        o.acpInstalled = optionNumber("acpInstalled", optarg, kFlagRange) != 0;
        out << "   acpInstalled     = " << optarg << "\n";
        break;
      case 'F':
        c.mode = StartupPreUpdate;
        // Step 1 is what tells the forced pre-update from the plain one, which leaves the step as
        // it stands.
        c.step = 1;
        out << "   preUpdateForce   = true\n";
        break;
      case 'P':
        c.mode = StartupPreUpdate;
        out << "   preUpdate        = true\n";
        break;
      case 'p':
        c.mode = StartupPostUpdate;
        out << "   postUpdate       = true\n";
        break;
      case 'N':
        o.noLock = true;
        out << "   noLock           = true\n";
        break;
      case 'A':
        o.accessPointStep = static_cast<int>(optionNumber("accessPointStep", optarg, kStepRange));
        c.mode = StartupAccessPointStep;
        c.step = o.accessPointStep;
        out << "   accessPointStep   = " << optarg << "\n";
        break;
      case 'w':
        c.mode = StartupSetNetworkMode;
        // The comparison is exact: "wireless" gives step 1, while "Wireless", "wired" or an empty
        // argument gives 0.
        c.step = std::string(optarg) == "wireless" ? 1 : 0;
        out << "   networkMode      = " << optarg << "\n";
        break;
      default: break;  // getopt_long has reported it
    }
  }
  // Done after the loop so that the order of the options does not matter and defaults count. The
  // port depends on hwId: hwId 2 gives the base port plus 2.
  c.spiIp = o.spiIp;
  c.spiPort = StartupConfig::kModuleLinkBasePort + o.hwId;
  c.acpInstalled = o.acpInstalled;
}
