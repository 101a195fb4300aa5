/*
 * Runs a keypad update from the command line: options are parsed into one shared record, the bus
 * link is opened, and then either one address assignment is sent or an image is loaded, checked
 * and handed to the job. Two state machines then work together in the main loop. The updater
 * machine starts the job on entering update or verify, and the job answers through
 * PADVANE_PostLoaded, PADVANE_PostFailed or PADVANE_PostRestart, which move the updater machine
 * on. The update loop has no normal return: the passed and failed states end the process. Options
 * must be parsed first, and the image selected before PADVANE_StartHSM.
 */
#include "PadvaneProgram.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Crc32c.h"
#include "DebugStreamOption.h"
#include "PadvaneBus.h"
#include "PadvaneJob.h"
#include "PowerSignals.h"
#include "QffImage.h"
#include "QuilDisplay.h"
#include "QuilIoRawSocket.h"
#include "QuilPort.h"
#include "QuilSet.h"
#include "SocketManager.h"
#include "StartupFailure.h"
#include "StateMachineMgr.h"
#include "Timer.h"
#include "TimerPipe.h"
#include "UpdateStatus.h"

namespace {

// Upper bound for one wait. PADVANE_Dispatch takes at most one job event per pass, so on a silent
// link five queued events can need up to about half a second.
constexpr unsigned kLoopWaitMs = 100;
// A list of names with one output; each applied spec is echoed, indented.
constexpr DebugStreamOptionForm kDebugStreamForm = {true, true, "   "};
constexpr uint8_t kKeypadByteAny = 250;  // devId's way of naming every keypad
// errCode is the exit status of a forced failure: never 0, which is success.
constexpr OptionRange kForcedExitRange = {1, 255};
// The product id is a 4-byte field of the image.
constexpr OptionRange kProductIdRange = {0, UINT32_MAX};

// Every socket registered here lives for the process: nothing is torn down
// under the timer thread at exit.
CSocketManager& socketManager() {
  static CSocketManager* manager = new CSocketManager;
  return *manager;
}

PadvaneHSM* gMachine = nullptr;

// Before PADVANE_StartHSM has set the machine, a message is dropped, not kept for later. The
// pointer is also still null while the machine's constructor runs.
void postToMachine(const Msg& msg) {
  if (gMachine != nullptr) gMachine->post(msg);
}

// A section larger than its flash store is refused by the image check.
QffSectionLimits storeLimits(uint32_t productId) {
  // Indexed by store number. A store with capacity 0 is one the product does not program, so its
  // entry keeps the QFF_NO_LIMITS value instead of being limited to zero bytes.
  QffSectionLimits limits = QFF_NO_LIMITS;
  for (uint32_t store = 0; store < PADVANE_MAX_STORES; ++store) {
    const uint32_t capacity = PADVANE_StoreCapacity(productId, store);
    if (capacity != 0) limits.maxSize[store] = capacity;
  }
  return limits;
}

// Every store the product programs has its section in the image.
bool imageHasEveryStore(const QffHeader& header) {
  for (uint32_t store = 0; store < PADVANE_MAX_STORES; ++store) {
    // Section numbers are store numbers. With stores 0 and 1 programmed and numSections 1, store 1
    // fails because 1 >= 1. An unknown product has capacity 0 everywhere and passes here;
    // PADVANE_SelectProduct is what turns it down.
    if (PADVANE_StoreCapacity(header.productId, store) != 0 && store >= header.numSections) return false;
  }
  return true;
}

void logImageInformation(const QffHeader& header) {
  capp << "QFF Information" << std::endl;
  capp << "  Format ID:    " << header.formatId << std::endl;
  capp << "  Magic Num:    " << header.magic << std::endl;
  capp << "  Product ID:   " << header.productId << std::endl;
  capp << "  Num Sections: " << header.numSections << std::endl;
}

// The keypad display text of every attempt, to the keypads' display address.
void showPleaseWait() {
  static const QuilAddress kAllKeypadDisplays = {127, 0, 125};
  QUILDISPLAY_SendTextTo("Please wait...", 0, 0, &kAllKeypadDisplays);
}

}  // namespace

PadvaneOptions& padvaneOptions() {
  static PadvaneOptions options;
  return options;
}

void reportFailure(std::ostream& out, int code, const std::string& text) {
  out << std::endl;
  out << "ERROR " << code << " - " << text << std::endl;
  out << "=====  Keypad Update FAILED  =====" << std::endl;
}

