// The module task's Pandora pieces: the station operations (back to the
// station list, create, rename, delete), the message views of their flows,
// the dispatcher of every other Pandora message view, and the failure of
// the station list.
//
// Pandora's stations live in the module's own menus: the operations press
// the module's keys and type search texts into it, and the module answers
// with message views and list positions. Everything it shows is its word:
// a flow that runs past its last step, or a message nobody expects, ends
// the task instead of stopping the program.
#include <ostream>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "BcView.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "Msg.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

using Type = StreamerTaskType;

// The defaults are callable and do nothing, so the station flows can call either service without a
// null test even when none was installed.
const ModuleTaskStationServices kDefaultStationServices = {
    [](bool) {},
    [] {},
};
ModuleTaskStationServices stationServices = kDefaultStationServices;

// Browse screen ids of the module's Pandora menus.
const char* const kStationListScreen = "102.1";
const char* const kStationCreatedListScreen = "102.3";

// Message views of the flows.
constexpr unsigned kSearchSentScreen = 498;
constexpr unsigned kInvalidCountryScreen = 234;
constexpr unsigned kMaxSkipsScreen = 250;
constexpr unsigned kOptionsUnavailableScreen = 253;
constexpr unsigned kFeedbackScreen = 263;

// GoBackStatus and InfoScreenDone answers of the station flows.
constexpr int kInfoDoneStay = 0;
// InfoScreen announcing a created station.
constexpr int kInfoScreenStationCreated = 3;
const char* const kInfoScreenCreateText = "PandoraCreateStation";

constexpr int kCreateSteps = 3;
constexpr int kDeleteSteps = 6;
const char* const kDeleteOption = "Delete Station";
const char* const kStoppedChannel = "STOPPED";

// The restore record of this provider mode is Pandora's.
constexpr int kPandoraProviderMode = 4;

const char* const kFeedbackNotAllowed = "Feedback is not allowed on Shared Stations.";
const char* const kMaxSkipsText =
    "Unfortunately, our music licenses force us to limit the amount of tracks you can skip in an "
    "hour.";
const char* const kMaxStationsText = "I'm sorry but you may only create 100 stations.";
const char* const kExplanationTitle = "Why is this track playing?";
const char* const kSharedRenameText = "Sorry, shared stations cannot be renamed.";
const char* const kInvalidCountryEntry = "Pandora Invalid Country";
const char* const kCreatingStationPrefix = "Creating station";
// Station titles of a created station read "Song by Artist".
const char* const kTitleBy = " by ";
// The server error code shown when the station list could not be fetched.
constexpr int kStationListErrorCode = 104;

// Builds the progress text of the log: step 1 of 3 with "Enter Text" gives "Step 1/3 - Enter
// Text".
std::string stepLine(int step, int steps, const char* what) {
  return "Step " + std::to_string(step) + "/" + std::to_string(steps) + " - " + what;
}

}  // namespace

// Takes over the whole set, then fills a null member from the defaults. This keeps the rule that
// both services can be called at any time.
void STREAMER_InstallModuleTaskStationServices(const ModuleTaskStationServices& installed) {
  stationServices = installed;
  if (stationServices.setPandoraAvailable == nullptr)
    stationServices.setPandoraAvailable = kDefaultStationServices.setPandoraAvailable;
  if (stationServices.clearBreadCrumbs == nullptr)
    stationServices.clearBreadCrumbs = kDefaultStationServices.clearBreadCrumbs;
}

void STREAMER_ResetModuleTaskStationServices() { stationServices = kDefaultStationServices; }

// ------------------------------------------------------------- helpers

int BcModuleStreamerTask::statusServiceId() const {
  // Read as the browse view's service id is (BcData::viewCbid).
  return bcDecimalOr<uint16_t>(bcModule()->data().statusView().textValue("cbid"), BC_CBID_NONE);
}

// Compares the service id of the status view, not of the browse view. The station operations use
// it as their gate before they press keys.
bool BcModuleStreamerTask::statusIsPandora() const { return statusServiceId() == BC_CBID_PANDORA; }

