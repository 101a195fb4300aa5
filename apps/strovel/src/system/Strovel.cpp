/*
 * Builds the running Streamer around its module link and task processor, and turns power and link
 * changes into work for them. Construction wires the event handlers, installs the service
 * functions through which the processor and module task call back into the Streamer, and then
 * queues the start-up tasks chosen by the record's mode from constant row tables. Later, losing
 * the module abandons tasks and its known path, and its return restarts the processor's work; both
 * report the reach to the system machine. The services are process-wide, so the destructor takes
 * them back before the members go.
 */
#include "Strovel.h"

#include "BcQVRemote.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "ProductIdentity.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StrovelCodes.h"
#include "StrovelStreams.h"
#include "StrovelSysProxy.h"
#include "SystemMachineAddress.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/Strovel.cpp");

namespace {

// The shortest software timer: it runs on the next timer pass.
constexpr uint16_t kNextTimerPass = 1;
// What the device-id variable's waiting readers hear when no id comes.
constexpr int kNoDeviceId = -1;

using Type = StreamerTaskType;
using Row = StartupTaskRow;

// Module version kinds, in the order the lists ask for them.
constexpr int kVersionBootLoader = 0;
constexpr int kVersionCne = 1;
constexpr int kVersionImage = 2;
constexpr int kVersionVendor = 3;

// Items of the network task.
constexpr int kNetDhcp = 2;
constexpr int kNetIp = 3;
constexpr int kNetMask = 4;
constexpr int kNetGateway = 5;
constexpr int kNetDns1 = 6;
constexpr int kNetDns2 = 7;

// The rows run from top to bottom. Playback is stopped first, WaitForNetConnect stands ahead of
// the account, Spotify and network rows, and StreamerInitDone must stay last because it marks the
// end of the start-up. A new row belongs before it.
const Row kNormalRows[] = {
    {Type::SendControl, kControlStop, 0, Row::Always},
    {Type::ModuleVersion, kVersionBootLoader, 0, Row::Always},
    {Type::ModuleVersion, kVersionImage, 0, Row::Always},
    {Type::ModuleVersion, kVersionCne, 0, Row::Always},
    {Type::ModuleVersion, kVersionVendor, 0, Row::Always},
    {Type::GetWiFiCfg, kWiFiNetworkMode, 0, Row::WithWiFi},
    {Type::GetWiFiCfg, kWiFiSsid, 0, Row::WithWiFi},
    {Type::GetWiFiCfg, kWiFiConnection, 0, Row::WithWiFi},
    {Type::WaitForNetConnect, 0, 0, Row::Always},
    {Type::AccountStatus, BC_SERVICE_PANDORA, 0, Row::Always},
    {Type::AccountStatus, BC_SERVICE_SIRIUSXM, 0, Row::Always},
    {Type::LinesPerPage, kModulePageLines, 0, Row::Always},
    {Type::GoHome, 0, 0, Row::Always},
    {Type::GoToPlayView, 0, 0, Row::Always},
    {Type::InitAirplay, 0, 0, Row::WithCoprocessor},
    {Type::StartSpotify, 0, 0, Row::Always},
    {Type::GetNetworkCfg, kNetDhcp, 0, Row::Always},
    {Type::GetNetworkCfg, kNetIp, 0, Row::Always},
    {Type::GetNetworkCfg, kNetMask, 0, Row::Always},
    {Type::GetNetworkCfg, kNetGateway, 0, Row::Always},
    {Type::GetNetworkCfg, kNetDns1, 0, Row::Always},
    {Type::GetNetworkCfg, kNetDns2, 0, Row::Always},
    {Type::DeviceName, 0, 0, Row::Always},
    {Type::DevAttachStatus, 0, 0, Row::Always},
    {Type::CurrentStreaminfo, 0, 0, Row::Always},
    {Type::SendControl, kControlMuteOff, 0, Row::Always},
    {Type::StreamerInitDone, 0, 0, Row::Always},
};

// The d1 written here is a placeholder (-1); fieldValue puts the record's mode in its place when
// the list is queued.
const Row kPostUpdateRows[] = {
    {Type::Update, Row::kRecordMode, 0, Row::Always},
};

// The four version requests come before the update task, which receives both the mode and the step
// of the record.
const Row kPreUpdateRows[] = {
    {Type::ModuleVersion, kVersionBootLoader, 0, Row::Always},
    {Type::ModuleVersion, kVersionImage, 0, Row::Always},
    {Type::ModuleVersion, kVersionCne, 0, Row::Always},
    {Type::ModuleVersion, kVersionVendor, 0, Row::Always},
    {Type::Update, Row::kRecordMode, Row::kRecordStep, Row::Always},
};

// The row count is deduced from the array, so adding or removing a row needs no second edit. The
// list keeps only a pointer, so the rows must outlive it, as the constant tables above do.
template <size_t N>
StartupTaskList listOf(int mode, const Row (&rows)[N]) {
  return {mode, rows, N};
}

// Swaps the two placeholders for fields of the record and passes other numbers through: with
// config.step at 3, -2 becomes 3 while 5 stays 5. A row therefore cannot ask for a literal -1 or
// -2.
int fieldValue(int value, const StartupConfig& config) {
  if (value == Row::kRecordMode) return config.mode;
  if (value == Row::kRecordStep) return config.step;
  return value;
}

// Decided while the list is being built, so a row that does not apply never becomes a task.
bool applies(Row::Condition condition, const StartupConfig& config) {
  switch (condition) {
    case Row::WithWiFi: return hasWiFi() != 0;
    case Row::WithCoprocessor: return config.acpInstalled;
    case Row::Always: break;
  }
  // Always ends here, and so would a condition added to the enum without a case of its own: its
  // rows would be queued unconditionally.
  return true;
}

// ---- The services the processor and the module task reach ----

int serviceProviderMode() { return theStreamer().providerMode(); }
void serviceSetProviderMode(int mode) { theStreamer().setProviderMode(mode); }
void serviceSetUnderlyingProviderMode(int mode) { theStreamer().setUnderlyingProviderMode(mode); }
void serviceSetPlayState(int state) { theStreamer().setPlayState(state); }
void serviceCurPlayId(const std::string& playId) { theStreamer().curPlayId(playId); }
bool serviceIsInPandoraOptions(StreamSession& session) {
  return theStreamer().isInPandoraOptions(session);
}
MenuExtension* serviceStreamerAsRequester() { return &theStreamer(); }
StreamSession* serviceOwnSession() { return &theStreamer().session(); }
void serviceReportError(int status) { StrovelSysProxy::terminate(status); }
// Returns false and leaves url and playId untouched when the Pandora record is not valid, so a
// caller must check the result before using them.
bool servicePandoraRestore(std::string& url, std::string& playId) {
  StreamerRestoreObject record;
  theStreamer().getServiceRestore(record, ProviderMode_Pandora);
  if (!theStreamer().isRestoreValid(record)) return false;
  url = record.url;
  playId = record.playId;
  return true;
}

// Runs inside the constructor's initializer list, so the missing manager is reported before the
// pointer is dereferenced to build the module link.
CSocketManager& managerOf(const Strovel::Links& links) {
  ASSERT_MSG(links.manager != nullptr, "Strovel: no socket manager for the module link");
  return *links.manager;
}

// The menu belongs to the Streamer and is reused: a later call renames the same object, and the
// caller must not delete the pointer.
MenuExtension* servicePandoraOptionsMenu(const std::string& stationName) {
  MXPandoraOptionsMenu& menu = theStreamer().pandoraOptionsMenu();
  menu.setStationName(stationName);
  return &menu;
}
void serviceClearServiceRestore(int providerMode) {
  theStreamer().clearServiceRestore(providerMode);
}

void serviceSetPandoraAvailable(bool available) { theStreamer().setPandoraAvailable(available); }
void serviceClearBreadCrumbs() { theStreamer().clearBreadCrumbs(); }

StreamSession* serviceNowPlayingSession() { return &theStreamer().getNowPlayingSession(); }
void serviceUpdateNowPlaying(StreamSession& session) { theStreamer().nowPlayingSession(session); }

}  // namespace