void printUsage(std::ostream& out) {
  // A fresh record, so the help text shows the built-in defaults even when earlier options such as
  // --prodId have already changed the shared one.
  const PadvaneOptions defaults;
  out << "Usage: updater [OPTIONS]\n"
      << "\n"
      << "OPTIONS\n"
      << "   --devId    device id (default " << defaults.devId << ")\n"
      << "   --prodId   product Id  (default " << defaults.prodId << ")\n"
      << "   --file     image file (default " << defaults.file << ")\n"
      << "   --routerIp IP addresse (default " << defaults.routerIp << ")\n"
      << "   --aAssign\n"
      << "   --jsonOut\n"
      << "   --debugStream name[,name...]=output  redirect debug streams\n"
      << "   --errCode  exit at once with this status\n"
      << "\n"
      << "   --help     Display this help text and exit" << std::endl;
}

const option* padvaneOptionTable() {
  // The flag pointers are null, so getopt_long returns the kOpt value of the matching row. The
  // all-zero row ends the table and must stay last.
  static const option kOptions[] = {{"devId", required_argument, nullptr, kOptDevId},
                                    {"file", required_argument, nullptr, kOptFile},
                                    {"errCode", required_argument, nullptr, kOptErrCode},
                                    {"routerIp", required_argument, nullptr, kOptRouterIp},
                                    {"prodId", required_argument, nullptr, kOptProdId},
                                    {"aAssign", no_argument, nullptr, kOptAssign},
                                    {"jsonOut", no_argument, nullptr, kOptJson},
                                    {"debugStream", required_argument, nullptr, kOptDebugStream},
                                    {"help", no_argument, nullptr, kOptHelp},
                                    {nullptr, 0, nullptr, 0}};
  return kOptions;
}

void fatal(int code, const std::string& text) {
  // The caller sees why the update stopped even with every debug stream off.
  reportFailure(std::cerr, code, text);
  exitForced(code, text);
}

// Reports to the debug stream only and does not return; fatal adds the copy on standard error.
void exitForced(int code, const std::string& text) {
  reportFailure(capp, code, text);
  std::exit(code);
}

void parseOptions(int argc, char* argv[]) {
  PadvaneOptions& options = padvaneOptions();
  // getopt_long keeps its position in a global, so a repeated call would otherwise begin where the
  // last one stopped. The option record is not reset: values from an earlier call stay unless
  // given again.
  optind = 1;
  int option;
  while ((option = getopt_long(argc, argv, "", padvaneOptionTable(), nullptr)) != -1) {
    switch (option) {
      case kOptDevId: options.devId = optarg; break;
      case kOptFile: options.file = optarg; break;
      case kOptErrCode:
        // Takes effect as soon as the scan reaches it, so options further right are not looked at.
        // The call ends the process, hence no break.
        exitForced(static_cast<int>(optionNumber("errCode", optarg, kForcedExitRange)),
                   std::string("forced exit with --errCode ") + optarg);
      case kOptRouterIp: options.routerIp = optarg; break;
      case kOptProdId:
        options.prodId = static_cast<uint32_t>(optionNumber("prodId", optarg, kProductIdRange));
        break;
      case kOptAssign: options.addressAssign = true; break;
      case kOptJson: options.jsonOut = true; break;
      case kOptDebugStream: ApplyDebugStreamOption(optarg, kDebugStreamForm); break;
      case kOptHelp:
        printUsage(std::cout);
        std::exit(PADVANE_EXIT_PASSED);
      default:
        // The parser has named the option; a one-shot run with an option
        // it does not know would update with settings nobody asked for.
        printUsage(std::cerr);
        std::exit(PADVANE_EXIT_FAILED);
    }
  }
  capp << "   devId   = " << options.devId << std::endl;
  if (options.addressAssign) {
    capp << "   address assignment" << std::endl;
  } else {
    capp << "   file    = " << options.file << std::endl;
  }
  capp << std::endl;
}

// Parses devId anew on each call, giving the status report and the job the same address. Keypad
// byte 250 becomes 255, the value the job uses for any keypad; other values pass unchanged.
QuilAddress destinationAddress() {
  const std::string& text = padvaneOptions().devId;
  QuilAddress address;
  // A wrong address would update some other keypad.
  if (!QUILADDR_Parse(&address, text.c_str())) fatal(PADVANE_EXIT_FAILED, "Invalid device id " + text);
  if (address.keypad == kKeypadByteAny) address.keypad = PADVANE_KEYPAD_ANY;
  return address;
}

