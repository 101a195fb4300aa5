/*
 * Builds requests for the streaming module, renders them as text and queues them for the task
 * processor. Constructing a task makes its StreamerRequest; later copies, the queue's included,
 * hold the same one through a shared pointer, so failing or withdrawing it through one copy shows
 * in the others. Queue and owner work together by message: a push stores the task, then posts, and
 * the owner pops when it is free. The process-wide link to the module is kept here too.
 */
#include "StreamerTask.h"

#include <sstream>

#include "FatalReport.h"
#include "Msg.h"
#include "StateMachine.h"
#include "StreamSession.h"
#include "StreamerEvent.h"

REPORT_MODULE("apps/strovel/src/StreamerTask.cpp");

namespace {

// Indexed by the enum's number, so GetList (11) must stay the twelfth entry. The order is not
// strictly alphabetical (Update is 32, before RenameStation), and sorting the names would mislabel
// types.
const char* const kTaskTypeNames[] = {
    "None",
    "AccountStatus",
    "AddStation",
    "AirPlayAllow",
    "AirPlayAvailable",
    "AirPlayBusy",
    "AirPlayPrevent",
    "CurrentStreaminfo",
    "DeleteStation",
    "DevAttachStatus",
    "DeviceName",
    "GetList",
    "GetNetworkCfg",
    "GetWiFiCfg",
    "GoBack",
    "GoHome",
    "GoTo",
    "GoToPlayView",
    "InitAirplay",
    "InitMasterVolume",
    "Jump",
    "LinesPerPage",
    "Login",
    "Logout",
    "MasterVolume",
    "ModuleStatus",
    "ModuleVersion",
    "MsgViewBail",
    "OptionsMenu",
    "PandoraStationList",
    "PlayOptsRateTrack",
    "PlayStream",
    "Update",
    "RenameStation",
    "RestoreBreadCrumb",
    "SelectAbsoluteItem",
    "SelectPlayOption",
    "SendControl",
    "SetAirTunesPasswd",
    "SetLanguage",
    "SetNapVolumeEnable",
    "SetNetworkCfg",
    "SetWiFiCfg",
    "StartSpotify",
    "Stop",
    "StreamerInitDone",
    "TuneInSearch",
    "WaitForNetConnect",
    "WdPollModule",
    "WhaLeaveParty",
    "WhaGetZoneCtlStatus",
};
constexpr int kTaskTypeCount = sizeof(kTaskTypeNames) / sizeof(kTaskTypeNames[0]);
// Compares only the count: 51 names against the last value, 50, plus one. Two swapped names still
// compile, and a type added at the end must replace WhaGetZoneCtlStatus here and in the
// processor's range checks.
static_assert(kTaskTypeCount == static_cast<int>(StreamerTaskType::WhaGetZoneCtlStatus) + 1,
              "one name per task type");

BcModule* bcModule = nullptr;

// The Wi-Fi profile item of SetWiFiCfg: its text carries the pass phrase.
constexpr uint32_t kWiFiProfileItem = 3;
constexpr const char* kHiddenText = "<hidden>";

// Texts that carry a secret: the AirPlay password, a service login's
// password and a Wi-Fi profile. The task text goes to the logs, which must
// never show them; an empty one is shown as it is.
std::string shownText(const std::string& text, bool secret) {
  return secret && !text.empty() ? std::string(kHiddenText) : text;
}

// For SetWiFiCfg, d1 is the item number: with 3 string1 is hidden, with another item it is
// printed. A new type with a secret text must be named in this test or the next, or toString
// prints it.
bool string1IsSecret(StreamerTaskType type, uint32_t d1) {
  return type == StreamerTaskType::SetAirTunesPasswd ||
         (type == StreamerTaskType::SetWiFiCfg && d1 == kWiFiProfileItem);
}

bool string2IsSecret(StreamerTaskType type) { return type == StreamerTaskType::Login; }

}  // namespace

// Even the task of none gets a request, so request() can dereference without a null check.
StreamerTask::StreamerTask() : request_(std::make_shared<StreamerRequest>()) {}

// The requester and session are borrowed pointers, never deleted here, so they must outlive the
// copies that use them.
StreamerTask::StreamerTask(StreamerTaskType type, MenuExtension* pStreamer, StreamSession* pSession,
                           int reqID, uint32_t d1, uint32_t d2, const std::string& string1,
                           const std::string& string2)
    : type_(type),
      pStreamer_(pStreamer),
      pSession_(pSession),
      reqID_(reqID),
      d1_(d1),
      d2_(d2),
      string1_(string1),
      string2_(string2),
      request_(std::make_shared<StreamerRequest>(
          type, pSession == nullptr ? std::string() : pSession->name(), reqID)) {}