// ---- StrovelTaskProc ----

StrovelTaskProc::StrovelTaskProc(Strovel& streamer, std::vector<std::string>* subscribers)
    : streamer_(&streamer), moduleTask_(subscribers, &streamer.bcModule(), this) {
  // The program's module pointer is set before the machine starts, so that code reached from
  // start() already finds the link.
  STREAMER_SetBcModule(&streamer.bcModule());
  start();
}

StrovelTaskProc::~StrovelTaskProc() {
  // Cleared only while it still points at this link; a pointer that another processor has set in
  // the meantime is left alone.
  if (theBcModule() == &streamer_->bcModule()) STREAMER_SetBcModule(nullptr);
}

BcModule* StrovelTaskProc::bcModule() { return &streamer_->bcModule(); }

// ---- Strovel ----

Strovel::Strovel(const StartupConfig& config, const Links& links, QVTree& tree, MainMenu& mainMenu)
    : Streamer(kName, tree, mainMenu),
      bcModule_(managerOf(links), config.spiIp, config.spiPort, links.relayPort),
      config_(config),
      taskProc_(*this, subscriberList()),
      deviceIdUnavailable_([this] {
        // The this-> is needed: the constructor's parameter tree hides the method of that name,
        // and the lambda does not capture the parameter. The variable is looked up when the timer
        // fires, not here.
        this->tree().getQV(QVPath(bcqv::kAcpDeviceIdPath)).notifyTimeout(kNoDeviceId);
      }) {
  // By now the members exist in their declared order. The link must stay declared before the
  // processor, whose constructor takes the link's address and whose destructor still compares it.
  taskProc_.bcModuleTask().setModuleIndex(links.hwId);
  bcModule_.setEventHandler(&taskProc_);
  bcModule_.setEvents(this);
  installServices();
  // Comes last, so the handlers and services are in place before the first task is queued.
  queueStartupTasks();
}

