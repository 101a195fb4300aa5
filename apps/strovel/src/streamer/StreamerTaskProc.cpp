#include "StreamerTaskProc.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <vector>

#include "BcModule.h"
#include "MenuExtension.h"
#include "ModuleStreamerTask.h"
#include "StateMachineMgr.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

namespace SE = StreamerEvent;
using Type = StreamerTaskType;

// ---- The Streamer's services ----

namespace {

int noProviderMode() { return ProviderMode_None; }
void keepNoMode(int) {}
void keepNoPlayId(const std::string&) {}
bool notInPandoraOptions(StreamSession&) { return false; }
MenuExtension* noStreamer() { return nullptr; }
StreamSession* noSession() { return nullptr; }
void exitWithStatus(int status) {
  DEBUG_TO(cstrmproc) << "StreamerTaskProc -- ending with status " << status << std::endl;
  std::exit(status);
}
bool noPandoraRestore(std::string&, std::string&) { return false; }

const StreamerTaskServices kDefaultServices = {
    noProviderMode,      keepNoMode, keepNoMode, keepNoMode,     keepNoPlayId,
    notInPandoraOptions, noStreamer, noSession,  exitWithStatus, noPandoraRestore,
};

StreamerTaskServices installedServices = kDefaultServices;

template <class Function>
void orDefault(Function& installed, Function fallback) {
  if (installed == nullptr) installed = fallback;
}

}  // namespace

void STREAMER_InstallTaskServices(const StreamerTaskServices& services) {
  installedServices = services;
  StreamerTaskServices& s = installedServices;
  const StreamerTaskServices& d = kDefaultServices;
  orDefault(s.providerMode, d.providerMode);
  orDefault(s.setProviderMode, d.setProviderMode);
  orDefault(s.setUnderlyingProviderMode, d.setUnderlyingProviderMode);
  orDefault(s.setPlayState, d.setPlayState);
  orDefault(s.curPlayId, d.curPlayId);
  orDefault(s.isInPandoraOptions, d.isInPandoraOptions);
  orDefault(s.streamer, d.streamer);
  orDefault(s.session, d.session);
  orDefault(s.reportError, d.reportError);
  orDefault(s.pandoraRestore, d.pandoraRestore);
}

void STREAMER_ResetTaskServices() { installedServices = kDefaultServices; }

const StreamerTaskServices& STREAMER_TaskServices() { return installedServices; }

// ---- Small rules ----

namespace {

const StreamerTaskServices& streamer() { return STREAMER_TaskServices(); }

// The longest wait a timer is given: one day.
constexpr unsigned long long kMaxTimerTicks = 24ULL * 60 * 60 * 100;

// The name of a type for the logs; a type outside the table (which only
// passes through the task state) shows as its number.
std::string typeText(Type type) {
  const int number = static_cast<int>(type);
  if (number < static_cast<int>(Type::None) || number > static_cast<int>(Type::WhaGetZoneCtlStatus))
    return "type " + std::to_string(number);
  return StreamerTask::typeName(type);
}

// A time-out of one of these clears the queue.
bool clearsQueueOnTimeOut(Type type) {
  switch (type) {
    case Type::AddStation:
    case Type::GetList:
    case Type::GoBack:
    case Type::GoHome:
    case Type::GoTo:
    case Type::GoToPlayView:
    case Type::Jump:
    case Type::RenameStation:
    case Type::RestoreBreadCrumb:
    case Type::SelectAbsoluteItem: return true;
    default: return false;
  }
}

// Module events that the processor hands on unchanged to every subscriber.
bool isBroadcastAsIs(int event) {
  switch (event) {
    case SE::ErrorMsg:
    case SE::RepeatChange:
    case SE::ShuffleChange:
    case SE::AlbumArtChange:
    case SE::SongChange:
    case SE::TotalPlayTimeChange:
    case SE::ArtistChange:
    case SE::AlbumChange:
    case SE::RatingChange:
    case SE::MuteStatusChange:
    case SE::ChannelChange:
    case SE::DeviceNameStatus:
    case SE::RestoreBreadCrumbFailure:
    case SE::StreamerReady:
    case SE::InactivityTimeout:
    case SE::StaleMenuList:
    case SE::WiFi:
    case SE::WiFiStatus:
    case SE::BcMACStatus:
    case SE::BcDHCPStatus:
    case SE::BcIpAddressStatus:
    case SE::BcNetMaskStatus:
    case SE::BcDefGatewayStatus:
    case SE::BcDNS1Status:
    case SE::BcDNS2Status:
    case SE::MasterVolume:
    case SE::MasterVolumeInit:
    case SE::PartyJoin:
    case SE::PartyUnsupportedFmt:
    case SE::WdPollResponse:
    case SE::WhaSettingsResponse:
    case SE::StopAirplay:
    case SE::AirPlayPasswordChanged:
    case SE::RestoreBreadCrumbStep:
    case SE::ModulePlayReport: return true;
    default: return false;
  }
}

// Module answers in processing that carry any operation into its next step.
bool stepsEveryOperation(int event) {
  switch (event) {
    case SE::PlayOptions:
    case SE::DevAttachStatus:
    case SE::AcpSessionStatus:
    case SE::DeviceName:
    case SE::BridgeCoVersion: return true;
    default: return false;
  }
}

bool isNetworkSetting(int event) {
  switch (event) {
    case SE::BcMAC:
    case SE::BcDHCP:
    case SE::BcIpAddress:
    case SE::BcNetMask:
    case SE::BcDefGateway:
    case SE::BcDNS1:
    case SE::BcDNS2: return true;
    default: return false;
  }
}

bool isOneOf(Type type, std::initializer_list<Type> types) {
  for (Type t : types)
    if (t == type) return true;
  return false;
}

bool isAccountAnswer(int event) {
  return event == SE::ServiceCmdStatus || event == SE::Login || event == SE::Logout ||
         event == SE::Password || event == SE::Username;
}

// The module's message screens that go away by themselves: gotoPlayView
// waits for them instead of pressing a key.
bool isTransientMessage(const BcMsgView& view) {
  return view.isScreen250() || view.isFavoriteAdded() || view.isScreen93() || view.isScreen99();
}

constexpr const char* kPlayStateTextPlay = "play";
constexpr const char* kPlayStateTextPause = "pause";
constexpr const char* kPandoraCreateStation = "PandoraCreateStation";
constexpr const char* kTopMenuScreenId = "122.1";
constexpr int kPandoraServiceId = 26;  // the module's content browser id

}  // namespace

