// The system machine between a stream being asked for and the stream
// playing: loading (the keypads show "Loading..." and the metadata that
// arrives meanwhile is held back until the stream plays), restoring (a
// provider's last stream or a favourite is replayed, watched by a guard
// timer that each breadcrumb step restarts and that counts only while the
// module can be reached, with one retry for radio by URL and one for a
// media server that has gone), the SiriusXM server-error loop and
// restoringFailed (the failure is shown until anything plays).
//
// A restore is one job of the machine: every task it asks of the module is
// kept in its StreamerJob. When the module goes out of reach the restore
// lets all of it go, whatever the task processor would have kept; once the
// module is back, it first hears what the module kept (its first status,
// ModulePlayReport) and asks its attempt again whole only when the module
// does not play the restored item. The zone's OFF ends it, and nothing of
// it runs once it has ended.
//
// Messages are handed from one state to the next by posting them to the
// machine again after the transition: the framework allows one transition
// per message, and a posted message is handled in the state current by then.
#include <string>

#include "KeypadDisplay.h"
#include "Locale.h"
#include "QVTree.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StreamerUtil.h"
#include "StrovelSysProxy.h"
#include "StrovelSysProxyNowPlaying.h"
#include "dbstrm.h"

using namespace sysproxy;

namespace {

using namespace StreamerEvent;

// A message no state handles: while the SiriusXM timer holds it, an error
// does not bring the machine back into the retry loop.
constexpr int kNoEvent = 0;

// "No item" leaves the item element out of a source-screen field.
constexpr int kNoItem = 0;

const char* const kMediaServerGone = "Could not find the last used media server.";

bool isRadioMode(int mode) { return mode == ProviderMode_VTuner || mode == ProviderMode_TuneIn; }

bool isPlaying(const Msg& msg) { return msg.d1 == PlayState_Play || msg.d1 == PlayState_Paused; }

// Radio sends "artist - title" as one text; false when it has no artist.
bool splitArtistSong(const std::string& text, std::string& artist, std::string& song) {
  const size_t at = text.find(kArtistSeparator);
  if (at == std::string::npos) return false;
  artist = text.substr(0, at);
  song = text.substr(at + std::string(kArtistSeparator).size());
  return true;
}

Msg failureMsg(const std::string& text) {
  Msg failure(RestoreBreadCrumbFailure, 0, 0);
  failure.sData = text;
  return failure;
}

}  // namespace

// ---- drawing ------------------------------------------------------------------------

void StrovelSysProxy::showSourceScreenWithoutStatus() {
  const DisplayStreamerView* view = SYSPROXY_Services().streamerView;
  if (view != nullptr) sendSourceScreen(*display_, *view, false);
}

void StrovelSysProxy::reapplyShuffleAndRepeat() {
  if (streamer().isLocalMediaMode()) {
    // The listener's shuffle and repeat settings follow them to the source;
    // a stored text outside the tables counts as the default.
    streamer().sendControl(STREAMER_ShuffleTextToControl(readText(kShuffleText)), 0, session_);
    streamer().sendControl(STREAMER_RepeatTextToControl(readText(kRepeatText)), 0, session_);
  } else {
    streamer().sendControl(StreamerControl_ShuffleOff, 0, session_);
    streamer().sendControl(StreamerControl_RepeatAll, 0, session_);
  }
}

StreamSession& StrovelSysProxy::retrySession() {
  return restoreSession_ != nullptr ? *restoreSession_ : session_;
}

void StrovelSysProxy::armRestoreTimer(const Msg& msg, unsigned ticks) {
  restoreTimer.stop();
  restoreTimer.post(this, msg, ticks);
  if (!streamer().bcModule().isReachable()) restoreTimer.hold();
}

void StrovelSysProxy::queueRestoreStep(StreamerTaskType type, StreamSession& session, int d1) {
  restoring_.steps.add(streamer().queueTask(type, session, 0, d1, 0, "", ""));
}

// The module's play state is reported a moment after it changes: a play
// reported before the stop has ended may be the one it stops (the station
// of a restore that the zone's OFF ended, say), not the restored one.
void StrovelSysProxy::stopWhatPlays() {
  const int state = streamer().playState();
  const bool plays =
      state == PlayState_Play || state == PlayState_Paused || state == PlayState_Loading;
  const auto step = [this, plays](const StreamerTask& task) {
    restoring_.steps.add(task);
    if (plays) restoring_.stopping.add(task);
  };
  const auto queue = [this](StreamerTaskType type) {
    return streamer().queueTask(type, session_, 0, 0, 0, "", "");
  };
  switch (streamer().providerMode()) {
    case ProviderMode_AirPlay:
      step(streamer().airPlayPrevent(session_));
      step(streamer().airPlayBusy(session_));
      step(streamer().airPlayAllow(session_));
      break;
    case ProviderMode_Party:
      step(queue(StreamerTaskType::WhaLeaveParty));
      step(queue(StreamerTaskType::GoToPlayView));
      break;
    default: step(queue(StreamerTaskType::Stop)); break;
  }
}

