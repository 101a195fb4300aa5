#include "Authrel.h"

#include <getopt.h>
#include <signal.h>

#include <iostream>

#include "AcpDevice.h"
#include "AcpLog.h"
#include "AcpRawSocket.h"
#include "AcpTurns.h"
#include "DebugStreamOption.h"
#include "FatalReport.h"
#include "InheritedState.h"
#include "SocketManager.h"
#include "StartupFailure.h"

DebugStream cacp(&nullOstream(), "cacp");

namespace {
constexpr unsigned kLoopWaitMs = 100;
// The whole value is one spec; only a refusal is answered.
constexpr DebugStreamOptionForm kDebugStreamForm = {false, false, ""};
}  // namespace

void registerAppDebugStreams() { AddDebugStream("cacp", &cacp, "Application debug stream"); }

void parseOptions(int argc, char* argv[]) {
  // The option table of the other bridge daemon, so both start alike: only
  // debugStream means something here, but a number is refused here as there.
  enum { kHwId = 1, kTerm, kNumSpiDevs, kDebugStream };
  static const option kOptions[] = {{"hwId", required_argument, nullptr, kHwId},
                                    {"term", required_argument, nullptr, kTerm},
                                    {"numspidevs", required_argument, nullptr, kNumSpiDevs},
                                    {"debugStream", required_argument, nullptr, kDebugStream},
                                    {nullptr, 0, nullptr, 0}};
  optind = 1;
  int option;
  while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (option) {
      case kDebugStream: ApplyDebugStreamOption(optarg, kDebugStreamForm); break;
      case kHwId: optionNumber("hwId", optarg, kModuleIndexOptionRange); break;
      case kNumSpiDevs: optionNumber("numspidevs", optarg, kModuleCountOptionRange); break;
      default: break;  // term is any text; getopt_long has named an unknown option
    }
  }
}

void authrelMain(int argc, char* argv[]) {
  InheritedState::claim();
  setProgramName(argv[0]);
  registerAppDebugStreams();
  parseOptions(argc, argv);
  cacp << "ACP Bridge" << std::endl;
  signal(SIGPIPE, SIG_IGN);
  acpOpen(theAcpDevice);  // an unusable chip is answered per request
  // Declared first, so that it outlives the connections the manager deletes.
  AcpTurns turns;
  CSocketManager manager;
  manager.AddConnection(new AcpRawSocketServer(turns));
  for (;;) {
    // Requests waiting: new input is only looked at between them.
    manager.Wait(turns.idle() ? kLoopWaitMs : 0);
    manager.Dispatch();
    turns.serveOne();
  }
}