// The body runs before the members are destroyed, and the processor is destroyed before the link.
// Clearing both handlers here keeps the link from calling into a processor or a Strovel that is
// already gone.
Strovel::~Strovel() {
  STREAMER_ResetTaskServices();
  STREAMER_ResetModuleTaskServices();
  STREAMER_ResetModuleTaskPlayServices();
  STREAMER_ResetModuleTaskStationServices();
  bcModule_.setEventHandler(nullptr);
  bcModule_.setEvents(nullptr);
}

// Each power signal is logged as it is taken, whether it changes anything.
void Strovel::powerDown() {
  powerSignalRepeated(SIGRTMIN + 1);
  csignal << "streamerMain: POWERED_DOWN " << std::endl;
  bcModule_.unreachable(BcModuleReason::Power);
}

// The system machine takes ResumePlayback on its next dispatch, with the
// module reachable again.
void Strovel::powerUp() {
  powerSignalRepeated(SIGRTMIN);
  postMsg(SystemMachineAddress::registryName(), Msg(StreamerEvent::ResumePlayback, 0, 0));
  bcModule_.reachable(BcModuleReason::Power);
  csignal << "streamerMain: POWERED_UP " << std::endl;
}

void Strovel::powerSignalRepeated(int signalNumber) {
  csignal << "streamerMain: Received Signal " << signalNumber << std::endl;
}

// The same three steps serve a lost link and lost power, so the reason is not looked at.
void Strovel::moduleUnreachable(BcModuleReason) {
  taskProc_.abandonTasks();
  forgetModulePath();
  tellSystemTheModulesReach();
}

// Whichever way it comes back, the module is asked for its Device Status
// before anything else (which also makes the bridge hand its messages to
// the new link), and the tasks held meanwhile run once it has started. A
// module powered up again shows its own start view: its play view is
// restored first.
void Strovel::moduleReachable(BcModuleReason reason) {
  if (reason == BcModuleReason::Power)
    taskProc_.post(Msg(StreamerEvent::RestorePlayView, 0, 0));
  else
    taskProc_.moduleReturned();
  tellSystemTheModulesReach();
}

// A service restore's time limit counts only while the module can be
// reached: the restore's steps wait for it meanwhile. The link back with
// the module still powered down leaves it out of reach.
void Strovel::tellSystemTheModulesReach() {
  const int reachable = bcModule_.isReachable() ? 1 : 0;
  postMsg(SystemMachineAddress::registryName(), Msg(StreamerEvent::ModuleReach, reachable, 0));
}

// On the next timer pass, not at once: the read that asked may be about to
// subscribe to the variable.
void Strovel::acpDeviceIdUnavailable() {
  cbcrx << "Strovel::acpDeviceIdUnavailable()" << std::endl;
  deviceIdUnavailable_.start(kNextTimerPass);
}