// The flow counters outlive a task, so step_ tells a new run from a continued one. With
// createStep_ left at 3 by the last task, step_ 0 restarts at 1; with step_ 1 the count goes on. A
// flow must therefore set step_ in its first step, or it would repeat that step for ever.
int BcModuleStreamerTask::nextStep(int& counter) const {
  counter = step_ == 0 ? 1 : counter + 1;
  return counter;
}

// For flows that cannot go on. The ended() test keeps a task that has already finished from
// answering a second time.
void BcModuleStreamerTask::abandonTask(const char* why) {
  cstrmtask << "BcModuleStreamerTask -- " << why << " (" << StreamerTask::typeName(type())
            << "), task ends" << std::endl;
  // A keypad's entry or option waits for its selection's answer.
  if (!ended()) replyNavigation();
}

// For paths where a called helper may already have ended the task; a second call does nothing.
void BcModuleStreamerTask::endTask() {
  if (!ended()) taskDone();
}

// An empty current context is reused. Pushing above it would leave a blank level for the user to
// step back through.
void BcModuleStreamerTask::makeRoom(StreamSession& session) {
  if (session.currentContext().size() > 0) session.pushContext();
}

// Needs a task session, since taskSession() is dereferenced untested. pandoraMsg checks for one
// before it calls the message handlers.
void BcModuleStreamerTask::present(const std::string& description, MenuExtension* screen) {
  makeRoom(*taskSession());
  addAndSelectMenuItem(description, screen);
}

size_t BcModuleStreamerTask::refusedSearchCharacter(const std::string& text) {
  // The module reads the text up to its closing key and types printable
  // characters only: a control character (the closing key among them) or
  // one beyond ASCII would cut the sequence or land as a key.
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast makes bytes from 0x80 up compare as 128 to 255 whatever the sign of char. In UTF-8
    // "Café" the letters at 0 to 2 pass and the first byte of the accented letter, 0xC3, is
    // refused at index 3.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7e) return i;
  }
  return std::string::npos;
}

// All or nothing: the text is checked to its end before a key is sent, so a refusal leaves the
// module's prompt untouched. The callers abandon their task on false.
bool BcModuleStreamerTask::sendSearchText(const std::string& text) {
  const size_t refused = refusedSearchCharacter(text);
  if (refused != std::string::npos) {
    cstrmtask << " character " << static_cast<unsigned>(static_cast<unsigned char>(text[refused]))
              << " at " << refused << " is not one the module takes; nothing sent" << std::endl;
    return false;
  }
  bcModule()->drcCmdSearch(text, 0);
  return true;
}

void BcModuleStreamerTask::logMsgView() const {
  cstrmtask << "screenId: " << msgView_.screenId() << "  msgStr: [" << msgView_.text() << "]"
            << std::endl;
}

// Does nothing without a now-playing session, or when it is the target itself, which would mean
// copying a session onto itself.
void BcModuleStreamerTask::copyNowPlayingInto(StreamSession& session) {
  StreamSession* nowPlaying = getNowPlayingSession();
  if (nowPlaying != nullptr && nowPlaying != &session) copySessionContexts(*nowPlaying, session);
}

// The channel reads STOPPED, and the four track events go out without data so that subscribers
// drop the artist, album, song and art of what was playing.
void BcModuleStreamerTask::postPlayStopped() {
  Msg channel(StreamerEvent::ChannelChange, 0, 0);
  channel.sData = kStoppedChannel;
  taskProc()->post(channel);
  for (int cleared : {StreamerEvent::ArtistChange, StreamerEvent::AlbumChange,
                      StreamerEvent::SongChange, StreamerEvent::AlbumArtChange})
    taskProc()->post(Msg(cleared, 0, 0));
}

// ---------------------------------------------------------- station list