bool StrovelSysProxy::letGoOfRestore() {
  restoring_.stopping = StreamerJob();
  return restoring_.steps.withdraw();
}

void StrovelSysProxy::askRestore(RestoreAsk ask) {
  restoring_.ask = ask;
  letGoOfRestore();
  if (!streamer().bcModule().isReachable()) {
    restoring_.phase = RestorePhase::Held;
    return;
  }
  restoring_.phase = RestorePhase::Asked;
  restoring_.asked = true;
  StreamerJob* steps = &restoring_.steps;
  switch (ask) {
    case RestoreAsk::Walk:
      stopWhatPlays();
      streamer().restore(restoreObject_, session_, steps);
      break;
    case RestoreAsk::ByUrl: streamer().restore(restoreObject_, retrySession(), steps); break;
    case RestoreAsk::ServerHome:
      queueRestoreStep(StreamerTaskType::GoTo, retrySession(), StreamSource_MediaServer);
      break;
    case RestoreAsk::ServerAgain:
      queueRestoreStep(StreamerTaskType::GoToPlayView, retrySession());
      streamer().restore(restoreObject_, retrySession(), steps);
      break;
    case RestoreAsk::Record: streamer().restore(restoreObject_, session_, steps); break;
  }
}

// What the restore asked may not have reached the module, or was cut off
// part way, and the task processor would keep some of it and answer the
// rest: the restore lets all of it go, and its limit waits meanwhile. Once
// the module is back and has started, the task processor asks the view it
// shows before anything else, whose status tells what it kept
// (ModulePlayReport).
void StrovelSysProxy::restoreModuleReach(bool reachable) {
  if (!reachable) {
    restoreTimer.hold();
    if (restoring_.phase == RestorePhase::Held) return;
    letGoOfRestore();
    restoring_.phase = RestorePhase::Held;
    cstreamer << "StrovelSysProxy::restoringHndlr the module went: the restore waits for it"
              << std::endl;
    return;
  }
  restoreTimer.resume();
  if (restoring_.phase != RestorePhase::Held) return;
  restoring_.phase = RestorePhase::Checking;
}

// A module that plays or holds the restored item needs nothing more: a walk
// would only hold up the keypads. A play id that differs is another item;
// one that is missing on either side (a stream played by its URL) does not
// tell them apart.
void StrovelSysProxy::judgeModulePlayReport(const Msg& report) {
  const std::string& playId = report.sData;
  const bool kept =
      (report.d1 == PlayState_Play || report.d1 == PlayState_Paused) &&
      (playId.empty() || restoreObject_.playId.empty() || playId == restoreObject_.playId);
  if (kept) {
    cstreamer << "StrovelSysProxy::restoringHndlr the module is back and plays the restored item"
              << std::endl;
    letGoOfRestore();
    restoring_.phase = RestorePhase::Asked;
    post(Msg(RestoreSuccess, 0, 0));
    return;
  }
  cstreamer << "StrovelSysProxy::restoringHndlr the module is back and does not play the "
               "restored item: restore asked"
            << (restoring_.asked ? " again" : "") << std::endl;
  askRestore(restoring_.ask);
}

// ---- loading ------------------------------------------------------------------------

