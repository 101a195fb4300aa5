// padvane, the keypad firmware updater: options, start-up, the two modes
// (update, address assignment), the main loop and the updater state machine
// that decides between verifying, restarting and ending the process.
#pragma once

#include <getopt.h>
#include <signal.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "QuilAddress.h"
#include "StateMachine.h"
#include "dbstrm.h"

// The application stream (the bus I/O adapters find it by its name too) and
// the raw bus traffic.
extern DebugStream capp;
extern DebugStream cquilraw;
extern DebugStream chttps;

// Exit statuses.
constexpr int PADVANE_EXIT_PASSED = 0;
constexpr int PADVANE_EXIT_FAILED = 1;

struct PadvaneOptions {
  std::string devId = "0:0:0";
  std::string file = "/tmp/halvaine/padvane/tvpa3.qff";
  std::string routerIp = "127.0.0.1";
  uint32_t prodId = 55;
  bool addressAssign = false;
  bool jsonOut = false;
};
PadvaneOptions& padvaneOptions();

void registerAppDebugStreams();
// Options in command-line order; help and errCode end the process, and so
// does an option the parser does not take (usage on standard error, status 1).
void parseOptions(int argc, char* argv[]);
void printUsage(std::ostream& out);
// The options the parser takes (ids kOpt...), ending with an all-zero entry.
enum PadvaneOptionId : int {
  kOptDevId = 1,
  kOptFile,
  kOptErrCode,
  kOptRouterIp,
  kOptProdId,
  kOptAssign,
  kOptJson,
  kOptDebugStream,
  kOptHelp,
};
const option* padvaneOptionTable();
// Reports the failure on capp and standard error and exits with code.
[[noreturn]] void fatal(int code, const std::string& text);
// The errCode option's way out: the same report on capp only.
[[noreturn]] void exitForced(int code, const std::string& text);
// The failure report: an empty line, "ERROR <code> - <text>" and the FAILED banner.
void reportFailure(std::ostream& out, int code, const std::string& text);

// The devId option as an address (a keypad byte of 250 means 255); an
// unreadable one ends the process through fatal.
QuilAddress destinationAddress();
void initUpdater();
void sendStartupSets();
// Address-assignment mode; returns the exit status.
int runAddressAssignment();
// Update mode; returns the exit status when the image is refused, otherwise
// the state machine ends the process.
int runUpdate(const sigset_t& signals);
// The whole image file; ends the process through fatal when it cannot be read.
const std::vector<uint8_t>& loadImage(const std::string& path);
// One pass of the main loop. The signals runUpdate was given are blocked
// while it works; only its wait lets them in.
void runLoopPass();

// The updater state machine's messages.
enum PadvaneUpdaterEvent : int {
  UpdaterRequest = 0x10066,
  UpdaterLoaded = 0x10068,  // d1: failed, d2: retry allowance before it dropped
  UpdaterRestart = 0x1006A,
};

class PadvaneHSM : public StateMachine {
 public:
  static constexpr const char* kName = "PadvaneStateMachine";
  // Registers the machine with the manager and starts it.
  PadvaneHSM();
  ~PadvaneHSM() override;

  HSMState update, verify, passed, failed;

 private:
  const Msg* topHandler(const Msg* msg);
  const Msg* updateHandler(const Msg* msg);
  const Msg* verifyHandler(const Msg* msg);
  const Msg* passedHandler(const Msg* msg);
  const Msg* failedHandler(const Msg* msg);
};

// Creates the machine on the first call and posts UpdaterRequest to it.
void PADVANE_StartHSM();
// The machine, null before PADVANE_StartHSM.
PadvaneHSM* PADVANE_Machine();

// padvane's error hook keeps the last codes.
constexpr unsigned PADVANE_ERROR_RING_SIZE = 50;
// padvane's error hook (ERROR_InstallHooks): the code goes into the ring.
uint8_t PADVANE_LogError(uint8_t code);
std::vector<uint8_t> PADVANE_LoggedErrors();
