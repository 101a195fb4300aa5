// Breadcrumb restore: walks the module down a saved path, one level per
// module answer, and selects (or merely adopts) the item that played.
//
// The walk checks every level against the saved checksum of the chosen
// row's text, so a menu that changed since the breadcrumb was written ends
// the restore instead of playing something else. The breadcrumb comes from
// flash and favourites: a text that is damaged or too short for its source
// fails the restore, never the program.
#include <deque>
#include <ostream>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "BcReg.h"
#include "BreadCrumb.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "Msg.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

namespace {

// The restore's state between its calls: one restore runs at a time, and
// its first call resets it.
struct RestoreWalk {
  BreadCrumbList queue;
  unsigned playMode = 0;
  // One scroll toward a row the module has not shown yet, per restore.
  bool scrolledOnce = false;
};
RestoreWalk& walk() {
  static RestoreWalk state;
  return state;
}

// The SiriusXM account of the module's account status.
constexpr int kSiriusAccountService = BC_SERVICE_SIRIUSXM;
constexpr int kAccountLoggedIn = 0;

const char* const kSiriusNotLoggedIn = "User not logged in to SiriusXM.";
const char* const kUsbNotInserted = "USB drive is not inserted.";
const char* const kMediaServerGone = "Could not find the last used media server.";

// The media server's first module level is its list of servers.
constexpr size_t kMediaServerListDepth = 2;

bool isKnownSource(unsigned code) {
  switch (code) {
    case StreamSource_MediaServer:
    case StreamSource_InternetRadio:
    case StreamSource_LastFm:
    case StreamSource_Pandora:
    case StreamSource_SiriusXM:
    case StreamSource_TuneIn:
    case StreamSource_Usb:
    case StreamSource_Party: return true;
    default: return false;
  }
}

int checksumOf(const MenuItem& item) { return STREAMER_BreadCrumbChecksum(item.description()); }

}  // namespace

void BcModuleStreamerTask::postRestoreBreadCrumbFailure(const std::string& text) {
  Msg failure(StreamerEvent::RestoreBreadCrumbFailure, 0, 0);
  failure.sData = text;
  taskProc()->post(failure);
  taskDone();
}

void BcModuleStreamerTask::restoreBreadCrumb() {
  logOperation("restoreBreadCrumb");
  if (step_ != 1) {
    startBreadCrumbRestore();
  } else {
    nextBreadCrumbLevel();
  }
}

void BcModuleStreamerTask::startBreadCrumbRestore() {
  const std::string& text = string1();
  RestoreWalk& state = walk();
  cstrmtask << " breadcrumb = " << text << std::endl;
  state.scrolledOnce = false;
  if (!BREADCRUMB_Parse(text, state.queue) || state.queue.size() < 2) {
    // Nothing after the source: there is no top-menu row to look for.
    cstrmtask << " Damaged breadcrumb. bc=" << text << std::endl;
    postRestoreBreadCrumbFailure("");
    return;
  }
  state.playMode = static_cast<unsigned>(state.queue.front().id());
  state.queue.pop_front();
  cstrmtask << " Play Mode = " << state.playMode << std::endl;
  const BreadCrumbItem top = state.queue.front();
  cstrmtask << " parsing breadcrumb    id: " << top.id() << "  checksum: " << std::hex
            << top.checksum() << std::dec << std::endl;

  StreamSession& session = *pSession();
  session.clear();
  std::vector<MenuItem> choices;
  currentContext().getChoiceList(choices);
  size_t matched = choices.size();
  for (size_t i = 0; i < choices.size() && matched == choices.size(); ++i)
    if (checksumOf(choices[i]) == top.checksum()) matched = i;
  if (matched == choices.size() || !isKnownSource(state.playMode)) {
    cstrmtask << " Could not find PlayMode " << top.checksum() << ". bc=" << text << std::endl;
    postRestoreBreadCrumbFailure("");
    return;
  }
  MenuItem chosen = currentContext().selectedItem(static_cast<unsigned>(matched));
  step_ = 1;

  BcModule& module = *bcModule();
  if (state.playMode == StreamSource_SiriusXM) {
    if (module.acctStatus(kSiriusAccountService) != kAccountLoggedIn) {
      cstrmtask << " " << kSiriusNotLoggedIn << " bc=" << text << std::endl;
      postRestoreBreadCrumbFailure(tr(kSiriusNotLoggedIn));
      return;
    }
    state.queue.pop_front();
    if (!selectSiriusLevel(chosen)) {
      cstrmtask << " SiriusXM breadcrumb without its channel level. bc=" << text << std::endl;
      postRestoreBreadCrumbFailure("");
      return;
    }
  }
  if (state.playMode == StreamSource_Usb && !module.usbPresent()) {
    cstrmtask << " " << kUsbNotInserted << " bc=" << text << std::endl;
    postRestoreBreadCrumbFailure(tr(kUsbNotInserted));
    return;
  }
  session.pushContext();
  goToSource(state.playMode);
  state.queue.pop_front();
}