void BcModuleStreamerTask::pandoraStationList() {
  logOperation("pandoraStationList");
  BcModule& module = *bcModule();
  StreamSession& session = *pSession();
  // Both must hold: the status view says Pandora and the browse view is the station list.
  // Otherwise scrolling would move some other menu, so the session returns to its top and the
  // request is answered.
  if (!statusIsPandora() || module.browseScreenIdText() != kStationListScreen) {
    cstrmtask << " cbid  : " << statusServiceId() << std::endl
              << " scrid : " << module.browseScreenIdText() << std::endl
              << " Not in Pandora Station List! Punting back to top menu." << std::endl;
    session.popToTop();
    finish(StreamerEvent::GoBackStatus);
    return;
  }
  // The refresh comes before the rows are read, because the id of the first row decides whether
  // more scrolling is needed.
  refreshSessionList();
  std::vector<MenuItem> choices;
  currentContext().getChoiceList(choices);
  // An empty list has nothing above its first row to scroll to.
  const unsigned first = choices.empty() ? 1 : choices.front().id();
  if (first <= 1) {
    cstrmtask << " -- done " << std::endl;
    finish(StreamerEvent::GoBackStatus);
    return;
  }
  cstrmtask << " -- scroll up " << first - 1 << std::endl;
  // With row 8 first in view this scrolls up 7, which brings row 1 to the top. The task stays
  // open, and its next run checks the first row again and finishes once it is row 1.
  module.drcCmdScrollUp(first - 1);
  session.pushContext();
  step_ = 1;
  scrolled_ = 1;
}

// ------------------------------------------------------- create a station

void BcModuleStreamerTask::addStation() {
  logOperation("addStation");
  // Returning here leaves step_ at 0 and createStep_ untouched, so a later run that finds Pandora
  // still begins with step 1.
  if (!statusIsPandora()) {
    cstrmtask << " the module is not in Pandora; waiting for the time-out" << std::endl;
    return;
  }
  pandoraCreateStation();
}

// One call is one step. addStation calls it for a task run and pandoraCreateStationMsg for the
// search-sent screen, and both advance the same counter. Step 1 types the text, step 2 shows the
// search, step 3 takes the results and ends the task; a fourth call abandons it.
void BcModuleStreamerTask::pandoraCreateStation() {
  logOperation("pandoraCreateStation");
  StreamSession& session = *pSession();
  const int step = nextStep(createStep_);
  switch (step) {
    case 1:
      cstrmtask << stepLine(step, kCreateSteps, "Enter Text") << std::endl;
      if (!sendSearchText(string1())) {
        abandonTask("search text refused");
        return;
      }
      // Set only after the text was accepted. From now on nextStep counts upwards instead of
      // starting over.
      step_ = 1;
      break;
    case 2:
      cstrmtask << stepLine(step, kCreateSteps, "Display Search") << std::endl;
      session.popContext(2);
      session.pushContext();
      serviceScreens_.pandoraCreateStationInfo.showSearching(string1(), reqID(), session);
      break;
    case 3:
      cstrmtask << stepLine(step, kCreateSteps, "Search Results") << std::endl;
      // The results replace the searching display: its levels are popped and a fresh context is
      // pushed before the choices are cached. The keypad is told last, when the list is ready to
      // be shown.
      setListStale(true);
      session.popContext(2);
      session.pushContext();
      cacheChoices();
      postTo(session.name(), Msg(StreamerEvent::InfoScreenDone, kInfoDoneStay, 0));
      taskDone();
      break;
    default:
      cstrmtask << " step " << step << std::endl;
      abandonTask("Too many steps!");
      break;
  }
}