const Msg* StrovelSysProxy::loadingHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::ENTER:
    case Msg::START:
      // Entered as a transition's target both arrive; on the way to a child
      // only the first: the entry work runs once per visit.
      if (!loading_.entered) enterLoading();
      return nullptr;
    case Msg::EXIT: leaveLoading(); return msg;
    case ArtistChange:
      lastArtist_ = msg->sData;
      cstreamer << "CSysProxy::loadingHndlr StreamerEvent_ArtistChange - artist = " << msg->sData
                << std::endl;
      loading_.artist = msg->sData;
      return nullptr;
    case ChannelChange:
      cstreamer << "CSysProxy::loadingHndlr StreamerEvent_ChannelChange - artist = " << msg->sData
                << std::endl;
      loading_.channel = msg->sData;
      return nullptr;
    case AlbumChange:
      cstreamer << "CSysProxy::loadingHndlr StreamerEvent_AlbumChange - album = " << msg->sData
                << std::endl;
      loading_.album = msg->sData;
      return nullptr;
    case SongChange:
      cstreamer << "CSysProxy::loadingHndlr StreamerEvent_SongChange - song = " << msg->sData
                << std::endl;
      loadingSongChange(msg->sData);
      return nullptr;
    case AlbumArtChange:
      cstreamer << "CSysProxy::loadingHndlr StreamerEvent_AlbumArtChange - albumUrl = "
                << msg->sData << std::endl;
      loading_.albumArtUrl = msg->sData;
      return nullptr;
    case PlayChange:
      if (isPlaying(*msg)) {
        stoppedTimer.stop();
        cstreamer << "CSysProxy::loadingHndlr StreamerEvent_PlayChange" << std::endl;
        STATE_TRANSITION(&running);
      }
      return nullptr;
    case RefreshMetaData: showSourceField(loadingText(), SourceField_Song, kNoItem); return nullptr;
    case RefreshStatusField: return nullptr;
    default: return msg;
  }
}

void StrovelSysProxy::enterLoading() {
  loading_ = LoadingTexts();
  loading_.entered = true;
  cstreamer << "CSysProxy::loadingHndlr START_EVT" << std::endl;
  clearDisplayTextNodes();
  theQVTree.set(kSongName, loadingText(), kUnchecked);
  theQVTree.set(kAlbumCoverUrl, std::string(), kUnchecked);
  showSourceScreenWithoutStatus();
  for (int field :
       {SourceField_ModeName, SourceField_AlbumArt, SourceField_Channel, SourceField_Status})
    showSourceField("", field, kNoItem);
  showSourceField(loadingText(), SourceField_Song, kNoItem);
}

void StrovelSysProxy::leaveLoading() {
  cstreamer << "CSysProxy::loadingHndlr EXIT_EVT" << std::endl;
  loading_.entered = false;
  theQVTree.set(kChannelName, loading_.channel, kUnchecked);
  theQVTree.set(kArtistName, loading_.artist, kUnchecked);
  theQVTree.set(kAlbumName, loading_.album, kUnchecked);
  theQVTree.set(kSongName, loading_.song, kUnchecked);
  showSourceScreen();
  if (!loading_.albumArtUrl.empty()) {
    theQVTree.set(kAlbumCoverUrl, loading_.albumArtUrl, kUnchecked);
    showSourceField(loading_.albumArtUrl, SourceField_AlbumArt, kNoItem);
  }
}

void StrovelSysProxy::loadingSongChange(const std::string& text) {
  if (!isRadioMode(streamer().providerMode())) {
    loading_.song = text;
    return;
  }
  if (!splitArtistSong(text, loading_.artist, loading_.song)) {
    loading_.artist = lastArtist_;
    loading_.song = text;
  }
}

// ---- restoring ----------------------------------------------------------------------

const Msg* StrovelSysProxy::restoringHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: startRestoring(); return nullptr;
    case Msg::EXIT:
      cstreamer << "StrovelSysProxy::restoringHndlr EXIT_EVT" << std::endl;
      // However the restore ends, nothing of it runs after (the task
      // processor hears of each withdrawal itself, so no view that its task
      // in hand awaits holds up what is asked next, the zone's stop as it
      // goes off); the SiriusXM loop, which enters restoring without its
      // start, begins afresh.
      letGoOfRestore();
      restoring_ = RestoreAttempt();
      restoreTimer.stop();
      streamer().goToPlayView(0, session_);
      restorePending_ = false;
      return msg;
    case RestoreBreadCrumbStep:
      // Progress: the guard starts again, unless the restore is past it.
      if (restoreTimer.isArmed() || restoreTimer.isHeld())
        armRestoreTimer(failureMsg(""), kRestoreGuardTicks);
      return nullptr;
    case ModuleReach: restoreModuleReach(msg->d1 != 0); return nullptr;
    case ModulePlayReport:
      if (restoring_.phase == RestorePhase::Checking) judgeModulePlayReport(*msg);
      return nullptr;
    case PlayChange:
      // Once the module has been out of reach, its report tells what it
      // kept; a play state from before counts for nothing, and so does one
      // from before the walk's stop of what played.
      if (isPlaying(*msg) && restoring_.phase == RestorePhase::Asked &&
          !restoring_.stopping.isOpen()) {
        cstreamer << "StrovelSysProxy::restoringHndlr StreamerEvent_PlayChange" << std::endl;
        post(Msg(RestoreSuccess, 0, 0));
      }
      return nullptr;
    case RestoreSuccess:
      cstreamer << "StrovelSysProxy::restoringHndlr StreamerEvent_RestoreSuccess" << std::endl;
      STATE_TRANSITION(&running);
      return nullptr;
    case RestoreBreadCrumbFailure: restoreFailed(*msg); return nullptr;
    case RestoreService:
      if (msg->d1 != 0) retryMediaServer(*msg);
      return nullptr;
    case ErrorMsg:
      // A provider's last-played entry that fails is not offered again.
      if (restoreObject_.type == StreamerRestoreObject::kServiceRestoreType)
        streamer().clearServiceRestore(restoreObject_.mode);
      return msg;
    case PlayModeChange:
      if (restoreObject_.useUrl && restoring_.mode == ProviderMode_TuneIn)
        streamer().setProviderMode(ProviderMode_TuneIn);
      reapplyShuffleAndRepeat();
      return nullptr;
    // The power's return would ask for the stream again by its URL: the
    // restore brings the station back itself, once.
    case ResumePlayback: return nullptr;
    case kBusKeyOn:
      // An ON that repeats one starts nothing new; it still has the last
      // word over an OFF before it.
      setZoneOn(true);
      if (msg->sData != kNoRestore) takeBackZoneOff();
      return nullptr;
    case GotoPlayView: return nullptr;
    default: return msg;
  }
}