// The SiriusXM row opens our own screen, whose rows are the next level of
// the breadcrumb; false when the breadcrumb has no such level or the screen
// no such row.
bool BcModuleStreamerTask::selectSiriusLevel(const MenuItem& chosen) {
  BreadCrumbList& queue = walk().queue;
  if (queue.empty() || queue.front().hasPlayId() || queue.front().id() < 1) return false;
  if (chosen.hasNoScreen()) return false;
  chosen.mx()->select(reqID(), *pSession());
  std::vector<MenuItem> choices;
  currentContext().getChoiceList(choices);
  const unsigned index = static_cast<unsigned>(queue.front().id() - 1);
  if (index >= choices.size()) return false;
  currentContext().selectedItem(index);
  return true;
}

void BcModuleStreamerTask::nextBreadCrumbLevel() {
  taskProc()->post(Msg(StreamerEvent::RestoreBreadCrumbStep, 0, 0));
  RestoreWalk& state = walk();
  if (state.queue.empty()) {
    taskDone();
    return;
  }
  BreadCrumbItem e = state.queue.front();
  if (e.hasPlayId()) {
    restoreBreadCrumbPlayId(e);
    return;
  }
  const std::string& text = string1();
  cstrmtask << " parsing breadcrumb    " << e << std::endl;
  StreamSession& session = *pSession();
  std::vector<MenuItem> list;
  currentContext().getChoiceList(list);

  if (state.playMode == StreamSource_MediaServer &&
      session.contextCount() == kMediaServerListDepth) {
    // Servers come and go: the last one is found by its name.
    bool found = false;
    for (const MenuItem& item : list) {
      if (checksumOf(item) == e.checksum()) {
        e.second = static_cast<int>(item.id());
        found = true;
        break;
      }
    }
    if (!found) {
      cstrmtask << " " << kMediaServerGone << " " << e.id() << "  bc=" << text << std::endl;
      postRestoreBreadCrumbFailure(tr(kMediaServerGone));
      return;
    }
  }

  if (list.empty() || static_cast<int>(list.back().id()) < e.id()) {
    if (state.scrolledOnce) {
      cstrmtask << " Prevent infinate scrolling looking for " << e.id() << ". bc=" << text
                << std::endl;
      postRestoreBreadCrumbFailure("");
      return;
    }
    const int d = e.id() - listPosition();
    cstrmtask << " -- scroll " << d << std::endl;
    bcModule()->scrollLines(d);
    state.scrolledOnce = true;
    return;
  }

  for (size_t i = 0; i < list.size(); ++i) {
    const MenuItem& item = list[i];
    if (static_cast<int>(item.id()) != e.id()) continue;
    if (checksumOf(item) != e.checksum()) {
      cstrmtask << " Menu list has changed, cannot find " << e.id() << "/" << e.checksum()
                << ". bc=" << text << std::endl;
      postRestoreBreadCrumbFailure("");
      return;
    }
    currentContext().selectedItem(static_cast<unsigned>(i));
    if (item.hasNoScreen() || item.mx() == pStreamer()) {
      selectModuleLevel(item);
      return;
    }
    // A row of our own screens: its screen takes the level over.
    state.queue.pop_front();
    item.mx()->select(reqID(), session);
  }
  cstrmtask << " Could not find id " << e.id() << ". bc=" << text << std::endl;
  postRestoreBreadCrumbFailure("");
}