unsigned StreamerTaskProc::timerTicks(unsigned long long ticks) {
  if (ticks > kMaxTimerTicks) ticks = kMaxTimerTicks;
  unsigned long long rounded = (ticks + HSMBaseTime - 1) / HSMBaseTime * HSMBaseTime;
  if (rounded == 0) rounded = HSMBaseTime;
  return static_cast<unsigned>(rounded);
}

// ---- Construction ----

StreamerTaskProc::StreamerTaskProc()
    : StateMachine(kName, kTableA, kTableB, kTableC, &StreamerTaskProc::topHndlr, 0),
      idle("idle", &top, &StreamerTaskProc::idleHndlr),
      task("task", &top, &StreamerTaskProc::taskHndlr),
      processing("processing", &top, &StreamerTaskProc::processingHndlr),
      waitForNetConnect("waitForNetConnect", &top, &StreamerTaskProc::waitForNetConnectHndlr,
                        TaskProcState::OnWithdrawal::Ends),
      gotoPlayView("gotoPlayView", &top, &StreamerTaskProc::gotoPlayViewHndlr,
                   TaskProcState::OnWithdrawal::Ends),
      gotoBrowseView("gotoBrowseView", &top, &StreamerTaskProc::gotoBrowseViewHndlr,
                     TaskProcState::OnWithdrawal::Ends),
      browse("browse", &top, &StreamerTaskProc::browseHndlr),
      currentStream("currentStream", &top, &StreamerTaskProc::currentStreamHndlr,
                    TaskProcState::OnWithdrawal::Ends),
      loginLogout("loginLogout", &top, &StreamerTaskProc::loginLogoutHndlr),
      infoScreen("infoScreen", &top, &StreamerTaskProc::infoScreenHndlr),
      bailFromMsgView("bailFromMsgView", &top, &StreamerTaskProc::bailFromMsgViewHndlr),
      waitForModuleReady("waitForModuleReady", &top, &StreamerTaskProc::waitForModuleReadyHndlr),
      waitForModuleReport("waitForModuleReport", &top, &StreamerTaskProc::waitForModuleReportHndlr),
      settleWithdrawal("settleWithdrawal", &top, &StreamerTaskProc::settleWithdrawalHndlr),
      bcTimeout_("bcTimeout"),
      infoScreenTimer_("infoScreenTimer"),
      playStatusSettlingTmr_("playStatusSettlingTmr"),
      taskTimer_("taskTimer"),
      taskQueue_(this) {
  theStateMachineMgr().add(this);
  top.setQuiet(SE::TotalPlayTimeChange, true);
  idle.setQuiet(SE::TotalPlayTimeChange, true);
}

StreamerTaskProc::~StreamerTaskProc() { theStateMachineMgr().remove(this); }

std::string StreamerTaskProc::info() {
  return std::string("StreamerTaskProc is ") + (idle_ ? "idle." : "busy.");
}

// While the module cannot take tasks the module task answers what is not
// to wait for it (ModuleStreamerTask::outageAnswer).
void StreamerTaskProc::queueTask(const StreamerTask& task) {
  if (opensTopMenuAtOnce(task)) {
    moduleTask()->openTopMenuAtOnce(task);
    return;
  }
  const ModuleCondition condition = moduleCondition();
  if (condition != ModuleCondition::Ready && moduleTask()->answerWithoutModule(task, condition))
    return;
  taskQueue_.push(task);
}

// Whatever the processor waits for meanwhile (a control's answer, the
// module's report after its return), MENU does not: the keypad asked for
// nothing of the module. What the same keypad asked before it goes first.
bool StreamerTaskProc::opensTopMenuAtOnce(const StreamerTask& task) const {
  const StreamSession* session = task.sessionOrNull();
  return task.type() == Type::GoHome && session != nullptr &&
         session->kind() == StreamSession::Kind::Keypad && !holdsWorkOf(*session);
}

bool StreamerTaskProc::holdsWorkOf(const StreamSession& session) const {
  const auto isOf = [&session](const StreamerTask& task) {
    return task.sessionOrNull() == &session && task.request().isOpen();
  };
  if (!idle_ && isOf(task_)) return true;
  if (taskQueue_.holdsAny(isOf)) return true;
  return std::any_of(keptAtLoss_.begin(), keptAtLoss_.end(), isOf);
}

// TaskQCleared goes out first: a task the module task still holds is ended
// at once and its TaskDone then finds the processor idle, whatever state it
// was in.
void StreamerTaskProc::clearTaskQueue() {
  failQueuedTasks();
  post(Msg(SE::TaskQCleared, 0, 0));
  endTaskInHand();
}

// One rule, whether a request was in hand or queued at the loss or comes
// while the module is gone: a keypad's is answered at once, as the module
// task has it, so nothing a keypad asked then runs once the module is back,
// ahead of what it asks by that time; the keypad hears it before any key
// it presses next. What is to wait is kept in its order, the task in hand
// first: the module will not finish it, so it is asked again from its
// start. The module watchdog's poll is among them, so that only a module
// that stays silent ends the program.
void StreamerTaskProc::abandonTasks() {
  // In idle the task taken last has ended, or needs no answer (a stream
  // written, a view or a status read). A loss told twice keeps it once.
  const bool inHand = !idle_ && task_.request().isOpen() && !isKept(task_);
  const size_t asked = taskQueue_.size() + (inHand ? 1 : 0);
  const size_t keptBefore = keptAtLoss_.size();
  if (inHand && keepsWaiting(task_, Drain::AtLoss)) keptAtLoss_.push_back(task_);
  for (const StreamerTask& queued : taskQueue_.takeAll())
    if (keepsWaiting(queued, Drain::AtLoss)) keptAtLoss_.push_back(queued);
  DEBUG_TO(cstrmproc) << "StreamerTaskProc -- module lost: " << keptAtLoss_.size() - keptBefore
                      << " of " << asked << " tasks kept to be asked again once it is back"
                      << std::endl;
  // The module task lets a kept task go with its request open, and one
  // whose asker takes the loss itself; whatever else it holds ends with its
  // failure answer.
  if (isKept(*moduleTask()) || moduleTask()->request().isLossLeftToAsker())
    moduleTask()->letGo();
  else
    endHeldTask();
  // Once back, it is waited for to start again.
  startGivenUp_ = false;
  lossPending_ = true;
  post(Msg(SE::ModuleLost, 0, 0));
}

