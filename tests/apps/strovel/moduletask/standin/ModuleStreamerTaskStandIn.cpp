/*
 * Carries a module task from assignment to completion and keeps the process-wide table of task
 * services. Assigning stores the task with its progress reset, executing branches on its type, and
 * finishing passes the browsed contexts to the installed session, empties the task and posts
 * TaskDone. In between, the lines the module shows can be cached as numbered choices in the
 * current context of the task's session. The table is read at the time of use, so a later install
 * takes effect for tasks already held.
 */
#include <cstdint>
#include <ostream>

#include "BcModule.h"
#include "ModuleStreamerTask.h"
#include "Msg.h"
#include "StateMachineMgr.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"

namespace {

// taskDone calls session without checking it, so the default must be callable; its null result
// means there is no session to copy into.
StreamerTaskServices defaults() {
  StreamerTaskServices table{};
  table.setPlayState = [](int) {};
  table.streamer = [] { return static_cast<MenuExtension*>(nullptr); };
  table.session = [] { return static_cast<StreamSession*>(nullptr); };
  return table;
}
StreamerTaskServices installed = defaults();

// Picks the types whose contexts taskDone hands to the installed session; others, such as GetList
// or Jump, leave that session alone.
bool walksTheModule(StreamerTaskType type) {
  switch (type) {
    case StreamerTaskType::AddStation:
    case StreamerTaskType::GoBack:
    case StreamerTaskType::GoHome:
    case StreamerTaskType::GoTo:
    case StreamerTaskType::RenameStation:
    case StreamerTaskType::RestoreBreadCrumb:
    case StreamerTaskType::SelectAbsoluteItem:
      return true;
    default:
      return false;
  }
}

// Gives 0 when no digit stands at the index or the text is shorter. The limit stops overflow:
// 99999999 may still take one more digit, giving at most 999999999, which fits an int.
int numberAfter(const std::string& text, size_t from) {
  int value = 0;
  for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

// Replaces the whole table; an entry left unset is not filled from the defaults.
void STREAMER_InstallTaskServices(const StreamerTaskServices& services) { installed = services; }
void STREAMER_ResetTaskServices() { installed = defaults(); }
const StreamerTaskServices& STREAMER_TaskServices() { return installed; }

ModuleStreamerTask::ModuleStreamerTask(std::vector<std::string>* subscribers, BcModule* bcModule,
                                       StreamerTaskProc* taskProc)
    : subscribers_(subscribers), pBcModule(bcModule), pTaskProc_(taskProc) {}

ModuleStreamerTask::~ModuleStreamerTask() = default;

void ModuleStreamerTask::assign(StreamerTaskType type, StreamSession* session, int reqID, MenuExtension* requester,
                                uint32_t d1, uint32_t d2, const std::string& string1, const std::string& string2) {
  static_cast<StreamerTask&>(*this) = StreamerTask(type, requester, session, reqID, d1, d2, string1, string2);
  step_ = playable_ = reconciling_ = scrolled_ = selected_ = synced_ = 0;
  msgView_.clear();
}

void ModuleStreamerTask::load(const StreamerTask& task) {
  assign(task.type(), task.pSession(), task.reqID(), task.pStreamer(), task.d1(), task.d2(), task.string1(),
         task.string2());
}

void ModuleStreamerTask::execute() {
  switch (type()) {
    case StreamerTaskType::GetList: getList(); break;
    case StreamerTaskType::GoBack: goBack(); break;
    case StreamerTaskType::GoHome: goHome(); break;
    case StreamerTaskType::GoTo: goTo(); break;
    case StreamerTaskType::Jump: jump(); break;
    case StreamerTaskType::LinesPerPage: linesPerPage(); break;
    case StreamerTaskType::SelectAbsoluteItem: selectItem(); break;
    // Types without a case finish at once, so TaskDone is still posted for them.
    default: taskDone(); break;
  }
}

void ModuleStreamerTask::taskDone() {
  StreamSession* own = STREAMER_TaskServices().session();
  // Must come before the task is emptied, since it needs the type and session. A task that already
  // works on the installed session needs no copy.
  if (walksTheModule(type()) && own != nullptr && &*pSession() != own) own->copyContextList(*pSession());
  static_cast<StreamerTask&>(*this) = StreamerTask();
  taskProc()->post(Msg(StreamerEvent::TaskDone, 0, 0));
}

int ModuleStreamerTask::postTo(const std::string& machineName, const Msg& msg) {
  StateMachine* machine = theStateMachineMgr().get(machineName);
  int status = machine->status();
  if (status == 0) machine->post(msg);
  return status;
}

MenuExtension* ModuleStreamerTask::currentMx(StreamSession& session) {
  return session.atTop() ? pStreamer() : session.currentMx();
}

StreamContext& ModuleStreamerTask::currentContext() { return pSession()->currentContext(); }

void ModuleStreamerTask::cacheChoices() {
  StreamSession* session = pSession();
  if (session->contextCount() == 0) return;
  StreamContext& context = session->currentContext();
  std::vector<BcTextTag> lines = bcModule()->browseLines();
  std::vector<BcTextTag> uids = bcModule()->browseUids();
  const uint32_t highest = static_cast<uint32_t>(bcModule()->listPosMax());
  // Set before the check for lines, so a view without lines still updates the maximum but returns
  // with the selection untouched.
  context.setMaxDevChoices(highest);
  if (lines.empty()) return;
  long long base = bcModule()->currentListPos();
  context.clearSelected();
  // Steps back from the current position by the lines ahead of the one flagged 's'. At position 5
  // with two lines ahead, base is 3, so the line numbered 2 gets id 5.
  for (const BcTextTag& line : lines) {
    if (line.flag.find('s') != std::string::npos) break;
    --base;
  }
  std::string playId = bcModule()->curPlayId();
  for (const BcTextTag& line : lines) {
    int n = numberAfter(line.id, 4);
    long long id = base + n;
    // Positions run from 0 to highest inclusive; the first one outside ends the caching, not just
    // that line.
    if (static_cast<uint32_t>(id) > highest || id < 0) break;
    std::string flags = line.flag;
    std::string uid;
    for (const BcTextTag& tag : uids) {
      // Uids pair with lines by number, not by order, and the first match wins; a line without one
      // keeps an empty uid. The '+' marks the row whose uid is the current play id.
      if (numberAfter(tag.id, 3) == n) {
        uid = tag.value;
        if (uid == playId) flags += "+";
        break;
      }
    }
    MenuItem item(static_cast<unsigned>(id), line.value, pStreamer());
    item.setFlags(flags);
    item.setUid(uid);
    context.addDevChoice(item);
  }
}