// One module row of the path, under the module's cursor or one scroll away.
void BcModuleStreamerTask::selectModuleLevel(const MenuItem& item) {
  BreadCrumbList& queue = walk().queue;
  BcModule& module = *bcModule();
  StreamSession& session = *pSession();
  if (!item.isPlayable()) {
    if (doSelect(item)) {
      queue.pop_front();
      // The next level's doSelect reports its own result.
      selected_ = 0;
    }
    return;
  }
  playable_ = 1;
  if (!module.isPlaying()) {
    if (doSelect(item) && !ended()) {
      queue.pop_front();
      STREAMER_TaskServices().setPlayState(kPlayStatePlay);
      updateNowPlaying(session);
      taskDone();
    }
    return;
  }
  queue.pop_front();
  adoptPlayingItem();
}

// The module already plays the item: no selection key, only its play view.
void BcModuleStreamerTask::adoptPlayingItem() {
  StreamSession& session = *pSession();
  session.pushContext();
  updateNowPlaying(session);
  if (!bcModule()->isPlayView()) bcModule()->drcCmdInformation();
  taskDone();
}

void BcModuleStreamerTask::restoreBreadCrumbPlayId(const BreadCrumbItem& e) {
  cstrmtask << "  " << e << std::endl;
  BcModule& module = *bcModule();
  StreamSession& session = *pSession();
  std::vector<MenuItem> list;
  currentContext().getChoiceList(list);
  for (size_t i = 0; i < list.size(); ++i) {
    const MenuItem& item = list[i];
    if (item.uid() != e.playId()) continue;
    cstrmtask << " Found Play ID " << e.playId() << std::endl;
    scrolled_ = 0;
    currentContext().selectedItem(static_cast<unsigned>(i));
    if (!item.hasNoScreen() && item.mx() != pStreamer()) {
      item.mx()->select(reqID(), session);
      continue;
    }
    if (!item.isPlayable()) {
      cstrmtask << item.description() << " is not a playable item!  flags=" << item.flags()
                << std::endl;
      postRestoreBreadCrumbFailure("");
      return;
    }
    playable_ = 1;
    module.drcCmdMuteOff();
    if (module.isPlaying()) {
      cstrmtask << "BC is playing, not selecting " << item.description() << std::endl;
      walk().queue.pop_front();
      adoptPlayingItem();
      return;
    }
    cstrmtask << "BC not playing, selecting " << item.description() << std::endl;
    if (doSelect(item) && !ended()) {
      walk().queue.pop_front();
      updateNowPlaying(session);
      taskDone();
    }
    return;
  }
  // A list that ends at the cursor brings no more rows, however far one
  // scrolls: that is the end of the search too.
  if (currentContext().haveAllDevChoices() || cannotReach(listPosition() + 1)) {
    cstrmtask << " Unable to find Play ID " << e.playId() << std::endl;
    postRestoreBreadCrumbFailure("");
    return;
  }
  unsigned n = scrolled_ ? kNextSearchScroll : kFirstSearchScroll;
  const int highest = module.listPosMax();
  if (highest >= 0) {
    const unsigned room = static_cast<unsigned>(highest - listPosition());
    if (room < n) n = room;
  }
  cstrmtask << " scrolling " << n << std::endl;
  module.drcCmdScrollDown(n);
  scrolled_ = 1;
}