bool StreamerTaskProc::isKept(const StreamerTask& task) const {
  for (const StreamerTask& kept : keptAtLoss_)
    if (&kept.request() == &task.request()) return true;
  return false;
}

// The kept tasks are queued only now, as the processor returns to idle,
// ahead of what was queued since: they come after what was posted with the
// loss (the play view restored at power-up would cut short a task already
// started again), and a TaskQNotEmpty posted before the loss cannot start
// one early. Meanwhile the state left behind starts nothing on the module
// and no wait of it runs out.
void StreamerTaskProc::moduleLost() {
  lossPending_ = false;
  STATE_TRANSITION(&idle);
  // After the exits, whose lines name it: nothing is in hand.
  task_ = StreamerTask();
  std::vector<StreamerTask> tasks;
  tasks.swap(keptAtLoss_);
  for (const StreamerTask& queued : taskQueue_.takeAll()) tasks.push_back(queued);
  for (const StreamerTask& task : tasks)
    if (keepsWaiting(task, Drain::LossTaken)) taskQueue_.push(task);
}

// The task in hand ends with its failure answer, whether it is still on its
// way to the module task or held by it; its request answers once.
void StreamerTaskProc::endTaskInHand() {
  task_.request().fail();
  endHeldTask();
}

void StreamerTaskProc::endHeldTask() {
  if (moduleTask()->type() != Type::None) moduleTask()->replyNavigation();
}

void StreamerTaskProc::moduleReturned() { post(Msg(SE::TaskQNotEmpty, 0, 0)); }

ModuleCondition StreamerTaskProc::moduleCondition() {
  if (!bcModule()->isReachable()) return ModuleCondition::Gone;
  if (!bcModule()->hasStarted() && !startGivenUp_) return ModuleCondition::Starting;
  return ModuleCondition::Ready;
}

bool StreamerTaskProc::keepsWaiting(const StreamerTask& task, Drain drain) {
  if (!task.request().isOpen()) return false;
  if (task.request().isLossLeftToAsker()) return drain != Drain::AtLoss;
  const ModuleCondition condition =
      drain == Drain::LossTaken ? moduleCondition() : ModuleCondition::Gone;
  return condition == ModuleCondition::Ready || !moduleTask()->answerWithoutModule(task, condition);
}

bool StreamerTaskProc::takeNextTask() {
  while (taskQueue_.pop(task_)) {
    if (!task_.request().isWithdrawn()) {
      task_.request().markTaken(kName);
      return true;
    }
    DEBUG_TO(cstrmproc) << "StreamerTaskProc -- " << typeText(task_.type()) << " for "
                        << sessionName() << " withdrawn by its asker: dropped" << std::endl;
  }
  task_ = StreamerTask();
  return false;
}

// ---- Helpers ----

std::string StreamerTaskProc::sessionName() const {
  return task_.sessionOrNull() == nullptr ? std::string() : task_.sessionOrNull()->name();
}

void StreamerTaskProc::logTaskLine(const char* head, const std::string& what) {
  DEBUG_TO(cstrmtask) << std::endl
                      << head << sessionName() << "]  " << what << std::endl
                      << std::endl;
}

void StreamerTaskProc::logStart() { logTaskLine(kStartHead, typeText(task_.type())); }

void StreamerTaskProc::logDone() { logTaskLine(kDoneHead, typeText(task_.type())); }

void StreamerTaskProc::logViewLine(const char* head, const char* view) {
  if (!DebugStreamOn(cstrmtask)) return;
  logTaskLine(head, std::string(view) + " (for " + typeText(task_.type()) + ")");
}

void StreamerTaskProc::arm(StateMachineTimer& timer, const Msg& msg, unsigned long long ticks) {
  timer.stop();
  timer.post(this, msg, timerTicks(ticks));
}

void StreamerTaskProc::armBcTimeout(unsigned ticks) {
  arm(bcTimeout_, Msg(SE::BcTimeout, 0, 0), ticks);
}

void StreamerTaskProc::startOnModuleTask() {
  // A module answer sent before the loss may bring the state that runs the
  // task in hand: what that task gets was decided at the loss.
  if (lossPending_) return;
  moduleTask()->load(task_);
  logStart();
  moduleTask()->execute();
}

void StreamerTaskProc::stepModuleTask() {
  if (moduleTask()->type() != Type::None) moduleTask()->execute();
}

void StreamerTaskProc::rerun() {
  armBcTimeout(TaskProcTicks::kTask);
  stepModuleTask();
}

void StreamerTaskProc::pollNetwork() {
  bcModule()->reg50_networkStatusRead();
  armBcTimeout(TaskProcTicks::kNetPoll);
}

// The module shows its view again, with the status it has (what it began to
// play while it could not be reached among it), and the next poll goes on
// from there.
void StreamerTaskProc::askForView() {
  viewAskedFor_ = true;
  bcModule()->drcCmdRefreshView();
  playViewWait_ = true;
  schedulePlayViewPoll();
}

void StreamerTaskProc::schedulePlayViewPoll() {
  arm(taskTimer_, Msg(SE::GotoPlayView, 0, 0), TaskProcTicks::kPlayViewPoll);
}

void StreamerTaskProc::playStream(const StreamerTask& task) {
  bcModule()->reg78_playStreamTitle(task.string1());
  bcModule()->reg79_playStreamUrl(task.string2());
  bcModule()->reg80_playMimeType(static_cast<uint8_t>(task.d1()));
}