// Returns true when the message belongs to the create flow, which stops pandoraMsg from trying
// further handlers. False leaves the message and the session as they were.
bool BcModuleStreamerTask::pandoraCreateStationMsg() {
  StreamSession& session = *taskSession();
  if (msgView_.isPandoraSearchWaiting()) {
    logMsgView();
    // A restore has nobody at the keypad to type a search, so the prompt is left with the left
    // arrow and the restore is reported as failed.
    if (type() == Type::RestoreBreadCrumb) {
      bcModule()->drcCmdLeftArrow();
      postRestoreBreadCrumbFailure("");
      return true;
    }
    present(tr("Create Station"), &serviceScreens_.pandoraCreateStation);
    endTask();
    return true;
  }
  if (msgView_.screenId() == kSearchSentScreen) {
    logMsgView();
    // Only a search of ours has a step to show.
    if (type() == Type::AddStation) {
      pandoraCreateStation();
    } else {
      cstrmtask << " no station search runs" << std::endl;
    }
    return true;
  }
  if (msgView_.isStationCreated()) {
    logMsgView();
    setListStale(true);
    std::string title = session.title();
    // The last " by " is the cut, so a song that contains the word keeps it: "Stand by Me by
    // Artist" becomes "Stand by Me". A title without it stays whole.
    const size_t by = title.rfind(kTitleBy);
    if (by != std::string::npos) title.erase(by);
    MXPlayOptionInfo& info = serviceScreens_.playOptionInfo;
    info.setResult(kStationCreatedScreen, title, msgView_.text());
    // Without a running task the session's top levels are replaced directly; with one, an
    // InfoScreen event announces the station. The task is left open here:
    // pandoraCreateStationComplete or the acknowledgement in processMsgViewDone can end it.
    if (type() == Type::None) {
      session.popContext(2);
      session.pushContext();
    } else {
      Msg created(StreamerEvent::InfoScreen, kInfoScreenStationCreated, 0);
      created.sData = kInfoScreenCreateText;
      taskProc()->post(created);
    }
    present(tr(info.untranslatedName()), &info);
    return true;
  }
  if (msgView_.isStationCreateFailed()) {
    logMsgView();
    makeRoom(session);
    // The number at the end of the module's text is passed on as the result to show, together with
    // the session's title.
    serviceScreens_.pandoraCreateStationInfo.showResult(static_cast<int>(msgView_.trailingNumber()),
                                                        session.title(), reqID(), session);
    endTask();
    return true;
  }
  return false;
}

// Tests the screen, the service and the session before it changes anything, so a false return has
// no side effect and the call can be repeated until the module reaches the new station's list.
bool BcModuleStreamerTask::pandoraCreateStationComplete() {
  logOperation("pandoraCreateStationComplete");
  if (bcModule()->browseScreenIdText() != kStationCreatedListScreen || !statusIsPandora())
    return false;
  StreamSession* held = taskSession();
  if (held == nullptr) return false;
  StreamSession& session = *held;
  setListStale(true);
  session.popContext(4);
  session.pushContext();
  postTo(session.name(), Msg(StreamerEvent::InfoScreenDone, kInfoDoneNowPlaying, reqID()));
  updateNowPlaying(session);
  endTask();
  return true;
}

// ------------------------------------------------------- rename a station

void BcModuleStreamerTask::renameStation() {
  logOperation("renameStation");
  if (!statusIsPandora()) {
    cstrmtask << " the module is not in Pandora; waiting for the time-out" << std::endl;
    return;
  }
  pandoraRenameStation();
}

void BcModuleStreamerTask::pandoraRenameStation() {
  logOperation("pandoraRenameStation");
  // The processor runs the task again on every list position; the name is
  // typed once and the module's message ends the task.
  if (step_ != 0) return;
  cstrmtask << " rename to \"" << string1() << "\"" << std::endl;
  if (!sendSearchText(string1())) {
    abandonTask("station name refused");
    return;
  }
  // Later runs now return at the top. The saved and shared-station branches of
  // pandoraRenameStationMsg end the task.
  step_ = 1;
}

