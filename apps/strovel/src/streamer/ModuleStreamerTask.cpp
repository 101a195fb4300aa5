/*
 * Carries one task at a time from its start to its end and answers requests that the module cannot
 * take. load or assign fills the held task, execute looks up its operation by type and runs the
 * next step, and taskDone closes the request, empties the held task and posts TaskDone; letGo
 * empties it without either. A pause or hold keeps what follows in afterPause_, under a number
 * that tells a current hold from a dropped one. The outage methods work on the task passed to
 * them, not on the held one. The browse page of the module becomes menu rows in cacheModulePage.
 */
#include "ModuleStreamerTask.h"

#include <climits>
#include <cstdint>
#include <ostream>

#include "BcModule.h"
#include "FatalReport.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "Msg.h"
#include "StateMachineMgr.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/ModuleStreamerTask.cpp");

namespace {

using Type = StreamerTaskType;
using Operation = void (ModuleStreamerTask::*)();

// The operation of each type that has one; the others finish at once.
struct TypeOperation {
  Type type;
  Operation operation;
};
// A new task type needs its entry here, or execute ends it without doing anything. Two types may
// share an operation, as DeviceName and WdPollModule do; for one type the first entry counts.
const TypeOperation kOperations[] = {
    {Type::AccountStatus, &ModuleStreamerTask::accountStatus},
    {Type::AddStation, &ModuleStreamerTask::addStation},
    {Type::AirPlayAllow, &ModuleStreamerTask::processAirPlayAllow},
    {Type::AirPlayAvailable, &ModuleStreamerTask::processAirPlayAvailable},
    {Type::AirPlayBusy, &ModuleStreamerTask::processAirPlayBusy},
    {Type::AirPlayPrevent, &ModuleStreamerTask::processAirPlayPrevent},
    {Type::DeleteStation, &ModuleStreamerTask::deleteStation},
    {Type::DevAttachStatus, &ModuleStreamerTask::devAttachStatus},
    {Type::DeviceName, &ModuleStreamerTask::deviceName},
    {Type::GetList, &ModuleStreamerTask::getList},
    {Type::GetNetworkCfg, &ModuleStreamerTask::getNetworkCfg},
    {Type::GetWiFiCfg, &ModuleStreamerTask::getWiFiCfg},
    {Type::GoBack, &ModuleStreamerTask::goBack},
    {Type::GoHome, &ModuleStreamerTask::goHome},
    {Type::GoTo, &ModuleStreamerTask::goTo},
    {Type::InitAirplay, &ModuleStreamerTask::initAirplay},
    {Type::InitMasterVolume, &ModuleStreamerTask::initMasterVolume},
    {Type::Jump, &ModuleStreamerTask::jump},
    {Type::LinesPerPage, &ModuleStreamerTask::linesPerPage},
    {Type::Login, &ModuleStreamerTask::login},
    {Type::Logout, &ModuleStreamerTask::logout},
    {Type::MasterVolume, &ModuleStreamerTask::masterVolume},
    {Type::ModuleStatus, &ModuleStreamerTask::moduleStatus},
    {Type::ModuleVersion, &ModuleStreamerTask::moduleVersion},
    {Type::MsgViewBail, &ModuleStreamerTask::msgViewBail},
    {Type::OptionsMenu, &ModuleStreamerTask::optionsMenu},
    {Type::PandoraStationList, &ModuleStreamerTask::pandoraStationList},
    {Type::PlayOptsRateTrack, &ModuleStreamerTask::rateTrack},
    {Type::Update, &ModuleStreamerTask::update},
    {Type::RenameStation, &ModuleStreamerTask::renameStation},
    {Type::RestoreBreadCrumb, &ModuleStreamerTask::restoreBreadCrumb},
    {Type::SelectAbsoluteItem, &ModuleStreamerTask::selectItem},
    {Type::SelectPlayOption, &ModuleStreamerTask::selectPlayOption},
    {Type::SendControl, &ModuleStreamerTask::sendControl},
    {Type::SetAirTunesPasswd, &ModuleStreamerTask::setAirTunesPasswd},
    {Type::SetLanguage, &ModuleStreamerTask::setLanguage},
    {Type::SetNapVolumeEnable, &ModuleStreamerTask::setNapVolumeEnable},
    {Type::SetNetworkCfg, &ModuleStreamerTask::setNetworkCfg},
    {Type::SetWiFiCfg, &ModuleStreamerTask::setWiFiCfg},
    {Type::StartSpotify, &ModuleStreamerTask::startSpotify},
    {Type::Stop, &ModuleStreamerTask::stop},
    {Type::StreamerInitDone, &ModuleStreamerTask::initDone},
    {Type::TuneInSearch, &ModuleStreamerTask::tuneinSearch},
    {Type::WdPollModule, &ModuleStreamerTask::deviceName},
    {Type::WhaLeaveParty, &ModuleStreamerTask::whaLeaveParty},
    {Type::WhaGetZoneCtlStatus, &ModuleStreamerTask::whaGetZoneCtlStatus},
};

Operation operationOf(Type type) {
  for (const TypeOperation& entry : kOperations)
    if (entry.type == type) return entry.operation;
  return nullptr;
}

// Finishing one of these walks the module, so the Streamer's own session
// takes over the path it was walked to.
bool walksTheModule(Type type) {
  // A type left out here still finishes normally, but the Streamer's own session then keeps its
  // old path while the module stands somewhere else.
  switch (type) {
    case Type::AddStation:
    case Type::GoBack:
    case Type::GoHome:
    case Type::GoTo:
    case Type::RenameStation:
    case Type::RestoreBreadCrumb:
    case Type::SelectAbsoluteItem: return true;
    default: return false;
  }
}

const char* const kBannerRule =
    "=======================================================================";
const char* const kBannerBlank =
    "===============                                         ===============";
const char* const kBannerText =
    "===============     Streamer Initialization is Done     ===============";

// The decimal number at text[from...]: 0 without digits, INT_MAX when too
// large for an int.
int parseIntFrom(const std::string& text, size_t from) {
  // Wider than an int so that the step past INT_MAX can be seen: value is at most INT_MAX before a
  // digit is added, and ten times that still fits.
  long long value = 0;
  // The bound is tested first, so a text shorter than the prefix is never read and gives 0.
  // "line12" read from 4 gives 12, and "line1x2" gives 1, as the first other character ends the
  // number.
  for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

// The uid tag for browse line number n; null when the module sent none.
const BcTextTag* uidOfLine(const std::vector<BcTextTag>& uids, int n) {
  // Matched by number, not by place in the list, so a line without a uid does not shift the
  // others: "uID2" belongs to "line2" wherever it stands. A tag without digits counts as number 0.
  for (const BcTextTag& uid : uids)
    if (STREAMER_ParseIntAfter3(uid.id) == n) return &uid;
  return nullptr;
}

}  // namespace

// The prefix is skipped, not checked: whatever the first three characters are, reading starts at
// the fourth.
int STREAMER_ParseIntAfter3(const std::string& text) { return parseIntFrom(text, 3); }

int STREAMER_ParsePid(const std::string& text) { return parseIntFrom(text, 4); }

// The same letter as MenuItem::kSelected: the flags are handed on to the rows unchanged, so the
// two must stay alike.
bool STREAMER_HasSelectedFlag(const std::string& flags) {
  return flags.find('s') != std::string::npos;
}

bool STREAMER_FeatureOn() { return true; }

ModuleStreamerTask::ModuleStreamerTask(std::vector<std::string>* subscribers, BcModule* bcModule,
                                       StreamerTaskProc* taskProc)
    : subscribers_(subscribers), pBcModule(bcModule), pTaskProc_(taskProc) {
  msgView_.set(0, "");
  msgView_.clear();
}

// Stops the timer and lets go of the continuation before the members are destroyed, as the timer's
// callback uses this object.
ModuleStreamerTask::~ModuleStreamerTask() { dropPause(); }

void ModuleStreamerTask::pauseThen(std::function<void()> then) {
  holdThen(std::move(then));
  // Started only after holdThen, whose dropPause stops this same timer; the other way round the
  // pause would never end.
  pauseTimer_.start(kPauseTicks);
}

// Each hold gets a fresh number. If hold 4 is replaced by hold 5, a late resumeHeld(4) no longer
// matches and cannot set off the continuation of hold 5.
unsigned ModuleStreamerTask::holdThen(std::function<void()> then) {
  dropPause();
  afterPause_ = std::move(then);
  return ++holdNumber_;
}

void ModuleStreamerTask::endPause() { resumeHeld(holdNumber_); }

void ModuleStreamerTask::resumeHeld(unsigned hold) {
  // Both tests are needed: the number stays the same after a hold was resumed or dropped, and only
  // the empty continuation shows that this hold is already over.
  if (hold != holdNumber_ || !paused()) return;
  // Taken out before it runs, because it may start a pause of its own, which writes afterPause_
  // while this one is still executing.
  std::function<void()> then = std::move(afterPause_);
  // A moved-from std::function need not be empty, and paused() goes by emptiness.
  afterPause_ = nullptr;
  then();
  // If the continuation ended the task or began a new pause, dropPause has already cleared the
  // mark, so no step is taken here. Several steps asked for during one pause come to a single
  // execute.
  if (stepAskedDuringPause_ && type() != Type::None) {
    stepAskedDuringPause_ = false;
    execute();
  }
}

// The hold number is left alone: a dropped hold is refused because nothing is paused, and the next
// hold counts on from it.
void ModuleStreamerTask::dropPause() {
  afterPause_ = nullptr;
  stepAskedDuringPause_ = false;
  pauseTimer_.stop();
}

bool ModuleStreamerTask::processListPosition() { return true; }
bool ModuleStreamerTask::awaitsRead(int) const { return false; }
void ModuleStreamerTask::processAirPlayCtlRequest(int, int) {}
void ModuleStreamerTask::processCurrentPlayId(const std::string&) {}
void ModuleStreamerTask::processMsgView(unsigned, const std::string&) {}
void ModuleStreamerTask::processMsgViewDone() {}
void ModuleStreamerTask::processNetworkChange() {}
void ModuleStreamerTask::processWiFiChange() {}
void ModuleStreamerTask::processPlayChange() {}
void ModuleStreamerTask::processSourceError(int) {}
void ModuleStreamerTask::processUPnPGetSortCaps(const std::string&) {}
void ModuleStreamerTask::processAirPlayPrevent() {}
void ModuleStreamerTask::processAirPlayAllow() {}
void ModuleStreamerTask::processAirPlayBusy() {}
void ModuleStreamerTask::processAirPlayAvailable() {}

StreamerTaskProc* ModuleStreamerTask::taskProc() const {
  ASSERT_MSG_SHOWN(pTaskProc_ != nullptr, "pTaskProc_ !=__null", "NULL TaskProc pointer!");
  return pTaskProc_;
}

BcModule* ModuleStreamerTask::bcModule() const {
  ASSERT_MSG_SHOWN(pBcModule != nullptr, "pBcModule !=__null", "NULL BcModule pointer!");
  return pBcModule;
}

// These hold the progress of the held operation. Both ways of taking a task clear them, or the new
// task would start in the middle of the old one's steps.
void ModuleStreamerTask::clearStepBytes() {
  step_ = 0;
  playable_ = 0;
  reconciling_ = 0;
  scrolled_ = 0;
  selected_ = 0;
  synced_ = 0;
  scrollStarts_.clear();
}

// Only the StreamerTask part of this object is replaced; the subscribers, the module link, the
// processor and lastSession_ stay. The request of a task still held is not ended here, so that
// task must be finished or let go first.
void ModuleStreamerTask::assign(StreamerTaskType type, StreamSession* session, int reqID,
                                MenuExtension* requester, uint32_t d1, uint32_t d2,
                                const std::string& string1, const std::string& string2) {
  static_cast<StreamerTask&>(*this) =
      StreamerTask(type, requester, session, reqID, d1, d2, string1, string2);
  clearStepBytes();
  msgView_.clear();
}

void ModuleStreamerTask::load(const StreamerTask& task) {
  // The asserting accessors: a task without either is a broken invariant.
  task.pSession();
  // Called for its check alone, like the one before it, and ahead of the copy, so that the held
  // task is not overwritten first.
  task.pStreamer();
  static_cast<StreamerTask&>(*this) = task;
  clearStepBytes();
  msgView_.clear();
}

void ModuleStreamerTask::execute() {
  // Tested before the pause, so a withdrawn task ends even in the middle of one; taskDone then
  // drops what was to follow.
  if (request().isWithdrawn()) {
    // Its asker no longer wants it: no further step goes to the module.
    DEBUG_TO(cstrmtask) << "ModuleStreamerTask::execute() " << StreamerTask::typeName(type())
                        << " for " << sessionName() << " withdrawn by its asker: ended"
                        << std::endl;
    taskDone();
    return;
  }
  if (paused()) {
    // The step is remembered, not lost: resumeHeld takes it once the continuation has run.
    stepAskedDuringPause_ = true;
    return;
  }
  // Looked up anew for each step; the operation itself tells from its step bytes where it stands.
  Operation operation = operationOf(type());
  if (operation == nullptr) {
    taskDone();
    return;
  }
  (this->*operation)();
}

// Uses the accessor that allows null, since the log lines are also written for tasks without a
// session, where pSession() would report a broken invariant.
std::string ModuleStreamerTask::sessionName() const {
  return sessionOrNull() == nullptr ? std::string() : sessionOrNull()->name();
}

void ModuleStreamerTask::taskDone() {
  DEBUG_TO(cstrmtask) << std::endl
                      << "===== TASK DONE   [" << sessionName() << "]  "
                      << StreamerTask::typeName(type()) << std::endl
                      << std::endl;
  // When the task ran in the Streamer's own session there is nothing to copy, as that session
  // already holds the path. The copy has to come before the held task is emptied, which takes the
  // session pointer with it.
  StreamSession* own = STREAMER_TaskServices().session();
  StreamSession* session = sessionOrNull();
  if (walksTheModule(type()) && session != nullptr && own != nullptr && session != own)
    own->copyContextList(*session);
  // A task without a session leaves the last one standing, so hooks between tasks still have a
  // session to answer.
  if (session != nullptr) lastSession_ = session;
  dropPause();
  // The request is reached through the held task, so it is ended before the next line replaces
  // that task with an empty one.
  request().end();
  static_cast<StreamerTask&>(*this) = StreamerTask();
  // Posted last, when the type is None and no pause is left, so the module task is free by the
  // time the processor hears of it.
  taskProc()->post(Msg(StreamerEvent::TaskDone, 0, 0));
}

void ModuleStreamerTask::broadcast(const Msg& msg) {
  if (subscribers_ == nullptr) return;
  // Goes through the names in subscription order; a name that no machine bears is passed over and
  // the rest still get their copy.
  for (const std::string& name : *subscribers_) postTo(name, msg);
}

int ModuleStreamerTask::postTo(const std::string& machineName, const Msg& msg) {
  StateMachine* machine = theStateMachineMgr().get(machineName);
  int status = machine->status();
  if (status == 0) machine->post(msg);
  return status;
}

void ModuleStreamerTask::replyNavigation() {
  // The failure must come before taskDone, which ends the request: after that the requester would
  // get no answer.
  request().fail();
  taskDone();
}

// Differs from taskDone in what it leaves out: the request is not ended, no path is copied,
// lastSession_ stays and no TaskDone goes out. Using taskDone here would close a request that is
// still to be run.
void ModuleStreamerTask::letGo() {
  DEBUG_TO(cstrmtask) << "ModuleStreamerTask::letGo() " << StreamerTask::typeName(type()) << " for "
                      << sessionName() << ": asked again once the module is back" << std::endl;
  // Without this the timer could go off later and run the continuation of a task that is no longer
  // held.
  dropPause();
  static_cast<StreamerTask&>(*this) = StreamerTask();
}

// Reads the task and its session and changes nothing, so it can be asked about queued tasks as
// well as the held one. With the module gone, a keypad's GoHome that awaits a status gives
// TopMenu, any other awaited keypad type ErrorScreen, and an unawaited one Fail; a task without a
// session is treated like the Streamer's own.
ModuleStreamerTask::Outage ModuleStreamerTask::outageAnswer(const StreamerTask& task,
                                                            ModuleCondition condition) {
  const Type type = task.type();
  // Whether anyone waits is a matter of the type alone: a type that has a status reply counts as
  // awaited.
  const bool awaited = StreamerTask::statusReplyOf(type) != StreamerTask::kNoStatusReply;
  const StreamSession* session = task.sessionOrNull();
  const bool keypad = session != nullptr && session->kind() == StreamSession::Kind::Keypad;
  if (condition == ModuleCondition::Starting) {
    // The module answers once it has started, in the order it was asked.
    // MENU needs no module: its top menu is listed at once.
    return keypad && type == Type::GoHome ? Outage::TopMenu : Outage::Wait;
  }
  if (!keypad) {
    // The Streamer's and the system's own work waits for the module, but
    // for a request whose asker waits for its answer: that one hears at
    // once that it failed. Start-up's account reads wait all the same.
    return awaited && type != Type::AccountStatus ? Outage::Fail : Outage::Wait;
  }
  // Nothing a keypad asks waits: a request held until the module is back
  // would run then, ahead of what the keypad asks by that time.
  if (!awaited) return Outage::Fail;
  return type == Type::GoHome ? Outage::TopMenu : Outage::ErrorScreen;
}

bool ModuleStreamerTask::answerWithoutModule(const StreamerTask& task, ModuleCondition condition) {
  const Outage answer = outageAnswer(task, condition);
  switch (answer) {
    // The request stays open and untouched here; the caller has to keep the task queued on a
    // false.
    case Outage::Wait: return false;
    case Outage::Fail: task.request().fail(); return true;
    case Outage::TopMenu:
    case Outage::ErrorScreen: showWithoutModule(task, answer, condition); return true;
  }
  // Reached only by a value outside the four named ones, and then treated as a wait.
  return false;
}

void ModuleStreamerTask::showWithoutModule(const StreamerTask& task, Outage answer,
                                           ModuleCondition condition) {
  StreamSession* session = task.sessionOrNull();
  // No screen is opened for a request that is no longer open: its asker has moved on, and clearing
  // the session would throw away the place it stands at now.
  if (session == nullptr || !task.request().isOpen()) {
    task.request().fail();
    return;
  }
  DEBUG_TO(cstrmtask) << "ModuleStreamerTask::showWithoutModule() " << task.typeName() << " for "
                      << session->name() << ": "
                      << (condition == ModuleCondition::Starting ? "the module is starting"
                                                                 : "the module cannot be reached")
                      << std::endl;
  if (answer == Outage::TopMenu) {
    openTopMenuAtOnce(task);
    return;
  }
  // A cleared session stands at the top menu, which the host lists itself.
  session->clear();
  // The error screen tells the keypad itself (InfoScreen): the request is
  // not answered besides.
  showBrowseFailed(*session, task.reqID());
  task.request().end();
}

void ModuleStreamerTask::openTopMenuAtOnce(const StreamerTask& task) {
  StreamSession* session = task.sessionOrNull();
  if (session == nullptr || !task.request().isOpen()) {
    task.request().fail();
    return;
  }
  DEBUG_TO(cstrmtask) << "ModuleStreamerTask::openTopMenuAtOnce() for " << session->name()
                      << std::endl;
  // The menu is in place before the answer goes out, so a keypad that reads its session on the
  // answer finds the top level.
  openTopMenu(*session);
  task.request().answer(StreamerTask::statusReplyOf(task.type()), MenuReply_Done);
}

// The top level lists the providers; the one that plays keeps its mark
// through the rebuild.
void ModuleStreamerTask::openTopMenu(StreamSession& session) {
  // The rows are copied out first because clear rebuilds the top level and the mark would go with
  // it.
  std::vector<MenuItem> choices;
  session.topContext().getChoiceList(choices);
  std::string playing;
  // The first active row is taken as the one that plays; later ones are not looked at.
  for (const MenuItem& item : choices) {
    if (item.isActive()) {
      playing = item.description();
      break;
    }
  }
  session.clear();
  // Nothing was marked, so the rebuilt menu is left without a mark.
  if (playing.empty()) return;
  StreamContext& top = session.topContext();
  std::vector<MenuItem> rebuilt;
  top.getChoiceList(rebuilt);
  // The row is found again by its description and marked by the id it has now, so the mark does
  // not depend on the ids staying the same. A provider that is gone from the rebuilt list simply
  // leaves no mark.
  for (const MenuItem& item : rebuilt)
    if (item.description() == playing) top.curPlayId(item.id());
}

void ModuleStreamerTask::initDone() {
  DEBUG_TO(cstrmtask) << std::endl
                      << kBannerRule << std::endl
                      << kBannerBlank << std::endl
                      << kBannerText << std::endl
                      << kBannerBlank << std::endl
                      << kBannerRule << std::endl
                      << std::endl;
  // Subscribers are told before the task ends, so StreamerReady is sent ahead of this task's
  // TaskDone.
  broadcast(Msg(StreamerEvent::StreamerReady, 0, 0));
  taskDone();
}

// At the top the result may be null, as the requester is read through the accessor that allows it.
MenuExtension* ModuleStreamerTask::currentMx(StreamSession& session) {
  return session.atTop() ? requesterOrNull() : session.currentMx();
}

StreamContext& ModuleStreamerTask::currentContext() { return pSession()->currentContext(); }

std::string ModuleStreamerTask::currentPlayId() {
  // The module's own id goes first; the restore record is read only for a Pandora stream with an
  // empty id. Its stream url must equal the current one, or the id of an earlier station would
  // mark the wrong row.
  std::string playId = bcModule()->curPlayId();
  std::string url;
  std::string restoredId;
  if (bcModule()->isPlayingPandora() && playId.empty() &&
      STREAMER_TaskServices().pandoraRestore(url, restoredId) && url == bcModule()->currStreamUrl())
    playId = restoredId;
  return playId;
}

// A task without a session has no context to fill, so this returns without reading the page.
void ModuleStreamerTask::cacheChoices() {
  DEBUG_TO(cstrmtask) << "StreamTask::cacheChoices" << std::endl;
  StreamSession* session = sessionOrNull();
  if (session == nullptr) return;
  cacheModulePage(session->currentContext());
}

// Turns line numbers within the page into positions in the whole list. With the cursor at 12 and
// the third line marked "s", two lines stand before it and base becomes 10; "line0" then gets id
// 10 and "line2" gets 12, the cursor's own position.
void ModuleStreamerTask::cacheModulePage(StreamContext& context) {
  std::vector<BcTextTag> lines = bcModule()->browseLines();
  std::vector<BcTextTag> uids = bcModule()->browseUids();
  // -1 (no highest position reported) reads as no limit.
  const uint32_t highest = static_cast<uint32_t>(bcModule()->listPosMax());
  // Set even when the page turns out empty, so the context knows the length of the list without
  // any rows.
  context.setMaxDevChoices(highest);
  if (lines.empty()) return;

  // The list position of the first line: the module's cursor sits on the
  // line marked "s".
  long long base = bcModule()->currentListPos();
  context.clearSelected();
  for (const BcTextTag& line : lines) {
    if (STREAMER_HasSelectedFlag(line.flag)) break;
    --base;
  }

  const std::string playId = currentPlayId();
  for (const BcTextTag& line : lines) {
    const int n = STREAMER_ParsePid(line.id);
    // A negative id reads as a huge one and ends the walk like one past the
    // end of the list.
    const uint32_t id = static_cast<uint32_t>(base + n);
    // With 20 as the highest position and base 18, "line2" is still taken as 20, while "line3"
    // gives 21 and ends the walk, leaving out the rest of the page.
    if (id > highest) break;
    // A copy, since the row that plays gets one more letter: "ps" becomes "ps+", which
    // MenuItem::isActive then finds.
    std::string flags = line.flag;
    std::string uid;
    if (const BcTextTag* uidTag = uidOfLine(uids, n)) {
      uid = uidTag->value;
      // An empty id marks nothing: the module reports no play id while
      // nothing plays.
      if (!uid.empty() && uid == playId) flags += "+";
    }
    // The row points at the task's requester, not at a screen of its own; while that requester's
    // kind is 0, MenuItem::type goes by the flags set next.
    MenuItem item(id, line.value, requesterOrNull());
    item.setFlags(flags);
    item.setUid(uid);
    context.addDevChoice(item);
  }
}