void StrovelSysProxy::startRestoring() {
  StreamerRestoreObject& record = restoreObject_;
  restoring_ = RestoreAttempt();
  record.useUrl = false;
  restoring_.mode = record.mode;
  sendKeypadEvent(*display_, kBusInitDisplay, kSourceScreen, restoring_.mode);
  // A favourite becomes the provider's last-played entry.
  if (record.type == StreamerRestoreObject::kFavoriteType) streamer().saveServiceRestore(record);
  armRestoreTimer(failureMsg(""), kRestoreGuardTicks);
  askRestore(RestoreAsk::Walk);
}

void StrovelSysProxy::restoreFailed(const Msg& failure) {
  const bool first = restoring_.firstFailure;
  restoring_.firstFailure = false;
  if (first && isRadioMode(restoring_.mode)) {
    // Radio stations come back by their URL when their menu path is gone.
    restoreObject_.useUrl = true;
    askRestore(RestoreAsk::ByUrl);
    armRestoreTimer(failureMsg(""), kRetryGuardTicks);
    return;
  }
  if (first && restoring_.mode == ProviderMode_MediaServer &&
      failure.sData == tr(kMediaServerGone)) {
    // The server may come back: the media server's top level, and another
    // try a little later.
    Msg again(RestoreService, 1, 0);
    again.sData = failure.sData;
    armRestoreTimer(again, kMediaServerRetryTicks);
    askRestore(RestoreAsk::ServerHome);
    return;
  }
  theQVTree.set(kSongName, std::string(), kChecked);
  STATE_TRANSITION(&restoringFailed);
  // restoringFailed shows the text.
  post(failure);
}

void StrovelSysProxy::retryMediaServer(const Msg& msg) {
  askRestore(RestoreAsk::ServerAgain);
  armRestoreTimer(failureMsg(msg.sData), kRetryGuardTicks);
}

// ---- the SiriusXM server-error loop ---------------------------------------------------

const Msg* StrovelSysProxy::siriusxmSvrErrHndlr(const Msg* msg) {
  SiriusRetries& loop = sirius_;
  switch (msg->event) {
    case Msg::START:
      loop = SiriusRetries();
      // Asked again after the module was out of reach, the loop's restore
      // is its own: the record again, nothing stopped first.
      restoring_.ask = RestoreAsk::Record;
      // A restore is under way: the menus its walk passes through (the
      // SiriusXM screen) start no second one.
      restorePending_ = true;
      siriusxmSvrErrTimer.stop();
      siriusxmSvrErrTimer.post(this, Msg(RestoreService, 0, 0), kSiriusRetryTicks);
      return nullptr;
    case Msg::EXIT:
      // A retry still pending would start a restore from whatever state
      // comes next.
      siriusxmSvrErrTimer.stop();
      return msg;
    case RestoreService:
      streamer().getServiceRestore(restoreObject_, ProviderMode_SiriusXM);
      if (streamer().isRestoreValid(restoreObject_)) {
        askRestore(RestoreAsk::Record);
      } else {
        STATE_TRANSITION(&restoringFailed);
        post(failureMsg(""));
      }
      return nullptr;
    case ErrorMsg:
      if (loop.menuAccessed) return nullptr;
      if (loop.gaveUp) {
        if (msg->d2 != 0) siriusGiveUpToError(*msg);
        return nullptr;
      }
      if (msg->d1 != kSourceErrorServerLost && msg->d1 != kSourceErrorServerUnreachable) return msg;
      siriusRetry(*msg);
      return nullptr;
    case RestoreBreadCrumbFailure:
      if (loop.menuAccessed) return nullptr;
      if (loop.gaveUp) {
        if (msg->d2 != 0) siriusGiveUpToFailure(*msg);
        return nullptr;
      }
      siriusRetry(*msg);
      return nullptr;
    case MenuAccessed:
      siriusxmSvrErrTimer.stop();
      loop.menuAccessed = true;
      return msg;
    case RefreshStatusField:
      if (!loop.menuAccessed) return msg;
      showSourceStatus();
      return nullptr;
    case RefreshMetaData:
      if (!loop.menuAccessed) return msg;
      showSourceStatus();
      showSourceField("", SourceField_Song, kNoItem);
      return nullptr;
    // The module's reach and its report after it are restoring's: the loop's
    // restore is let go at a loss and asked again only when the module does
    // not play the station once it is back.
    default: return msg;
  }
}