bool StreamerTaskProc::inPandoraOptions(const StreamerTask& task) {
  return task.sessionOrNull() != nullptr && streamer().isInPandoraOptions(*task.sessionOrNull());
}

HSMState* StreamerTaskProc::browseOrViewFirst() {
  return bcModule()->isBrowseView() ? &browse : &gotoBrowseView;
}

HSMState* StreamerTaskProc::stateFor(const StreamerTask& next) {
  switch (next.type()) {
    case Type::AccountStatus:
    case Type::Login:
    case Type::Logout: return &loginLogout;
    case Type::CurrentStreaminfo: return &currentStream;
    case Type::GetList:
    case Type::Jump:
    case Type::LinesPerPage:
    case Type::PandoraStationList:
    case Type::RestoreBreadCrumb:
      if (bcModule()->wifiState().cnxnStatus() != 0) {
        DEBUG_TO(cstrmproc) << "StreamerTaskProc -- " << typeText(next.type())
                            << " dropped while the Wi-Fi link is up" << std::endl;
        next.request().fail();
        return &idle;
      }
      return browseOrViewFirst();
    case Type::GoBack:
    case Type::SelectAbsoluteItem: return inPandoraOptions(next) ? &browse : browseOrViewFirst();
    case Type::GoTo: return bcModule()->isMsgView() ? &bailFromMsgView : browseOrViewFirst();
    case Type::GoToPlayView: playViewForTask_ = true; return &gotoPlayView;
    case Type::PlayStream: playStream(next); return &idle;
    case Type::WaitForNetConnect: return &waitForNetConnect;
    case Type::None:
    case Type::MsgViewBail: return &task;
    default:
      return static_cast<int>(next.type()) > static_cast<int>(Type::WhaGetZoneCtlStatus) ||
                     static_cast<int>(next.type()) < 0
                 ? &task
                 : &processing;
  }
}

// ---- Top state ----

const Msg* StreamerTaskProc::topHndlr(const Msg* msg) {
  if (isBroadcastAsIs(msg->event)) {
    moduleTask()->broadcast(*msg);
    return nullptr;
  }
  switch (msg->event) {
    case Msg::START: STATE_START(&idle); break;
    case SE::BcTimeout:
      if (timeOutIsStale()) break;
      // A task that waits out a pause of its own owes the module no answer:
      // it is not late (a long settings write takes a second per entry).
      if (moduleTask()->paused()) {
        armBcTimeout(TaskProcTicks::kTask);
        break;
      }
      timeOutTask();
      STATE_TRANSITION(&idle);
      break;
    case SE::PlayChange: settlePlayState(*msg); break;
    case SE::PlayModeChange:
      if (msg->d1 != streamer().providerMode()) moduleTask()->broadcast(*msg);
      streamer().setProviderMode(msg->d1);
      streamer().setUnderlyingProviderMode(msg->d2);
      break;
    case SE::AirPlayCtlRequest: moduleTask()->processAirPlayCtlRequest(msg->d1, msg->d2); break;
    case SE::AirPlayStreamStatusChange: airPlayStreamStatus(*msg); break;
    case SE::UPnPGetSortCaps: moduleTask()->processUPnPGetSortCaps(msg->sData); break;
    case SE::InfoScreen:
      STATE_TRANSITION(&infoScreen);
      post(*msg);
      break;
    case SE::InfoScreenDone:
      if (moduleTask()->type() == Type::RenameStation) moduleTask()->processMsgViewDone();
      break;
    case SE::MsgView:
      moduleTask()->processMsgView(static_cast<unsigned>(msg->d1), msg->sData);
      break;
    case SE::CurrentPlayId:
      streamer().curPlayId(msg->sData);
      if (streamer().providerMode() == ProviderMode_Pandora && !msg->sData.empty())
        streamer().setPlayState(PlayState_Play);
      break;
    case SE::DelayedPlayChange: delayedPlayChange(*msg); break;
    case SE::RestorePlayView:
      // Powered up again, the module starts afresh and shows its own start
      // view: idle brings it to its play view once it has started, before
      // any task (asked anything before it has started, it answers once it
      // has, and a later task would take that answer for its own).
      playViewToRestore_ = true;
      if (idle_) {
        post(Msg(SE::TaskQNotEmpty, 0, 0));
      } else {
        // The module leaves what the task in hand was doing with it.
        endTaskInHand();
        STATE_TRANSITION(&idle);
      }
      break;
    case SE::TaskQCleared: STATE_TRANSITION(&idle); break;
    case SE::ModuleLost: moduleLost(); break;
    case SE::TaskWithdrawn: taskWithdrawn(); break;
    // A TaskDone no state waits for (the module task ended its task while a
    // view or wait state went on) is dropped: the task's request has ended.
    default: break;  // dropped
  }
  return nullptr;
}

void StreamerTaskProc::settlePlayState(const Msg& msg) {
  streamer().setPlayState(msg.d1);
  const int mode = streamer().providerMode();
  unsigned ticks = TaskProcTicks::kSettle;
  if (mode != ProviderMode_AirPlay && mode != ProviderMode_LocalService &&
      msg.d1 == PlayState_Stopped)
    ticks = TaskProcTicks::kSettleStopped;
  arm(playStatusSettlingTmr_, Msg(SE::DelayedPlayChange, msg.d1, msg.d2), ticks);
  if (moduleTask()->type() == Type::Stop) moduleTask()->execute();
}

void StreamerTaskProc::delayedPlayChange(const Msg& msg) {
  Msg change(SE::PlayChange, bcModule()->isBusy() ? PlayState_Loading : msg.d1, msg.d2);
  change.sData = msg.sData;
  moduleTask()->broadcast(change);
}