// Sends a one-byte zero to eight paths that differ only in their fourth element; input 2 gives 6,
// 3, 4, 2, 2. It needs the bound link, so initUpdater calls it last.
void sendStartupSets() {
  constexpr uint8_t kInputs = 8;
  const QuilAddress controller = PADVANE_ControllerAddress(0);
  const uint8_t off = 0;
  for (uint8_t input = 0; input < kInputs; ++input) {
    const PATH sensing = {5, {6, 3, 4, input, 2}};
    PADVANE_SendSet(controller, sensing, &off, 1);
  }
}

void initUpdater() {
  const PadvaneOptions& options = padvaneOptions();
  TIMER_CreateThread();
  // Parsed before the link is created, so a bad device id ends the run with nothing sent on the
  // bus.
  const QuilAddress destination = destinationAddress();
  STATUS_Init(options.jsonOut, destination.controller, destination.zone, destination.keypad,
              static_cast<int>(options.prodId), kPadvaneErrorTexts);
  PADVANE_Init();
  socketManager().AddConnection(new TimerPipe);
  QuilIoRawSocket* link = QuilIoRawSocket_Create(options.routerIp.c_str());
  socketManager().AddConnection(link);
  QuilIoRawSocket_Bind(link, PADVANE_PORT);
  sendStartupSets();
}

int runAddressAssignment() {
  initUpdater();
  QUILSET_SetSentHook(nullptr);
  const QuilAddress address = destinationAddress();
  capp << std::endl;
  // The address bytes count from zero and are shown from one: controller byte 0 prints as 1.
  capp << "   Address Assignment:  Controller " << address.controller + 1 << ", Keypad "
       << address.zone + 1 << std::endl;
  PADVANE_SendAssignAddress(&address);
  return PADVANE_EXIT_PASSED;
}