// Handles the rename prompt, the saved notice and the refusal for shared stations. The prompt
// leaves the task running, while the other two end it.
bool BcModuleStreamerTask::pandoraRenameStationMsg() {
  StreamSession& session = *taskSession();
  ModuleTaskScreens& screens = serviceScreens_;
  if (msgView_.isPandoraRename()) {
    logMsgView();
    session.pushContext();
    // User text 0 is filled with the current channel before the screen is shown, so the user edits
    // the present name instead of an empty field.
    screens.pandoraRenameStation.setUserText(0, bcModule()->channel(), session);
    present(tr("Rename Station"), &screens.pandoraRenameStation);
    return true;
  }
  if (msgView_.isStationSaved()) {
    logMsgView();
    std::string name;
    // The typed name is held by the entry one level below the current one, so two contexts are
    // needed before end() - 2 may be used. Otherwise, or if that entry has no screen, the name
    // stays empty.
    if (session.contextCount() >= 2) {
      const MenuItem& entry = (session.end() - 2)->selected();
      if (!entry.hasNoScreen()) name = entry.mx()->getUserText(0, session);
    }
    // The name has to be read before this unwinds the levels that hold it. The streamer's own
    // session is then given the unwound contexts, not the rename screens.
    MXPlayOptionInfo::unwindSession(session);
    StreamSession* own = streamerSession();
    if (own != nullptr && own != &session) copySessionContexts(session, *own);
    updateNowPlaying(session);
    setListStale(true);
    screens.playOptionInfo.setResult(kStationNoticeScreen, name, msgView_.text());
    present(tr(screens.playOptionInfo.untranslatedName()), &screens.playOptionInfo);
    taskProc()->post(Msg(StreamerEvent::StaleMenuList, 0, 0));
    endTask();
    return true;
  }
  if (msgView_.isRenameSharedStationRefused()) {
    logMsgView();
    // The user is shown a fixed, translatable notice in place of the module's own text, on top of
    // the now-playing contexts.
    copyNowPlayingInto(session);
    screens.playOptionInfo.setResult(kStationNoticeScreen, session.title(), kSharedRenameText);
    present(tr(screens.playOptionInfo.untranslatedName()), &screens.playOptionInfo);
    endTask();
    return true;
  }
  return false;
}

// ------------------------------------------------------- delete a station

void BcModuleStreamerTask::deleteStation() {
  logOperation("deleteStation");
  if (!statusIsPandora()) {
    cstrmtask << " the module is not in Pandora; waiting for the time-out" << std::endl;
    return;
  }
  pandoraDeleteStation();
}

// A six-step flow, one step a run: open the options menu, find Delete Station, confirm, then bring
// menus and sessions up to date. The right arrow is pressed in steps 1, 3 and 5; steps 2 and 4
// only let the list position pass that comes ahead of the browse view.
void BcModuleStreamerTask::pandoraDeleteStation() {
  logOperation("pandoraDeleteStation");
  BcModule& module = *bcModule();
  int step = nextStep(deleteStep_);
  // Checked on each run before the step is taken, since with this message showing the keys of the
  // next step would not reach the options menu.
  if (msgView_.screenId() == kOptionsUnavailableScreen) {
    cstrmtask << " Pandora is in read-only mode" << std::endl;
    processMsgViewDone();
    endTask();
    return;
  }
  switch (step) {
    case 1:
      cstrmtask << stepLine(step, kDeleteSteps, "Send BridgeCo to OPtions Menu") << std::endl;
      module.drcCmdRightArrow();
      step_ = 1;
      break;
    case 2:
    case 4:
      cstrmtask << stepLine(step, kDeleteSteps, "Got listpos, wiating for BrowseView") << std::endl;
      break;
    case 3:
      cstrmtask << stepLine(step, kDeleteSteps, "In Options Menu, select Delete Station")
                << std::endl;
      // A scroll takes deleteStep_ from 3 back to 2, so the next run counts to 3 and looks again.
      // Once no scroll is needed the wanted row is selected and the right arrow opens it.
      if (playOptionsScroll(kDeleteOption)) {
        // Scrolled (or gave up, which ended the task): this step again.
        --deleteStep_;
      } else {
        module.drcCmdRightArrow();
      }
      break;
    case 5:
      cstrmtask << stepLine(step, kDeleteSteps, "In Delete Station Menu, select Yes") << std::endl;
      // Pressed without any scrolling, so the step relies on Yes being the row the menu opens on.
      module.drcCmdRightArrow();
      break;
    case 6: {
      cstrmtask << stepLine(step, kDeleteSteps,
                            "Station has been deleted. Update menu and sessions.")
                << std::endl;
      StreamSession& session = *pSession();
      refreshSessionList();
      // The list's size counts rows the module has not sent yet: only a row
      // it sent can be selected.
      std::vector<MenuItem> rows;
      currentContext().getChoiceList(rows);
      // Rows missing from a list that reports a size end the task. A list of size 0 is accepted:
      // it goes on without a selection, as when the last station was deleted.
      if (rows.empty() && currentContext().size() > 0) {
        abandonTask("the station list came without its rows");
        return;
      }
      if (!rows.empty()) currentContext().selectedItem(0);
      // Now playing is updated from a copy with an extra level, so the user's own session stays on
      // the station list.
      StreamSession copy(session.name(), session.topLevel());
      copy.copyContextList(session);
      copy.pushContext();
      updateNowPlaying(copy);
      stationServices.clearBreadCrumbs();
      StreamSession* own = streamerSession();
      if (own != nullptr && own != &session) copySessionContexts(session, *own);
      module.drcCmdInformation();
      postTo(session.name(), Msg(StreamerEvent::InfoScreenDone, kInfoDoneStay, 0));
      taskProc()->post(Msg(StreamerEvent::StaleMenuList, 0, 0));
      postPlayStopped();
      // The stored restore record goes too, since it could still lead back to the station just
      // deleted.
      STREAMER_ModuleTaskPlayServices().clearServiceRestore(kPandoraProviderMode);
      taskDone();
      break;
    }
    default: abandonTask("Too many steps!"); break;
  }
}