// The module's AirPlay stream status (d2) answers the AirPlay task that asked
// for it; any other status is news for the subscribers.
void StreamerTaskProc::airPlayStreamStatus(const Msg& msg) {
  enum : int { kPrevented = 1, kAllowed = 0, kBusy = 4, kAvailable = 5 };
  ModuleStreamerTask* module = moduleTask();
  const Type type = module->type();
  if (type == Type::AirPlayPrevent && msg.d2 == kPrevented)
    module->processAirPlayPrevent();
  else if (type == Type::AirPlayAllow && msg.d2 == kAllowed)
    module->processAirPlayAllow();
  else if (type == Type::AirPlayBusy && msg.d2 == kBusy)
    module->processAirPlayBusy();
  else if (type == Type::AirPlayAvailable && msg.d2 == kAvailable)
    module->processAirPlayAvailable();
  else
    module->broadcast(msg);
}

// A time-out queued just before the task ended, before a module answer
// restarted the timer, or before the module was lost belongs to a wait that
// is over.
bool StreamerTaskProc::timeOutIsStale() const {
  return idle_ || lossPending_ || bcTimeout_.isArmed();
}

// What waits behind the withdrawn task (the zone's stop as it goes off, a
// restore's walk once its check has decided) goes as soon as the module
// has answered what the wait asked of it (settleWithdrawal).
void StreamerTaskProc::taskWithdrawn() {
  if (!task_.request().isWithdrawn() || !withdrawalEndsCurrentWait()) return;
  DEBUG_TO(cstrmproc) << "StreamerTaskProc -- " << typeText(task_.type()) << " for "
                      << sessionName() << " withdrawn by its asker: its wait ends" << std::endl;
  STATE_TRANSITION(&settleWithdrawal);
}

// Every state but top is one of the processor's; top is current only
// before the machine has started.
bool StreamerTaskProc::withdrawalEndsCurrentWait() const {
  const HSMState* now = currentState();
  return now != nullptr && now != &top &&
         static_cast<const TaskProcState*>(now)->endsOnWithdrawal();
}

void StreamerTaskProc::timeOutTask() {
  logTaskLine(kTimeOutHead, typeText(task_.type()));
  // The answer may have gone elsewhere while the module acted on the
  // request: what the link holds of the module's view and page is no
  // longer sure, so the next task asks afresh, as after a lost link.
  bcModule()->forgetModuleState();
  if (timeOutExitStatus_ != 0) {
    std::cout << "   " << typeText(task_.type()) << " timed out: no answer from the module"
              << std::endl;
    streamer().reportError(timeOutExitStatus_);
  }
  if (clearsQueueOnTimeOut(task_.type())) {
    DEBUG_TO(cstrmproc) << "StreamerTaskProc -- Clearing Task Queue due to task timeout!!"
                        << std::endl
                        << std::endl;
    failQueuedTasks();
  }
  // On its way to the module task (the browse view, a message view first)
  // or held by it, the task in hand ends with its failure answer. The module
  // task ends what it holds, its previous, finished task included.
  task_.request().fail();
  moduleTask()->replyNavigation();
}

// A requester whose task is dropped here would otherwise wait for its own
// time-out; it hears at once that the request failed.
void StreamerTaskProc::failQueuedTasks() {
  StreamerTask queued;
  while (taskQueue_.pop(queued)) queued.request().fail();
  for (const StreamerTask& kept : keptAtLoss_) kept.request().fail();
  keptAtLoss_.clear();
}

// ---- Idle and the states that run a task ----

const Msg* StreamerTaskProc::idleHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      idle_ = true;
      if (!taskQueue_.empty() || playViewToRestore_) post(Msg(SE::TaskQNotEmpty, 0, 0));
      return nullptr;
    case Msg::EXIT: idle_ = false; return nullptr;
    case SE::TaskQNotEmpty: takeUpWork(); return nullptr;
    case SE::InfoScreenDone: moduleTask()->processMsgViewDone(); return nullptr;
    default: return msg;
  }
}

void StreamerTaskProc::takeUpWork() {
  // A module answer sent before the loss must not start what the loss has
  // decided on.
  if (lossPending_) return;
  switch (moduleCondition()) {
    case ModuleCondition::Gone:
      // Nothing would reach it; its return brings the processor back here.
      return;
    case ModuleCondition::Starting: STATE_TRANSITION(&waitForModuleReady); return;
    case ModuleCondition::Ready: break;
  }
  if (playViewToRestore_) {
    playViewToRestore_ = false;
    if (!bcModule()->isPlayView()) {
      DEBUG_TO(cstrmproc) << "Set BC to PlayView" << std::endl;
      // It works for no task: no withdrawal ends it.
      playViewForTask_ = false;
      task_ = StreamerTask();
      STATE_TRANSITION(&gotoPlayView);
      return;
    }
  }
  if (!takeNextTask()) return;
  // Every state here is a child of top, so one site serves them all.
  // stateFor acts on the task (PlayStream writes its registers): it is
  // asked once, not inside the macro, which reads its argument twice.
  HSMState* target = stateFor(task_);
  STATE_TRANSITION(target);
}

const Msg* StreamerTaskProc::taskHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      DEBUG_TO(cstrmproc) << task_.toString(false) << std::endl;
      post(Msg(SE::TaskDone, 0, 0));
      return nullptr;
    case SE::TaskDone: STATE_TRANSITION(&idle); return nullptr;
    default: return msg;
  }
}

