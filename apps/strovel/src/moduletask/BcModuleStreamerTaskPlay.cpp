// The module task's play controls and play options: stop, the transport and
// mode keys a keypad sends, rating the playing track, Pandora's options menu
// and the choice of one of its entries, and the hooks that follow the
// module's play state, current play id and media-server sort capabilities.
#include <ostream>
#include <string>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "FatalReport.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "Msg.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/BcModuleStreamerTaskPlay.cpp");

namespace {

using Type = StreamerTaskType;

const ModuleTaskPlayServices kDefaultPlayServices = {
    [](const std::string&) { return static_cast<MenuExtension*>(nullptr); },
    [](int) {},
};
ModuleTaskPlayServices playServices = kDefaultPlayServices;

// The options the rating chooses, as the module's options list shows them.
const char* const kLikeOption = "I like this Track";
const char* const kDislikeOption = "I don't like this Track";
// Choosing it ends the task: the rename goes on in a screen of its own.
const char* const kRenameOption = "Rename Station";
// The media server's top list, which answers no sort capabilities.
const char* const kMediaServerTopScreen = "102.1";
const char* yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

void STREAMER_InstallModuleTaskPlayServices(const ModuleTaskPlayServices& installed) {
  playServices = installed;
  if (playServices.pandoraOptionsMenu == nullptr)
    playServices.pandoraOptionsMenu = kDefaultPlayServices.pandoraOptionsMenu;
  if (playServices.clearServiceRestore == nullptr)
    playServices.clearServiceRestore = kDefaultPlayServices.clearServiceRestore;
}

void STREAMER_ResetModuleTaskPlayServices() { playServices = kDefaultPlayServices; }

const ModuleTaskPlayServices& STREAMER_ModuleTaskPlayServices() { return playServices; }

bool STREAMER_IsControlCode(long long code) {
  return (code >= StreamerControl_None && code <= StreamerControl_MuteToggle) ||
         (code >= StreamerControl_ShuffleOn && code <= StreamerControl_RepeatToggle);
}

// ------------------------------------------------------------- controls

void BcModuleStreamerTask::stop() {
  logOperation("stop");
  if (step_ == 1 || bcModule()->isPlayEmpty()) {
    taskDone();
    return;
  }
  step_ = 1;
  bcModule()->drcCmdStop();
}

// A control is done once the module has answered it: what the module says
// of a stop, say, would otherwise reach the task that follows as that
// task's answer. The status read after its keys is answered after them.
void BcModuleStreamerTask::sendControl() {
  if (step_ == 1) {
    endsAtStatusRead();
    return;
  }
  const long long code = d1();
  cstrmtask << "BcModuleStreamerTask::sendControl()"
            << " " << code << std::endl;
  BcModule& module = *bcModule();
  // The code comes from a keypad or a QIO client: one that is no control
  // is refused, not sent.
  if (!STREAMER_IsControlCode(code)) {
    cstrmtask << "BcModuleStreamerTask::sendControl()"
              << " Invalid Control Command " << code << ", refused" << std::endl;
    taskDone();
    return;
  }
  switch (code) {
    case StreamerControl_PlayPause: module.drcCmdPlayPause(); break;
    case StreamerControl_Stop: module.drcCmdStop(); break;
    case StreamerControl_Pause: {
      // Radio streams without a pause are paused by muting them.
      const int mode = STREAMER_TaskServices().providerMode();
      const bool radio = mode == ProviderMode_VTuner || mode == ProviderMode_TuneIn;
      if (!radio || module.isControlPause())
        module.drcCmdPlayPause();
      else if (module.isMuted())
        module.drcCmdMuteOff();
      else
        module.drcCmdMuteOn();
      break;
    }
    case StreamerControl_Previous:
    case StreamerControl_Next:
      code == StreamerControl_Previous ? module.drcCmdPrevious() : module.drcCmdNext();
      // The module mutes while it changes tracks; the mute-off key comes a
      // second later, and the task ends with its answer.
      pauseThen([this] {
        bcModule()->drcCmdMuteOff();
        readStatusAfterKeys();
        step_ = 1;
      });
      return;
    case StreamerControl_MuteOff: module.drcCmdMuteOff(); break;
    case StreamerControl_MuteOn: module.drcCmdMuteOn(); break;
    case StreamerControl_MuteToggle: module.drcCmdMuteToggle(); break;
    case StreamerControl_ShuffleOn: module.setShuffleMode(BcShuffleMode::On); break;
    case StreamerControl_ShuffleOff: module.setShuffleMode(BcShuffleMode::Off); break;
    case StreamerControl_ShuffleToggle: module.setShuffleMode(BcShuffleMode::Toggle); break;
    case StreamerControl_RepeatAll: module.setRepeatMode(BC_REPEAT_ALL); break;
    case StreamerControl_RepeatSingle: module.setRepeatMode(BC_REPEAT_SINGLE); break;
    case StreamerControl_RepeatOff: module.setRepeatMode(BC_REPEAT_OFF); break;
    case StreamerControl_RepeatToggle: module.setRepeatMode(BC_REPEAT_TOGGLE); break;
    default: taskDone(); return;  // StreamerControl_None sends nothing
  }
  readStatusAfterKeys();
  step_ = 1;
}

// --------------------------------------------------------- play options

void BcModuleStreamerTask::rateTrack() {
  const long long rating = d1();
  ASSERT_MSG_SHOWN(rating == kRatingLike || rating == kRatingDislike,
                   "(rating==StreamerRating_Like||rating==StreamerRating_Dislike)",
                   "Invalid rating");
  const int mode = STREAMER_TaskServices().providerMode();
  cstrmtask << "BcModuleStreamerTask::rateTrack()"
            << " " << rating << std::endl
            << "BcModuleStreamerTask::rateTrack()"
            << " Play mode is " << mode << std::endl;
  if (mode == ProviderMode_Pandora) {
    choosePlayOption(rating == kRatingLike ? kLikeOption : kDislikeOption);
  } else if (mode == ProviderMode_TuneIn) {
    tuneinFavorite(static_cast<int>(rating));
  } else {
    taskDone();
  }
}

void BcModuleStreamerTask::optionsMenu() {
  logOperation("optionsMenu");
  cstrmtask << " " << string1() << std::endl;
  BcModule& module = *bcModule();
  StreamSession& session = *pSession();
  if (module.isPlayView()) {
    if (!module.isPandoraService()) {
      finish(StreamerEvent::SelectItemStatus, kStatusNotAvailable);
      return;
    }
    StreamSession* nowPlaying = getNowPlayingSession();
    if (nowPlaying != nullptr && nowPlaying != &session) copySessionContexts(*nowPlaying, session);
    MenuExtension* options = nullptr;
    if (currentContext().size() == 0)
      options = playServices.pandoraOptionsMenu(nowPlaying == nullptr ? "" : nowPlaying->title());
    if (options == nullptr) {
      reply(StreamerEvent::SelectItemStatus, kStatusNotAvailable);
    } else {
      addAndSelectMenuItem(options->name(), options);
    }
    taskDone();
  } else if (reconciling_) {
    // The module answered the Information key with another view: the task
    // ends here and sends no second key.
    cstrmtask << " !! Transition to Play View Failed. No Options Menu for you!" << std::endl;
    taskDone();
  } else {
    cstrmtask << "Not in Play View, transitioning now..." << std::endl;
    module.drcCmdInformation();
    reconciling_ = 1;
  }
}

bool BcModuleStreamerTask::playOptionsScroll(const std::string& option) {
  logOperation("playOptionsScroll");
  cstrmtask << " " << option << std::endl;
  BcModule& module = *bcModule();
  if (module.selectedLineText() == option) {
    cstrmtask << "\"" << option << "\" is selected. Not scrolling" << std::endl;
    return false;
  }
  BcTextTag line;
  const int position = listPosition();
  if (!module.findBrowseLine(option, line) || position < 0) {
    // The module's list (its own texts, maybe translated) lacks the option,
    // or it reported no cursor: nothing to choose.
    cstrmtask << "Could not find Option Menu Item \"" << option << "\""
              << (position < 0 ? " (no list position)" : "") << std::endl;
    taskDone();
    return true;
  }
  const long long n = static_cast<long long>(STREAMER_ParsePid(line.id)) - position + 1;
  if (n == 0) return false;
  cstrmtask << " scrolling " << n << std::endl;
  module.scrollLines(static_cast<int>(n));
  return true;
}

void BcModuleStreamerTask::selectPlayOption() { choosePlayOption(string1()); }

void BcModuleStreamerTask::choosePlayOption(const std::string& option) {
  logOperation("selectPlayOption");
  cstrmtask << " " << option << std::endl;
  if (STREAMER_TaskServices().providerMode() != ProviderMode_Pandora) {
    taskDone();
    return;
  }
  if (msgView_.isPandoraOptionsUnavailable() || msgView_.isFeedbackNotAllowed()) {
    processMsgViewDone();
    if (!ended()) taskDone();
    return;
  }
  if (step_ == 1) {
    // Chosen already: the module's message about it ends the task.
    return;
  }
  if (selected_ == 1) {
    if (playOptionsScroll(option)) return;
    bcModule()->drcCmdRightArrow();
    step_ = 1;
    if (option == kRenameOption) taskDone();
    return;
  }
  bcModule()->drcCmdRightArrow();
  selected_ = 1;
}

// ------------------------------------------------------------------ hooks

void BcModuleStreamerTask::processPlayChange() {
  logOperation("processPlayChange");
  if (pandoraCreateStationComplete()) return;
  StreamSession* session = sessionOrNull();
  if (step_ == 1 && session != nullptr && session->selectedType() == MenuItemType_NowPlaying)
    execute();
}

void BcModuleStreamerTask::processCurrentPlayId(const std::string& playId) {
  logOperation("processCurrentPlayId");
  cstrmtask << " " << playId << std::endl;
  StreamSession* session = sessionOrNull();
  if (playId.empty() || session == nullptr || session->atTop()) return;
  STREAMER_TaskServices().curPlayId(playId);
  StreamSession* nowPlaying = getNowPlayingSession();
  if (session->selectedType() == MenuItemType_NowPlaying && nowPlaying != nullptr &&
      nowPlaying != session)
    copySessionContexts(*nowPlaying, *session);
}

void BcModuleStreamerTask::processUPnPGetSortCaps(const std::string& caps) {
  logOperation("processUPnPGetSortCaps");
  BcModule& module = *bcModule();
  cstrmtask << "  playable_=" << yesNo(playable_) << ", type_=" << StreamerTask::typeName(type())
            << ", reconciling_=" << yesNo(reconciling_) << ", scrid=" << module.browseScreenIdText()
            << " cbid=" << module.viewCbid() << std::endl;
  if (reconciling_ || type() != Type::SelectAbsoluteItem || !module.isDlnaView()) return;
  if (caps.empty() && !playable_ && module.browseScreenIdText() != kMediaServerTopScreen)
    processSourceError(kSourceErrorServerLost);
}