// Uses the full constructor because a plain copy would share the old request, which may already
// have been answered.
StreamerTask StreamerTask::askedAgain() const {
  return StreamerTask(type_, pStreamer_, pSession_, reqID_, d1_, d2_, string1_, string2_);
}

MenuExtension* StreamerTask::pStreamer() const {
  ASSERT_MSG_SHOWN(pStreamer_ != nullptr, "pStreamer_!=__null", "pStreamer_ is NULL!!");
  return pStreamer_;
}

StreamSession* StreamerTask::pSession() const {
  ASSERT_MSG_SHOWN(pSession_ != nullptr, "pSession_!=__null", "pSession_ is NULL!!");
  return pSession_;
}

const char* StreamerTask::typeName() const { return typeName(type_); }

const char* StreamerTask::typeName(StreamerTaskType type) {
  const int number = static_cast<int>(type);
  // An enum can hold a number without a name, so the range is checked before indexing: 0 to 50
  // pass, 51 or -1 fail.
  const bool known = number >= 0 && number < kTaskTypeCount;
  ASSERT_MSG(known, "Unknown Task Type " << number);
  return kTaskTypeNames[number];
}

int StreamerTask::statusReplyOf(StreamerTaskType type) {
  using Type = StreamerTaskType;
  switch (type) {
    case Type::GetList: return StreamerEvent::GetListStatus;
    // Back from a Pandora station list lists the stations again.
    case Type::GoBack:
    case Type::PandoraStationList: return StreamerEvent::GoBackStatus;
    case Type::GoHome: return StreamerEvent::GoHomeStatus;
    case Type::Jump: return StreamerEvent::JumpStatus;
    // A choice, and what a choice queues for the chooser: a source opened,
    // a text entered, an account or options screen.
    case Type::SelectAbsoluteItem:
    case Type::GoTo:
    case Type::AddStation:
    case Type::RenameStation:
    case Type::DeleteStation:
    case Type::TuneInSearch:
    case Type::AccountStatus:
    case Type::Login:
    case Type::Logout:
    case Type::OptionsMenu: return StreamerEvent::SelectItemStatus;
    // A new type lands here without a compiler warning; if its requester waits for a status, it
    // needs a case above.
    default: return kNoStatusReply;
  }
}

std::string StreamerTask::toString(bool debug) const {
  std::ostringstream text;
  text << "StreamerTask "
       << "type " << static_cast<int>(type_);
  // The members are read directly because the accessors assert on null, and a task without
  // requester or session must print too.
  text << ",   pStreamer " << static_cast<const void*>(pStreamer_);
  text << ",   pSession " << static_cast<const void*>(pSession_);
  text << ",   reqID " << reqID_ << ",   d1 " << d1_ << ",   d2 " << d2_;
  text << ",   string1" << shownText(string1_, string1IsSecret(type_, d1_)) << ",   string2"
       << shownText(string2_, string2IsSecret(type_));
  if (debug)
    text << "StreamerTask.pSession_ debug string..."
         << "\n";
  text << "\n";
  // The processor's "no task" has no session to dump.
  if (pSession_) text << pSession_->info();
  return text.str();
}

void StreamerTaskQueue::push(const StreamerTask& task) {
  tasks_.push_back(task);
  // Posted after the task is stored. The message can outlast its task, since takeAll and clear
  // leave it pending, so the owner must accept finding the queue empty.
  owner_->post(Msg(StreamerEvent::TaskQNotEmpty, 0, 0));
}

bool StreamerTaskQueue::pop(StreamerTask& task) {
  if (tasks_.empty()) return false;
  // The assignment also replaces the request the caller's task held, so that one must be settled
  // or shared elsewhere first.
  task = tasks_.front();
  tasks_.pop_front();
  return true;
}

std::deque<StreamerTask> StreamerTaskQueue::takeAll() {
  std::deque<StreamerTask> taken;
  // The queue is empty before the caller sees the tasks, so a loop over them can push some back,
  // as giveUpModuleStart does, without meeting them again.
  taken.swap(tasks_);
  return taken;
}

BcModule* theBcModule() { return bcModule; }

// Keeps the bare pointer without owning it; a later call replaces it.
void STREAMER_SetBcModule(BcModule* module) { bcModule = module; }