const Msg* StreamerTaskProc::processingHndlr(const Msg* msg) {
  const Type held = moduleTask()->type();
  switch (msg->event) {
    case Msg::ENTER:
      armBcTimeout(TaskProcTicks::kTask);
      // A module task that still holds a task starts nothing: the state
      // waits for that task's TaskDone or the time-out, and the task taken
      // ends unrun, answered as failed.
      if (held == Type::None) {
        startOnModuleTask();
      } else {
        task_.request().fail();
      }
      return nullptr;
    case Msg::START:
      if (held == Type::TuneInSearch) armBcTimeout(TaskProcTicks::kTuneInSearch);
      return nullptr;
    case Msg::EXIT: bcTimeout_.stop(); return nullptr;
    case SE::TaskDone: STATE_TRANSITION(&idle); return nullptr;
    case SE::RatingChange:
      rerun();
      moduleTask()->broadcast(*msg);
      return nullptr;
    case SE::CnE:
      if (isOneOf(held, {Type::ModuleVersion, Type::Update})) rerun();
      return nullptr;
    case SE::PlayView:
      if (isOneOf(held, {Type::GoTo, Type::GoToPlayView, Type::OptionsMenu})) rerun();
      return nullptr;
    case SE::ListPosition:
      if (isOneOf(held, {Type::AddStation, Type::DeleteStation, Type::GoToPlayView,
                         Type::RenameStation, Type::TuneInSearch}))
        rerun();
      return nullptr;
    case SE::NetCfg:
      armBcTimeout(TaskProcTicks::kTask);
      if (held == Type::Update)
        stepModuleTask();
      else
        moduleTask()->processNetworkChange();
      return nullptr;
    case SE::WiFi:
      armBcTimeout(TaskProcTicks::kTask);
      moduleTask()->processWiFiChange();
      return nullptr;
    case SE::TaskDelayExpired:
      arm(taskTimer_, Msg(SE::TaskDelayElapsed, 0, 0), static_cast<unsigned>(msg->d1));
      return nullptr;
    case SE::TaskDelayElapsed:
      if (held == Type::SetNapVolumeEnable) stepModuleTask();
      return nullptr;
    case SE::BridgeCoStatus:
    case SE::ModuleReadUnanswered:
      // Only the operation that waits for that read's answer goes on: a
      // status nobody asked for, or the answer to a read of an operation
      // that has ended, is no step of the one running.
      if (moduleTask()->awaitsRead(msg->d2)) rerun();
      return nullptr;
    default: break;
  }
  if (stepsEveryOperation(msg->event)) {
    rerun();
    return nullptr;
  }
  if (isNetworkSetting(msg->event)) {
    armBcTimeout(TaskProcTicks::kTask);
    moduleTask()->processNetworkChange();
    return nullptr;
  }
  return msg;
}

const Msg* StreamerTaskProc::browseHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      armBcTimeout(TaskProcTicks::kBrowse);
      startOnModuleTask();
      return nullptr;
    case Msg::EXIT: bcTimeout_.stop(); return nullptr;
    case SE::TaskDone: STATE_TRANSITION(&idle); return nullptr;
    case SE::ListPosition:
      if (moduleTask()->processListPosition()) {
        STATE_TRANSITION(&idle);
      } else {
        // A Pandora list outside its options menu is slow to page in.
        const bool pandoraList =
            streamer().providerMode() == ProviderMode_Pandora && !inPandoraOptions(task_);
        armBcTimeout(pandoraList ? TaskProcTicks::kPandoraBrowse : TaskProcTicks::kBrowse);
      }
      return nullptr;
    case SE::PlayModeChange:
      armBcTimeout(TaskProcTicks::kBrowse);
      if (moduleTask()->type() == Type::SelectAbsoluteItem) moduleTask()->processPlayChange();
      return msg;  // the top state takes the new mode too
    default: return msg;
  }
}

const Msg* StreamerTaskProc::loginLogoutHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      startOnModuleTask();
      armBcTimeout(TaskProcTicks::kLogin);
      return nullptr;
    case Msg::EXIT: bcTimeout_.stop(); return nullptr;
    case SE::TaskDone: STATE_TRANSITION(&idle); return nullptr;
    default:
      if (!isAccountAnswer(msg->event)) return msg;
      armBcTimeout(TaskProcTicks::kLoginAnswer);
      stepModuleTask();
      return nullptr;
  }
}

// The three current-stream registers are read one after another; nothing is
// broadcast meanwhile. Their time-out and the module's loss end the read.
const Msg* StreamerTaskProc::currentStreamHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      logStart();
      armBcTimeout(TaskProcTicks::kStreamRead);
      bcModule()->reg75_currStreamTitleRead();
      return nullptr;
    case Msg::EXIT:
      logDone();
      bcTimeout_.stop();
      return nullptr;
    case SE::CurrentStreamTitle:
      armBcTimeout(TaskProcTicks::kStreamRead);
      bcModule()->reg76_currStreamUrlRead();
      return nullptr;
    case SE::CurrentStreamUrl:
      armBcTimeout(TaskProcTicks::kStreamRead);
      bcModule()->reg77_currStreamMimeTypeRead();
      return nullptr;
    case SE::CurrentStreamMimeType:
      moduleTask()->broadcast(Msg(SE::BreadCrumbChange, 0, 0));
      STATE_TRANSITION(&idle);
      return nullptr;
    case SE::BcTimeout:
    case SE::ModuleLost:
    case SE::TaskWithdrawn: return msg;
    default: return nullptr;
  }
}

// ---- View and wait states ----

const Msg* StreamerTaskProc::gotoBrowseViewHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      logViewLine(kStartHead, "GoToBrowseView");
      armBcTimeout(TaskProcTicks::kBrowse);
      bcModule()->drcCmdInformation();
      return nullptr;
    case Msg::EXIT:
      logViewLine(kDoneHead, "GoToBrowseView");
      bcTimeout_.stop();
      return nullptr;
    case SE::PlayView: bcModule()->drcCmdInformation(); return nullptr;
    case SE::BrowseView: return nullptr;
    case SE::ListPosition: STATE_TRANSITION(&browse); return nullptr;
    default: return msg;
  }
}