// Fills the four sets of callbacks. Whatever is installed here needs its matching reset in the
// destructor, or the processor code would keep calling functions that look for a Streamer no
// longer there.
void Strovel::installServices() {
  StreamerTaskServices services{};
  services.providerMode = serviceProviderMode;
  services.setProviderMode = serviceSetProviderMode;
  services.setUnderlyingProviderMode = serviceSetUnderlyingProviderMode;
  services.setPlayState = serviceSetPlayState;
  services.curPlayId = serviceCurPlayId;
  services.isInPandoraOptions = serviceIsInPandoraOptions;
  services.streamer = serviceStreamerAsRequester;
  services.session = serviceOwnSession;
  services.reportError = serviceReportError;
  services.pandoraRestore = servicePandoraRestore;
  STREAMER_InstallTaskServices(services);
  ModuleTaskServices moduleServices{};
  moduleServices.nowPlayingSession = serviceNowPlayingSession;
  moduleServices.updateNowPlaying = serviceUpdateNowPlaying;
  STREAMER_InstallModuleTaskServices(moduleServices);
  // The entries of these two brace lists are matched by position, so their order must follow the
  // fields of the structures they fill.
  STREAMER_InstallModuleTaskPlayServices({servicePandoraOptionsMenu, serviceClearServiceRestore});
  STREAMER_InstallModuleTaskStationServices({serviceSetPandoraAvailable, serviceClearBreadCrumbs});
}

// Built once, on the first call, and then shared. The entries point into the constant row tables,
// so the returned reference stays good for the rest of the run.
const std::vector<StartupTaskList>& Strovel::startupLists() {
  static const std::vector<StartupTaskList> lists = {
      listOf(StartupNormal, kNormalRows),
      listOf(StartupPostUpdate, kPostUpdateRows),
      listOf(StartupPreUpdate, kPreUpdateRows),
  };
  return lists;
}

// The int arguments are cast to unsigned, so a placeholder that slipped through would arrive as a
// huge number (-1 as 4294967295). That is why queueList resolves them with fieldValue first.
StreamerTask Strovel::task(StreamerTaskType type, int d1, int d2) {
  return StreamerTask(type, this, &session(), 0, static_cast<uint32_t>(d1),
                      static_cast<uint32_t>(d2), std::string(), std::string());
}

// Appends to out and keeps the table's order; a skipped row leaves no gap.
void Strovel::queueList(const StartupTaskList& list, const StartupConfig& config,
                        std::vector<StreamerTask>& out) {
  for (size_t i = 0; i < list.count; ++i) {
    const Row& row = list.rows[i];
    if (!applies(row.condition, config)) continue;
    out.push_back(task(row.type, fieldValue(row.d1, config), fieldValue(row.d2, config)));
  }
}

void Strovel::queueStartupTasks() {
  for (const StreamerTask& next : startupTasks(config_)) taskProc_.queueTask(next);
}

// ModuleStatus leads whatever the mode. A normal start without Wi-Fi and without the coprocessor
// gives 24 tasks: 1 plus 27 rows, less three Wi-Fi rows and InitAirplay. A pre-update run gives 6,
// a post-update run 2, and a mode without a list just the one.
std::vector<StreamerTask> Strovel::startupTasks(const StartupConfig& config) {
  std::vector<StreamerTask> tasks{task(Type::ModuleStatus)};
  for (const StartupTaskList& list : startupLists())
    if (list.mode == config.mode) queueList(list, config, tasks);
  return tasks;
}

bool Strovel::isWirelessMode() { return bcModule_.wifiState().networkMode() != 0; }

void Strovel::resetNetworkSettings() { bcModule_.drcCmdResetNetworkSettings(); }

void Strovel::syncHostName() {
  // A name of 25 bytes is cut to its first 20, and a shorter one passes unchanged.
  const std::string hostName = currentHostName().substr(0, kHostNameLimit);
  // Built directly because task() leaves both strings empty and this one carries the name. It is
  // queued ahead of the access point task, so the name is handed over before the access point is
  // asked to start.
  queueOnTaskProc(StreamerTask(Type::SetWiFiCfg, this, &session(), 0, kWiFiJbconnectSsid, 1,
                               hostName, std::string()));
  queueOnTaskProc(task(Type::SetWiFiCfg, kSetAccessPoint, 1));
}