void StrovelSysProxy::siriusRetry(const Msg& msg) {
  if (siriusxmSvrErrTimer.isArmed()) return;
  if (sirius_.retries <= kSiriusMaxRetries) {
    siriusxmSvrErrTimer.post(this, Msg(RestoreService, 0, 0), kSiriusRetryTicks);
    ++sirius_.retries;
    return;
  }
  sirius_.gaveUp = true;
  Msg last = msg;
  last.d2 = 1;
  post(last);
}

// The exit of the loop stops the retry timer; only then does it take the
// guard that keeps an error from starting the loop again at once.
void StrovelSysProxy::armSiriusGuard() {
  siriusxmSvrErrTimer.stop();
  siriusxmSvrErrTimer.post(this, Msg(kNoEvent, 0, 0), kSiriusRetryTicks);
}

void StrovelSysProxy::siriusGiveUpToError(const Msg& msg) {
  STATE_TRANSITION(&errorMessage);
  armSiriusGuard();
  post(msg);
}

void StrovelSysProxy::siriusGiveUpToFailure(const Msg& msg) {
  STATE_TRANSITION(&restoringFailed);
  armSiriusGuard();
  post(msg);
}

// ---- restoringFailed ------------------------------------------------------------------

const Msg* StrovelSysProxy::restoringFailedHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: enterRestoringFailed(); return nullptr;
    case Msg::EXIT:
      theQVTree.set(kSongName, failed_.song, kChecked);
      theQVTree.set(kArtistName, failed_.artist, kChecked);
      return msg;
    case RestoreBreadCrumbFailure: showRestoreFailure(msg->sData); return nullptr;
    case SongChange:
      cstreamer << "StrovelSysProxy::restoringFailedHndlr StreamerEvent_SongChange - song = "
                << msg->sData << std::endl;
      if (isRadioMode(failed_.mode)) {
        if (!splitArtistSong(msg->sData, failed_.artist, failed_.song)) {
          failed_.artist.clear();
          failed_.song = msg->sData;
        }
      } else {
        failed_.song = msg->sData;
      }
      return nullptr;
    case PlayChange:
      if (msg->d1 == PlayState_Stopped) return nullptr;
      // A stream that starts loading: running moves straight on to loading,
      // one transition for the message.
      if (msg->d1 == PlayState_Loading) return msg;
      STATE_TRANSITION(&running);
      return msg;
    default: return msg;
  }
}

void StrovelSysProxy::enterRestoringFailed() {
  failed_.mode = restoreObject_.mode;
  theQVTree.set(kProviderMode, failed_.mode, kUnchecked);
  streamer().setProviderMode(failed_.mode);
  sendKeypadEvent(*display_, kBusInitDisplay, kSourceScreen, failed_.mode);
  streamer().goHome(0, streamer().getNowPlayingSession());
  // The broken entry is not tried again.
  if (restoreObject_.type == StreamerRestoreObject::kServiceRestoreType)
    streamer().clearServiceRestore(failed_.mode);
}

void StrovelSysProxy::showRestoreFailure(const std::string& text) {
  failed_.song = readText(kSongName);
  failed_.artist = readText(kArtistName);
  clearDisplayTextNodes();
  theQVTree.set(kSongName, text.empty() ? std::string(kCouldNotPlay) : text, kChecked);
  showSourceScreen();
}
