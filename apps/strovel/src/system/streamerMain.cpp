// strovel, the streamer's main program: reads its options into the start-up
// record, restores the variable tree, sets up the bus engine, the timers and
// the two servers, starts the system state machine and then serves
// everything from one select loop.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BcModule.h"
#include "FatalReport.h"
#include "InheritedState.h"
#include "MainLoop.h"
#include "MainMenu.h"
#include "MenuSystemServices.h"
#include "NVTreeFfs.h"
#include "PowerSignals.h"
#include "QIOHooks.h"
#include "QVSocketServer.h"
#include "QVTree.h"
#include "QuilEngine.h"
#include "QuilEvents.h"
#include "QuilPort.h"
#include "QuilSetup.h"
#include "QuilSocket.h"
#include "SocketManager.h"
#include "StartupFailure.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StreamerTree.h"
#include "Strovel.h"
#include "StrovelOptions.h"
#include "StrovelServices.h"
#include "StrovelStreams.h"
#include "StrovelUiServices.h"
#include "SysProxy.h"
#include "SystemMachineAddress.h"
#include "TimeScale.h"
#include "TimeVal.h"
#include "Timer.h"
#include "TimerPipe.h"
#include "UI.h"

REPORT_MODULE("apps/strovel/src/streamerMain.cpp");