const Msg* StreamerTaskProc::gotoPlayViewHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      logViewLine(kStartHead, "GoToPlayView");
      // Bounded like gotoBrowseView, so a module that never shows its play
      // view cannot hold the queue.
      armBcTimeout(TaskProcTicks::kBrowse);
      viewAskedFor_ = false;
      if (bcModule()->isPlayView()) {
        playViewWait_ = false;
        post(Msg(SE::PlayView, 0, 0));
      } else if (bcModule()->viewType() == ModuleView_Unknown) {
        // Nothing known of what the module shows (its link came back, or
        // it was powered up again): it is asked at once.
        askForView();
      } else {
        // The view it shows is known: the key that leaves it goes at once,
        // and the module's answer, not the next poll, takes the wait on.
        playViewWait_ = false;
        post(Msg(SE::GotoPlayView, 0, 0));
      }
      return nullptr;
    case Msg::EXIT:
      taskTimer_.stop();
      bcTimeout_.stop();
      logViewLine(kDoneHead, "GoToPlayView");
      return nullptr;
    case SE::GotoPlayView:
      // Withdrawn meanwhile: no key goes out for it; its notice ends the
      // wait.
      if (playViewForTask_ && task_.request().isWithdrawn()) return nullptr;
      if (bcModule()->isPlayView()) {
        STATE_TRANSITION(&idle);
        return nullptr;
      }
      playViewWait_ = false;
      switch (bcModule()->viewType()) {
        case ModuleView_Context: bcModule()->drcCmdLeftArrow(); break;
        case ModuleView_Message:
          if (isTransientMessage(bcModule()->msgView())) {
            playViewWait_ = true;
            schedulePlayViewPoll();
          } else {
            bcModule()->drcCmdLeftArrow();
          }
          break;
        case ModuleView_Browse:
          if (bcModule()->browseScreenIdText() == kTopMenuScreenId)
            bcModule()->drcCmdLeftArrow();
          else
            bcModule()->drcCmdInformation();
          break;
        case ModuleView_Unknown:
          // A module that shows nothing even when asked is left as it is.
          if (!viewAskedFor_) {
            askForView();
            break;
          }
          STATE_TRANSITION(&idle);
          break;
        default: STATE_TRANSITION(&idle); break;
      }
      return nullptr;
    case SE::ListPosition:
      if (!playViewWait_) bcModule()->drcCmdInformation();
      return nullptr;
    case SE::PlayView:
      // The module shows its play view: a poll would only find it there,
      // up to a second later, with what was asked next held behind it.
      if (!playViewWait_ || bcModule()->isPlayView()) STATE_TRANSITION(&idle);
      return nullptr;
    case SE::BcTimeout:
      // For the GoToPlayView task the task time-out ends it; a restore of
      // the play view just gives up.
      if (playViewForTask_) return msg;
      DEBUG_TO(cstrmproc) << "StreamerTaskProc -- the module did not show its play view"
                          << std::endl;
      STATE_TRANSITION(&idle);
      return nullptr;
    default: return msg;
  }
}

// Its Device Status is read, and nothing else is asked until it says it
// has started. Nothing it said before a power-down counts (BcReadTickets):
// only the restarted module ends the wait, by its answer to a read or by
// its own report of the start, which counts once it has answered a read of
// its new life. One that answers the read is not asked again; one that
// answers none of its asks is read again a little later. One that does not
// say it started within the bound is taken as it is.
const Msg* StreamerTaskProc::waitForModuleReadyHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      logViewLine(kStartHead, "WaitForModuleReady");
      armBcTimeout(TaskProcTicks::kModuleStart);
      readStatus();
      return nullptr;
    case Msg::EXIT:
      logViewLine(kDoneHead, "WaitForModuleReady");
      bcTimeout_.stop();
      taskTimer_.stop();
      return nullptr;
    case SE::BridgeCoStatus:
      if (bcModule()->hasStarted()) moduleStarted();
      return nullptr;
    case SE::ModuleReadUnanswered:
      if (givesUpStatusRead(*msg))
        arm(taskTimer_, Msg(SE::TaskDelayElapsed, 0, 0), TaskProcTicks::kStartPoll);
      return nullptr;
    case SE::TaskDelayElapsed: readStatus(); return nullptr;
    case SE::BcTimeout:
      if (timeOutIsStale()) return nullptr;
      giveUpModuleStart();
      STATE_TRANSITION(&idle);
      return nullptr;
    default: return msg;
  }
}

// Back after a loss, or at the program's start, it is asked what it kept,
// unless it has told already.
void StreamerTaskProc::moduleStarted() {
  if (bcModule()->statusHeardSinceReach()) {
    STATE_TRANSITION(&idle);
  } else {
    STATE_TRANSITION(&waitForModuleReport);
  }
}

void StreamerTaskProc::readStatus() { statusRead_ = bcModule()->reg17_deviceStatusRead(); }

bool StreamerTaskProc::answersStatusRead(const Msg& msg) const {
  return msg.event == SE::BridgeCoStatus && statusRead_ != kNoTicket && msg.d2 == statusRead_;
}

bool StreamerTaskProc::givesUpStatusRead(const Msg& msg) const {
  return msg.event == SE::ModuleReadUnanswered && statusRead_ != kNoTicket && msg.d2 == statusRead_;
}

// The module, started again, is asked the view it shows: its status tells
// what it kept through the time it could not be reached (ModulePlayReport),
// and tasks run after that report, so none takes that answer for its own.
// The view comes before the answer to the status read sent behind it: an
// answer without a report means the view was lost on its way, and it is
// asked again. A module that does not show it leaves what it kept unknown.
const Msg* StreamerTaskProc::waitForModuleReportHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      logViewLine(kStartHead, "WaitForModuleReport");
      armBcTimeout(TaskProcTicks::kTask);
      reportAsks_ = 0;
      askForReport();
      return nullptr;
    case Msg::EXIT:
      logViewLine(kDoneHead, "WaitForModuleReport");
      bcTimeout_.stop();
      return nullptr;
    case SE::ModulePlayReport:
      moduleTask()->broadcast(*msg);
      STATE_TRANSITION(&idle);
      return nullptr;
    case SE::BridgeCoStatus:
    case SE::ModuleReadUnanswered:
      if (!answersStatusRead(*msg) && !givesUpStatusRead(*msg)) return nullptr;
      if (reportAsks_ < kMaxReportAsks) {
        askForReport();
        return nullptr;
      }
      reportNothingKnown();
      STATE_TRANSITION(&idle);
      return nullptr;
    case SE::BcTimeout:
      if (timeOutIsStale()) return nullptr;
      reportNothingKnown();
      STATE_TRANSITION(&idle);
      return nullptr;
    default: return msg;
  }
}

void StreamerTaskProc::askForReport() {
  ++reportAsks_;
  bcModule()->drcCmdRefreshView();
  readStatus();
}