// ------------------------------------------------------ Pandora messages

void BcModuleStreamerTask::pandoraMsg() {
  logOperation("pandoraMsg");
  logMsgView();
  if (taskSession() == nullptr) {
    // No task has run yet: no keypad to show it to.
    cstrmtask << " no session to show the message in" << std::endl;
    bcModule()->drcCmdLeftArrow();
    return;
  }
  // The first handler that returns true owns the message and the rest are not called. What none of
  // them claims is shown by the generic path below.
  if (pandoraSubscriptionError() || pandoraNotAvailableMsg() || pandoraCreateStationMsg() ||
      pandoraRenameStationMsg() || pandoraMaxSkipsMsg() || pandoraMaxStationsMsg() ||
      pandoraInvalidCountryMsg())
    return;
  const std::string text = msgView_.text();
  std::string title;
  if (msgView_.screenId() == kExplanationScreen) {
    title = kExplanationTitle;
  } else if (msgView_.isTrackLiked() || msgView_.isTrackBanned()) {
    // Like and ban answers concern the track, so they carry its name; other messages carry the
    // session's title.
    title = bcModule()->track();
  } else {
    title = taskSession()->title();
  }
  pandoraGenericMsg(title);
  // A delete task outlives ordinary messages because its steps are still running; only an
  // unavailable context menu stops it. For other tasks a text that starts with "Creating station"
  // is a progress notice, so the task waits for the result. rfind with position 0 matches at the
  // start of the text only.
  if (type() == Type::DeleteStation) {
    if (msgView_.isContextMenuUnavailable()) endTask();
  } else if (text.rfind(kCreatingStationPrefix, 0) != 0) {
    endTask();
  }
}

void BcModuleStreamerTask::pandoraGenericMsg(const std::string& title) {
  logOperation("pandoraGenericMsg");
  logMsgView();
  // The copy comes before present, because copying afterwards would overwrite the notice just
  // added.
  copyNowPlayingInto(*taskSession());
  MXPlayOptionInfo& info = serviceScreens_.playOptionInfo;
  info.setResult(static_cast<int>(msgView_.screenId()), title, msgView_.text());
  present(tr(info.untranslatedName()), &info);
}