namespace {

// The path of the hardware source-number switch.
const QVPath kSourceNumberPath("6.6.6.0");
const QVPath kNvWritePath("11.2");
// The highest level a tree path can have.
constexpr int kLastTopLevel = 250;

CSocketManager* socketManager = nullptr;
// Set by the QIO X command; the loop ends after the pass that carried it.
bool quitRequested = false;
// A one-shot mode's end (the update runs' reportError, the set-up states'
// end) or the module watchdog's: main returns the status once this loop
// pass is over and everything is torn down in order. Exiting at once would
// end the Strovel under its own running task. The first end named is the
// one that counts.
int exitStatus = 0;
void endProcess(int status) {
  if (!quitRequested) exitStatus = status;
  quitRequested = true;
}
// The keypads' UIs, made on their first events; the program owns them.
std::vector<StateMachine*> keypadUis;

// The Streamer of this program, made by main before the system machine
// starts, which joins it. The system machine subscribes to it: it is told
// StreamerReady once the start-up tasks are done. The source number names
// the keypads' list requests as this source's.
std::unique_ptr<Strovel> createStrovel(const StrovelOptions& options, int srcNumber) {
  Strovel::Links links;
  links.manager = socketManager;
  links.hwId = options.hwId;
  auto strovel = std::make_unique<Strovel>(options.config, links);
  strovel->setSourceNumber(srcNumber);
  strovel->subscribe(SystemMachineAddress::registryName());
  StreamerTaskServices taskServices = STREAMER_TaskServices();
  taskServices.reportError = endProcess;
  STREAMER_InstallTaskServices(taskServices);
  return strovel;
}

// The system machine's tasks run on its own session, with request id 0.
void queueStrovelTask(StrovelSysProxy& proxy, StreamerTaskType type, int d1, int d2) {
  Streamer* streamer = STREAMER_Find();
  if (streamer == nullptr) {
    cstreamer << "no Streamer yet: task " << static_cast<int>(type) << " dropped" << std::endl;
    return;
  }
  streamer->queueTask(type, proxy.session(), 0, d1, d2);
}

bool strovelIsWireless() {
  auto* strovel = dynamic_cast<Strovel*>(STREAMER_Find());
  return strovel != nullptr && strovel->isWirelessMode();
}

// The system machine's createUi service; the machine logs the creation line
// and gives its own source number.
StateMachine* createKeypadUi(StrovelSysProxy& proxy, const std::string&, const QuilAddress& address,
                             int port) {
  StateMachine* ui = UI_Create(address, proxy.srcNumber(), port);
  if (ui != nullptr && std::find(keypadUis.begin(), keypadUis.end(), ui) == keypadUis.end())
    keypadUis.push_back(ui);
  return ui;
}

// The keypad UIs, the display sender and the system machine's source screen
// reach the Streamer, the module link and the system machine through one
// adapter that lives with the process.
void installKeypadUi(CSysProxy& proxy) {
  auto* adapter = new StrovelUiServices(proxy);
  UI_InstallServices(adapter);
  SysProxyServices services = SYSPROXY_Services();
  services.createUi = createKeypadUi;
  services.streamerView = adapter;
  SYSPROXY_InstallServices(services);
}

// The service screens ask the system machine whether a service restore is
// under way, and have it restore a provider's last stream.
bool serviceRestorePending() {
  const CSysProxy* proxy = theSysProxy();
  return proxy != nullptr && proxy->isServiceRestorePending();
}

void restoreService(int providerMode, StreamSession& session) {
  CSysProxy* proxy = theSysProxy();
  if (proxy == nullptr || STREAMER_Find() == nullptr) {
    cstreamer << "no Streamer yet: restoreService(" << providerMode << ") dropped" << std::endl;
    return;
  }
  proxy->restoreService(providerMode, session);
}

void installMenuSystemServices() {
  MENU_InstallSystemServices({serviceRestorePending, restoreService});
}

// Tests run the pauses between the module's settings writes faster:
// STROVEL_TIME_SCALE (from 0 up to 1) scales them. The device never sets it.
void applyTestTimeScale() {
  const double scale = TIMESCALE_Read("STROVEL_TIME_SCALE");
  if (scale >= 1.0) return;
  BcModule::setCneWritePause(
      TimeVal(0, static_cast<int32_t>(std::lround(scale * TimeVal::kMicrosPerSecond))));
}

void printStartBanner() {
  std::cout << std::string(60, '*') << "\n"
            << "strovel started with args..." << std::endl;
}

void printModeBanner(int mode) {
  std::cout << "\n";
  if (mode == StartupNormal) {
    const std::string rule(46, '*');
    std::cout << "\n"
              << rule << "\n"
              << "***    Halvaine N6 Streamer Application    ***\n"
              << rule << "\n\n";
  }
  std::cout.flush();
}

// False when the first factory step could not reset the NV tree file (said).
bool restoreTree(const StrovelOptions& options) {
  auto* store = new NVTreeFfs(kNvWritePath, options.nvfile);
  theQVTree.init(store);
  const StartupConfig& c = options.config;
  std::string failure;
  if (c.mode == StartupFactoryInit && c.step == 1) {
    // The first factory step starts from nothing: what was restored serves
    // this run only, and nothing is written back. A reset that leaves the
    // old values to the next start is no reset: the module is left as it
    // is too, and the scripts see the failure.
    theQVTree.disableNV();
    if (store->resetToFactoryValues(failure)) return true;
    reportStartupFailure("the NV tree file " + options.nvfile + " was not reset: " + failure);
    return false;
  }
  // strovel runs on without saving rather than not at all; the line says
  // at once why no setting will survive a restart.
  if (!store->canWrite(failure))
    reportStartupFailure("the NV tree file " + options.nvfile + " cannot be written: " + failure);
  return true;
}

int sourceNumber(const StrovelOptions& options) {
  if (options.srcNumber != StrovelOptions::kSourceFromTree) return options.srcNumber;
  int value = 0;
  const bool found =
      theQVTree.exists(kSourceNumberPath) && theQVTree.get(kSourceNumberPath, value) == QV_OK;
  ASSERT_MSG(found, "Streamer::init: no source number");
  return value;
}

void initQuilStack(int srcNumber) {
  STROVEL_InitQuilEngine(static_cast<uint8_t>(srcNumber));
  QUILADDR_SetFilterHook(isAddressedToThisSource);
  QUILADDR_SetEventFilterHook(quilRxAddressFilter);
  QUILEVENT_SetHook(quilEventCallback);
  STROVEL_InitBusIo();
}

// Tests run the state machines' waits faster: STROVEL_MACHINE_TIME_SCALE
// multiplies every state-machine timer (0.02 runs the module watchdog's 300 s
// poll and 180 s answer window in under ten seconds). The base tick cannot
// run faster than the software timers' 10 ms. The device never sets it.
uint16_t stateMachineTickPeriod() {
  const double scale = TIMESCALE_Read("STROVEL_MACHINE_TIME_SCALE");
  const double period = std::round(HSMBaseTime * scale);
  return static_cast<uint16_t>(std::clamp(period, 1.0, static_cast<double>(UINT16_MAX)));
}

void initTimers() {
  TIMER_CreateThread();
  socketManager->AddConnection(new TimerPipe);
  const uint16_t period = stateMachineTickPeriod();
  if (period != HSMBaseTime)
    capp << "streamerMain: state machine timers run at " << period << "/" << HSMBaseTime
         << " of their time" << std::endl;
  StateMachineTimer::start(period);
}

void requestQuit() { quitRequested = true; }

void initSocketServers(const StrovelOptions& options) {
  socketManager->AddConnection(new QuilSocketServer(static_cast<int>(options.quilPort)));
  socketManager->AddConnection(new QVSocketServer(static_cast<int>(options.bqioPort)));
  QIO_InstallHooks({SYSPROXY_LocalEvent, requestQuit});
}

void buildPoweredDownMask(sigset_t* mask) {
  sigfillset(mask);
  sigdelset(mask, SIGRTMIN);
  sigdelset(mask, SIGRTMIN + 1);
  sigdelset(mask, SIGINT);
  sigdelset(mask, SIGTERM);
}

// After every pass: acts on the power signals counted since the last one
// and, while powered down, waits for them alone: everything but the power
// signals and the stop signals stays blocked, so nothing is served until
// power returns.
void mainLoop(PowerFollower& power, const sigset_t& poweredDownMask) {
  StateMachineMgr& registry = theStateMachineMgr();
  unsigned waitMs = kLoopIdleWaitMs;
  while (!quitRequested) {
    waitMs = STROVEL_LoopPass(*socketManager, registry, waitMs);
    power.followUntilPowered(poweredDownMask);
  }
}

// Every variable of the tree, branch by branch from the top.
void removeTree() {
  for (int level = 0; level <= kLastTopLevel; ++level) {
    const QVPath branch(std::to_string(level));
    if (theQVTree.exists(branch)) theQVTree.remove(branch);
  }
}

// The program's end after X, in a fixed order: the sockets first (the
// servers' connections and the module link's are the socket manager's), then
// the machines (the keypad UIs, the Streamer with its task processor, then
// the system machine with what it owns), then the tree they published in.
// The static destructors then meet only empty containers. A one-shot mode
// ends the process (exit) from inside one of its tasks, so nothing but this
// ends the Streamer.
void tearDown(CSysProxy* proxy, std::unique_ptr<Strovel>& strovel) {
  delete socketManager;
  socketManager = nullptr;
  StateMachineMgr& registry = theStateMachineMgr();
  for (StateMachine* ui : keypadUis) {
    registry.remove(ui);
    delete ui;
  }
  keypadUis.clear();
  strovel.reset();
  registry.remove(proxy);
  SYSPROXY_SetInstance(nullptr);
  delete proxy;
  removeTree();
}

}  // namespace