void StreamerTaskProc::reportNothingKnown() {
  DEBUG_TO(cstrmproc) << "StreamerTaskProc -- the module did not show its view: what it kept is "
                         "not known"
                      << std::endl;
  moduleTask()->broadcast(Msg(SE::ModulePlayReport, PlayState_None, 0));
}

// The withdrawn wait asked the module something (a key, a read) whose
// answers may still be on their way: the Device Status is read behind
// them, and what waits goes on at that read's answer, whatever it says, or
// once the module has not answered it. So the next task cannot take the
// withdrawn wait's answers for its own.
const Msg* StreamerTaskProc::settleWithdrawalHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: readStatus(); return nullptr;
    case SE::BridgeCoStatus:
    case SE::ModuleReadUnanswered:
      if (answersStatusRead(*msg) || givesUpStatusRead(*msg)) STATE_TRANSITION(&idle);
      return nullptr;
    // The time-out of the wait that was withdrawn, fallen due as it ended.
    case SE::BcTimeout: return nullptr;
    default: return msg;
  }
}

void StreamerTaskProc::giveUpModuleStart() {
  DEBUG_TO(cstrmproc) << "StreamerTaskProc -- the module did not report that it started"
                      << std::endl;
  if (timeOutExitStatus_ != 0) {
    std::cout << "   the module did not report that it started" << std::endl;
    streamer().reportError(timeOutExitStatus_);
  }
  startGivenUp_ = true;
  for (const StreamerTask& task : taskQueue_.takeAll())
    if (keepsWaiting(task, Drain::StartGivenUp)) taskQueue_.push(task);
}

const Msg* StreamerTaskProc::waitForNetConnectHndlr(const Msg* msg) {
  const std::string name = typeText(task_.type());
  switch (msg->event) {
    case Msg::START:
      logStart();
      netConnected_ = false;
      netAttempts_ = 1;
      netStatus4Count_ = 0;
      pollNetwork();
      return nullptr;
    case Msg::EXIT:
      logDone();
      bcTimeout_.stop();
      netAttempts_ = 0;
      return nullptr;
    case SE::WiFi:
      if (bcModule()->wifiState().cnxnStatus() != 0) {
        STATE_TRANSITION(&idle);
        return nullptr;
      }
      if (bcModule()->isNetworkStatus3()) streamer().reportError(0);
      if (bcModule()->isNetworkConnected()) {
        // The answer to the poll ends the wait; its next tick would tell
        // nothing more.
        netConnected_ = true;
        endNetWait();
        return nullptr;
      }
      if (bcModule()->isNetworkStatus4() && ++netStatus4Count_ > 1)
        armBcTimeout(TaskProcTicks::kNetFound);
      return nullptr;
    case SE::BcTimeout:
      if (timeOutIsStale()) return nullptr;
      if (netConnected_ || netStatus4Count_ > 1) {
        endNetWait();
        return nullptr;
      }
      DEBUG_TO(cstrmtask) << name << " No BridgeCo network detected after " << netAttempts_
                          << " attempts." << std::endl;
      if (++netAttempts_ <= kMaxNetPolls) {
        pollNetwork();
        return nullptr;
      }
      DEBUG_TO(cstrmtask) << name << " Could not get network on BriggeCo module. " << netAttempts_
                          << " Exiting." << std::endl;
      STATE_TRANSITION(&idle);
      return nullptr;
    default: return msg;
  }
}

void StreamerTaskProc::endNetWait() {
  DEBUG_TO(cstrmtask) << typeText(task_.type()) << " BridgeCo network detected! After "
                      << netAttempts_ << " attempts." << std::endl;
  STATE_TRANSITION(&idle);
}

const Msg* StreamerTaskProc::infoScreenHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::EXIT: infoScreenTimer_.stop(); return nullptr;
    case SE::InfoScreen: {
      const unsigned seconds = static_cast<unsigned>(msg->d1);
      DEBUG_TO(cstrmproc) << std::endl
                          << "StreamerTaskProc::infoScreenHndlr() for " << msg->sData
                          << " -- timeout = " << seconds << " seconds" << std::endl;
      if (seconds == 0) {
        infoScreenTimer_.stop();
      } else {
        Msg done(SE::InfoScreenDone, 0, 0);
        done.sData = msg->sData;
        arm(infoScreenTimer_, done,
            static_cast<unsigned long long>(seconds) * TaskProcTicks::kPerSecond);
      }
      return nullptr;
    }
    case SE::InfoScreenDone:
      if (infoScreenTimer_.isArmed()) return nullptr;
      if (msg->sData == kPandoraCreateStation) {
        const std::string state = bcModule()->playState();
        if (state == kPlayStateTextPlay) streamer().setPlayState(PlayState_Play);
        if (state == kPlayStateTextPause) streamer().setPlayState(PlayState_Paused);
        bcModule()->setCurrentServiceId(kPandoraServiceId);
      }
      moduleTask()->processMsgViewDone();
      STATE_TRANSITION(&idle);
      return nullptr;
    default: return msg;
  }
}

const Msg* StreamerTaskProc::bailFromMsgViewHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      moduleTask()->assign(Type::MsgViewBail, streamer().session(), task_.reqID(),
                           streamer().streamer(), 0, 0, "", "");
      logViewLine(kStartHead, "MsgViewBail");
      // Bounded like gotoBrowseView: a message view the module never leaves
      // ends the GoTo by the task time-out.
      armBcTimeout(TaskProcTicks::kBrowse);
      moduleTask()->execute();
      return nullptr;
    case Msg::EXIT:
      logViewLine(kDoneHead, "MsgViewBail");
      bcTimeout_.stop();
      return nullptr;
    case SE::ListPosition:
    case SE::BrowseView:
    case SE::PlayView: stepModuleTask(); return nullptr;
    case SE::TaskDone:
      if (bcModule()->isBrowseView()) {
        STATE_TRANSITION(&browse);
      } else {
        STATE_TRANSITION(&gotoBrowseView);
      }
      return nullptr;
    default: return msg;
  }
}