const std::vector<uint8_t>& loadImage(const std::string& path) {
  // Lives until the process ends: the job sends from it.
  static std::vector<uint8_t> image;
  // Not blocking: a named pipe without a writer would hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fatal(PADVANE_EXIT_FAILED, "Unable to open " + path);
  struct stat info;
  // Checks the open descriptor, not the path, so the file examined is the one read even if the
  // name is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    fatal(PADVANE_EXIT_FAILED, "Unable to open " + path + ": not a regular file");
  }
  // The size is checked before the buffer is allocated, so a huge file cannot claim memory first.
  const uint64_t largest = PADVANE_LargestImageSize();
  if (static_cast<uint64_t>(info.st_size) > largest) {
    close(fd);
    fatal(PADVANE_EXIT_FAILED, "Unable to open " + path + ": " + std::to_string(info.st_size) +
                                   " bytes, larger than any keypad image (" + std::to_string(largest) +
                                   " bytes)");
  }
  // One buffer of the file's size, filled by one pass over the file.
  image.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  // A read may return less than asked, so the loop continues at the offset reached. An interrupted
  // read is repeated; end of file or another error leaves done short and is fatal below. Bytes
  // appended after fstat are ignored, and an empty file skips the loop and returns an empty
  // buffer.
  while (done < image.size()) {
    const ssize_t got = read(fd, image.data() + done, image.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  if (done != image.size()) fatal(PADVANE_EXIT_FAILED, "Unable to read " + path);
  return image;
}

int runUpdate(const sigset_t& signals) {
  const PadvaneOptions& options = padvaneOptions();
  initUpdater();
  const std::vector<uint8_t>& image = loadImage(options.file);
  crc32cInitTable();
  QffHeader header{};
  // The caller must see the failure: a refused image ends with status 1.
  if (parseQffImage(header, image.data(), image.size(), options.prodId, storeLimits(options.prodId)) !=
          QFF_IMAGE_GOOD ||
      !imageHasEveryStore(header)) {
    capp << "File format not supported or CRC verification failed." << std::endl;
    reportFailure(std::cerr, PADVANE_ERR_CRC, "File format not supported or CRC verification failed.");
    STATUS_Event(STATUS_ERROR, PADVANE_ERR_CRC);
    return PADVANE_EXIT_FAILED;
  }
  logImageInformation(header);
  // Gives the job a pointer into the static buffer, so loadImage must not run again while the job
  // is active: resizing could move the bytes.
  if (PADVANE_SelectProduct(destinationAddress(), header, image.data()) != 1) {
    capp << "File does not match product type." << std::endl;
    reportFailure(std::cerr, PADVANE_ERR_PRODUCT, "File does not match product type.");
    STATUS_Event(STATUS_ERROR, PADVANE_ERR_PRODUCT);
    return PADVANE_EXIT_FAILED;
  }
  PADVANE_StartHSM();
  sigset_t waitMask;
  // From here the signals are held off except during the socket wait, which uses waitMask. The
  // loop below does not return, so this local outlasts every wait.
  blockSignalsOutsideWaits(signals, &waitMask);
  socketManager().SetWaitSignalMask(&waitMask);
  for (;;) runLoopPass();
}

void runLoopPass() {
  socketManager().Wait(kLoopWaitMs);
  socketManager().Dispatch();
  // The poll reads the link and runs the due timers.
  QUILPORT_PollAll();
  // Runs before the job's dispatch, so a result the job posts in this pass reaches the updater
  // machine in the next one.
  theStateMachineMgr().processEvents();
  PADVANE_Dispatch();
  // Frames held back while a send waited.
  QUILPORT_DispatchHeld();
}

// ---- updater state machine ------------------------------------------------------

PadvaneHSM::PadvaneHSM()
    : StateMachine(kName, &PadvaneHSM::topHandler, 0),
      update("update", &top, &PadvaneHSM::updateHandler),
      verify("verify", &top, &PadvaneHSM::verifyHandler),
      passed("passed", &top, &PadvaneHSM::passedHandler),
      failed("failed", &top, &PadvaneHSM::failedHandler) {
  theStateMachineMgr().add(name(), this);
  start();
}

PadvaneHSM::~PadvaneHSM() {}

const Msg* PadvaneHSM::topHandler(const Msg* msg) {
  if (msg->event == UpdaterRequest) STATE_TRANSITION(&update);
  return nullptr;
}

const Msg* PadvaneHSM::updateHandler(const Msg* msg) {
  if (msg->event == Msg::START) {
    showPleaseWait();
    PADVANE_StartUpdate();
  } else if (msg->event == UpdaterLoaded) {
    // The retry allowance is tested before the failure flag. A failure with allowance 1 therefore
    // goes to verify, not to failed; with allowance 0, flag 1 leads to failed and flag 0 to
    // passed.
    if (msg->d2 != 0) {
      STATE_TRANSITION(&verify);
    } else if (msg->d1 != 0) {
      STATE_TRANSITION(&failed);
    } else {
      STATE_TRANSITION(&passed);
    }
  }
  return nullptr;
}

const Msg* PadvaneHSM::verifyHandler(const Msg* msg) {
  if (msg->event == Msg::START) {
    PADVANE_StartVerify();
  } else if (msg->event == UpdaterLoaded) {
    // Unlike in update, the allowance in d2 is ignored here: the failure flag alone decides.
    // Another attempt comes only through UpdaterRestart.
    if (msg->d1 != 0) {
      STATE_TRANSITION(&failed);
    } else {
      STATE_TRANSITION(&passed);
    }
  } else if (msg->event == UpdaterRestart) {
    // Must precede the transition, because entering update starts the job and its events belong to
    // the new attempt.
    STATUS_NewAttempt();
    STATE_TRANSITION(&update);
  }
  return nullptr;
}

const Msg* PadvaneHSM::passedHandler(const Msg* msg) {
  if (msg->event == Msg::START) std::exit(PADVANE_EXIT_PASSED);
  return nullptr;
}

const Msg* PadvaneHSM::failedHandler(const Msg* msg) {
  if (msg->event == Msg::START) {
    // The message carries only a failure flag, so the code comes from the status record, which
    // must hold the error by the time this state is entered.
    const int error = STATUS_Get().error;
    reportFailure(std::cerr, error, PADVANE_ErrorText(error));
    std::exit(PADVANE_EXIT_FAILED);
  }
  return nullptr;
}

void PADVANE_StartHSM() {
  // A second call changes nothing, so there is one machine and one UpdaterRequest. That request is
  // handled in the first loop pass and moves the machine from top to update.
  if (gMachine != nullptr) return;
  gMachine = new PadvaneHSM;
  gMachine->post(Msg(UpdaterRequest, 0, 0));
}

PadvaneHSM* PADVANE_Machine() { return gMachine; }

// In these messages d1 is the failure flag and d2 the retry allowance, the order updateHandler and
// verifyHandler rely on.
void PADVANE_PostLoaded(int retryAllowance) { postToMachine(Msg(UpdaterLoaded, 0, retryAllowance)); }
void PADVANE_PostFailed(int retryAllowance) { postToMachine(Msg(UpdaterLoaded, 1, retryAllowance)); }
void PADVANE_PostRestart() { postToMachine(Msg(UpdaterRestart, 0, 0)); }