int main(int argc, char* argv[]) {
  InheritedState::claim();
  setProgramName(argv[0]);
  STROVEL_RegisterDebugStreams();
  printStartBanner();

  sigset_t powerSignals;
  if (!buildPowerSignalSet(&powerSignals)) {
    perror("Failed to initialize the signal mask");
    return 1;
  }
  sigset_t poweredDownMask;
  buildPoweredDownMask(&poweredDownMask);
  // Until the loop's first wait, a power signal waits: its handler comes
  // with the Strovel's follower. The wait mask lets the power signals in
  // during the socket manager's waits.
  sigset_t waitMask;
  blockSignalsOutsideWaits(powerSignals, &waitMask);
  // A peer that has gone must not end the program when it is written to.
  signal(SIGPIPE, SIG_IGN);

  StrovelOptions options;
  STROVEL_ParseOptions(argc, argv, options, std::cout, std::cerr);
  STROVEL_SetMenuLockEnabled(!options.noLock);
  printModeBanner(options.config.mode);
  applyTestTimeScale();

  socketManager = new CSocketManager;
  socketManager->SetWaitSignalMask(&waitMask);
  STROVEL_InstallHooks();
  if (!restoreTree(options)) {
    delete socketManager;
    return kExitNvFileNotReset;
  }
  STROVEL_InstallTreeServices();
  STREAMER_BuildTree(options.hwId, *socketManager);
  MainMenu::instance().init();
  const int srcNumber = sourceNumber(options);

  initQuilStack(srcNumber);
  initTimers();
  initSocketServers(options);
  static StreamerEventGroup streamerEvents;  // named for as long as the process runs
  STREAMER_RegisterEventGroup(&streamerEvents);

  SysProxyServices services = SYSPROXY_Services();
  services.queueTask = queueStrovelTask;
  services.isWirelessModule = strovelIsWireless;
  SYSPROXY_InstallServices(services);
  SetupServices setup = SYSPROXY_SetupServices();
  setup.end = endProcess;
  SYSPROXY_InstallSetupServices(setup);
  CSysProxy* proxy = new CSysProxy(srcNumber, options.hwId, options.config);
  SYSPROXY_SetInstance(proxy);
  installKeypadUi(*proxy);
  installMenuSystemServices();
  std::unique_ptr<Strovel> strovel = createStrovel(options, srcNumber);
  proxy->init();
  // The Strovel takes the board's power; its follower's count installs the
  // power signals' handler. The signals stay blocked while a pass works and
  // come in only while it waits for input (the socket manager's wait mask),
  // so a signal waits at most for the pass under way; the count keeps each.
  PowerFollower power(*strovel);

  mainLoop(power, poweredDownMask);
  tearDown(proxy, strovel);
  return exitStatus;
}