bool BcModuleStreamerTask::pandoraSubscriptionError() {
  if (!msgView_.isPandoraSubscriptionError()) return false;
  logOperation("pandoraSubscriptionError");
  // A restore is only reported as failed; the playing stream and the keypad's session are left
  // alone.
  if (type() == Type::RestoreBreadCrumb) {
    postRestoreBreadCrumbFailure("");
    return true;
  }
  StreamSession& session = *taskSession();
  MenuExtension* streamer = STREAMER_TaskServices().streamer();
  if (streamer != nullptr) streamer->sendControl(kControlStop, 0, session);
  makeRoom(session);
  STREAMER_ModuleTaskPlayServices().clearServiceRestore(kPandoraProviderMode);
  MXPandoraAcctInactiveInfo& inactive = serviceScreens_.pandoraAcctInactive;
  addAndSelectMenuItem(tr(inactive.untranslatedName()), &inactive);
  bcModule()->drcCmdLeftArrow();
  // The left arrow has already left this message. With the view cleared, a later
  // processMsgViewDone finds it empty and returns before it pops any context.
  msgView_.clear();
  endTask();
  return true;
}

// Covers the options-unavailable and feedback screens with fixed texts. It claims the message
// without ending the task; a delete task sees the options screen on its next run and ends itself
// there.
bool BcModuleStreamerTask::pandoraNotAvailableMsg() {
  const unsigned screenId = msgView_.screenId();
  if (screenId != kOptionsUnavailableScreen && screenId != kFeedbackScreen) return false;
  logOperation("pandoraNotAvailableMsg");
  logMsgView();
  StreamSession& session = *taskSession();
  makeRoom(session);
  const std::string text = screenId == kOptionsUnavailableScreen
                               ? BcDRC::pandoraErrorText(kMaintenanceCode)
                               : std::string(kFeedbackNotAllowed);
  MXPlayOptionInfo& info = serviceScreens_.playOptionInfo;
  info.setResult(static_cast<int>(screenId), session.title(), text);
  addAndSelectMenuItem(tr(info.untranslatedName()), &info);
  return true;
}

bool BcModuleStreamerTask::pandoraMaxSkipsMsg() {
  if (msgView_.screenId() != kMaxSkipsScreen) return false;
  logOperation("pandoraMaxSkipsMsg");
  logMsgView();
  copyNowPlayingInto(*taskSession());
  MXPlayOptionInfo& info = serviceScreens_.playOptionInfo;
  info.setResult(kMaxSkipsScreen, "", kMaxSkipsText);
  present(tr(info.untranslatedName()), &info);
  endTask();
  return true;
}

bool BcModuleStreamerTask::pandoraMaxStationsMsg() {
  // While a track is being rated the message is passed on, so pandoraGenericMsg shows it with the
  // module's own text.
  if (!msgView_.isMaximumStations() || type() == Type::PlayOptsRateTrack) return false;
  logOperation("pandoraMaxStationsMsg");
  logMsgView();
  MXPlayOptionInfo& info = serviceScreens_.playOptionInfo;
  info.setResult(kStationNoticeScreen, "", kMaxStationsText);
  present(tr(info.untranslatedName()), &info);
  endTask();
  return true;
}

bool BcModuleStreamerTask::pandoraInvalidCountryMsg() {
  if (msgView_.screenId() != kInvalidCountryScreen) return false;
  logOperation("pandoraInvalidCountryMsg");
  // Posted whatever the task type is, so a restore in progress learns of the failure; Pandora is
  // then marked unavailable before the notice is shown.
  taskProc()->post(Msg(StreamerEvent::RestoreBreadCrumbFailure, 0, 0));
  stationServices.setPandoraAvailable(false);
  present(kInvalidCountryEntry, &serviceScreens_.pandoraInvalidCountry);
  endTask();
  return true;
}

// Asks the module directly instead of reading msgView_, and returns false when the list has no
// error. Outside a restore it shows a server error, for which a task session must exist because
// present uses it untested.
bool BcModuleStreamerTask::pandoraRetrievingStationsError() {
  if (!bcModule()->isPandoraStationListError()) return false;
  logOperation("pandoraRetrievingStationsError");
  if (type() == Type::RestoreBreadCrumb) {
    postRestoreBreadCrumbFailure("");
    return true;
  }
  MXServerError& error = serviceScreens_.serverError;
  error.setErrorText(STREAMER_SourceErrorText(kStationListErrorCode));
  present(tr("Retrieving Stations Error"), &error);
  endTask();
  return true;
}
