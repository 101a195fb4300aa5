// The now-playing state of a keypad's UI and its npLocked child: the play
// screen's frame, the keys that open menus, rating and the context menu, and
// the transport keys screened against the menu lock.
#include "Locale.h"
#include "ProjQuilVar.h"
#include "QVTree.h"
#include "StreamerEvent.h"
#include "StrovelCodes.h"
#include "UI.h"
#include "UIServices.h"
#include "dbstrm.h"

namespace {

// Runs the play screen: entry gives up the menu lock, picks the provider mode to draw and asks the
// system for fresh metadata. Keys that must respect another keypad's lock go through
// deferIfLocked, which saves the message and moves to npLocked_; there OK takes the lock and posts
// the saved message again, while Back or a timeout returns without posting it. Rating and menu
// keys then run adoptNowPlayingSession and, where they send a request, wait in pending_.
const char* const kLastProviderMode = "6.3.7.11";
const char* const kProviderModeVariable = "6.3.9";
const char* const kRating = "6.3.0.19";
constexpr int kPandoraSource = 7;
constexpr int kSiriusSource = 9;
constexpr unsigned kNpLockedPeriod = 1500;
constexpr int kTuneInRatingTimeout = 1000;
constexpr int kRateLike = 1;
constexpr int kRateDislike = 2;

int readInt(const char* path) {
  int value = 0;
  if (theQVTree.exists(QVPath(path))) theQVTree.get(QVPath(path), value);
  return value;
}

std::string readString(const char* path) {
  std::string value;
  if (theQVTree.exists(QVPath(path))) theQVTree.get(QVPath(path), value);
  return value;
}

bool isAccessPointMode(const UIServices& streamer) { return streamer.wifiConnectionStatus() != 0; }

}  // namespace

// True means the message has been dealt with and the caller must stop. A copy is kept because
// npLockedHndlr posts it only later, when OK comes.
bool UI::deferIfLocked(const Msg* msg) {
  if (!lockedElsewhere()) return false;
  savedMsg_ = *msg;
  STATE_TRANSITION(&npLocked_);
  return true;
}

void UI::enterNowPlaying() {
  releaseMenuLock();
  const int lastProviderMode = readInt(kLastProviderMode);
  // The cases are tried in order: a pending service restore shows the mode held in theQVTree,
  // access point mode shows 0, and a last provider that can be restored is shown while none is
  // running, unless an off was received. Only that case and the fallback to the current provider
  // call goToPlayView.
  int mode;
  if (streamer_.sysServiceRestorePending()) {
    mode = readInt(kProviderModeVariable);
  } else if (isAccessPointMode(streamer_)) {
    mode = 0;
  } else if (!streamer_.sysOffReceived() && streamer_.providerMode() == ProviderMode_None &&
             streamer_.canRestore(lastProviderMode)) {
    mode = lastProviderMode;
    streamer_.goToPlayView(0, streamSession_);
  } else {
    mode = streamer_.providerMode();
    streamer_.goToPlayView(0, streamSession_);
  }
  display_.event(INIT_DISPLAY, Screen_NowPlaying, mode, false);
  postToSystem(Msg(StreamerEvent::RefreshMetaData, 0, 0));
}

const Msg* UI::nowPlayingHndlr(const Msg* msg) {
  const int event = msg->event;
  const int provider = streamer_.providerMode();
  switch (event) {
    case Msg::START: enterNowPlaying(); return nullptr;
    case Msg::EXIT:
    case StreamerEvent::SiriusSelect: return nullptr;
    case KeyCode_CHAN_UP:
    case KeyCode_CHAN_DOWN:
    case KeyCode_STOP:
    case KeyCode_SEARCH_FORWARD:
    case KeyCode_SEARCH_REVERSE:
    case KeyCode_TRACK_FORWARD:
    case KeyCode_TRACK_REVERSE: return deferIfLocked(msg) ? nullptr : msg;
    case KeyCode_PLAY:
    case KeyCode_PAUSE:
      if (deferIfLocked(msg)) return nullptr;
      if (provider == ProviderMode_LocalService && streamer_.playState() == PlayState_Stopped) {
        streamer_.goToPlayView(0, streamSession_);
      }
      return msg;
    case KeyCode_PREV_CHAN:
      // Access point mode is tested first, so there the key is swallowed without raising the In
      // Use screen.
      if (isAccessPointMode(streamer_) || deferIfLocked(msg)) return nullptr;
      postToSystem(Msg(StreamerEvent::MenuAccessed, 0, 0));
      adoptNowPlayingSession();
      if (displayStyle_ == 0) setDisplayStyle(2);
      if ((provider == ProviderMode_SiriusXM && !streamer_.isAccountOk(kSiriusSource)) ||
          provider == ProviderMode_AirPlay || provider == ProviderMode_Party ||
          provider == ProviderMode_LocalService || streamSession_.atTop()) {
        takeMenuLock();
        setWindow(1);
        streamer_.goHome(0, streamSession_);
        STATE_TRANSITION(&pending_);
        return nullptr;
      }
      return msg;
    case MENU_BUTTON_RELEASE: {
      if (isAccessPointMode(streamer_) || deferIfLocked(msg)) return nullptr;
      postToSystem(Msg(StreamerEvent::MenuAccessed, 0, 0));
      adoptNowPlayingSession();
      // Taken before the returns of msg below, so whatever handles the message next finds the lock
      // held by this keypad.
      takeMenuLock();
      if (msg->d1 != 0) return msg;
      const uint8_t bytes[3] = {address_.controller, address_.zone, address_.keypad};
      PROJQUILVAR_SetCurrentKeypad(bytes);
      if (provider == ProviderMode_SiriusXM && !streamer_.isAccountOk(kSiriusSource)) {
        takeMenuLock();
        setWindow(1);
        streamer_.goHome(0, streamSession_);
        STATE_TRANSITION(&pending_);
        return nullptr;
      }
      if (streamSession_.atTop()) return msg;
      loadingScreen_ = Screen_NowPlaying;
      loadingField_ = 15;
      loadingText_ = loadingText();
      show(loadingText_, Screen_NowPlaying, 15, {kAttrNotice});
      setWindow(1);
      if (provider == ProviderMode_AirPlay || provider == ProviderMode_Party ||
          provider == ProviderMode_LocalService) {
        streamer_.goHome(0, streamSession_);
      } else {
        streamer_.goBack(1, 0, streamSession_);
      }
      STATE_TRANSITION(&pending_);
      return nullptr;
    }
    case MM_START_ITEM: {
      const unsigned n =
          (static_cast<unsigned>(msg->d2) << 16) | (static_cast<unsigned>(msg->d1) & 0xFFFF);
      // With a single context there is no list behind the playing item. setWindow is given a
      // number counted from 1, so item 4 becomes window 5.
      if (streamer_.nowPlayingSession().contextCount() > 1 && streamer_.selectNowPlayingItem(n)) {
        setWindow(static_cast<int>(n) + 1);
      }
      return nullptr;
    }
    case MM_RATE: {
      if (deferIfLocked(msg)) return nullptr;
      adoptNowPlayingSession();
      if (provider == ProviderMode_Pandora && !streamer_.isAccountOk(kPandoraSource))
        return nullptr;
      if (streamer_.playState() == PlayState_Stopped) return nullptr;
      // Only like (1) and dislike (0) carry a rating.
      if (msg->d1 != 0 && msg->d1 != 1) return nullptr;
      const int code = msg->d1 == 1 ? kRateLike : kRateDislike;
      if (provider == ProviderMode_TuneIn) {
        const bool liked = readString(kRating) == "LIKE";
        // For TuneIn the two values switch a like on and off: 0 counts only while the rating reads
        // LIKE, 1 only while it does not, and a repeat is ignored.
        if ((msg->d1 == 0 && !liked) || (msg->d1 == 1 && liked)) return nullptr;
        pendingTimeout_ = kTuneInRatingTimeout;
      }
      streamer_.rateTrack(code, 0, streamSession_);
      STATE_TRANSITION(&pending_);
      return nullptr;
    }
    case CONTEXT_MENU: {
      if (deferIfLocked(msg)) return nullptr;
      adoptNowPlayingSession();
      if (provider == ProviderMode_Pandora && !streamer_.isAccountOk(kPandoraSource))
        return nullptr;
      if (msg->d1 == 0) {
        streamer_.setPandoraRatingEnabled(true);
        const uint8_t bytes[3] = {address_.controller, address_.zone, address_.keypad};
        PROJQUILVAR_SetCurrentKeypad(bytes);
      } else {
        streamer_.setPandoraRatingEnabled(false);
      }
      if (streamer_.optionsMenu(0, streamSession_)) {
        // Taken only once a menu has opened, so a refusal leaves no lock to release.
        takeMenuLock();
        setDisplayStyle(msg->d1 ? 2 : 1);
        STATE_TRANSITION(&pending_);
      }
      return nullptr;
    }
    default:
      if (event >= KeyCode_INPUT_1 && event <= KeyCode_INPUT_10) return nullptr;
      // Replies whose d1 is not 1 are failures and end here with a log line. The test covers each
      // event code between the two names, so one added between them falls under it too.
      if (event >= StreamerEvent::GetListStatus &&
          event <= StreamerEvent::CtlNextSleepStateStatus && msg->d1 != 1) {
        cstreamer << "UI::nowPlayingHndlr: PlayPause requestFailed - " << msg->sData << std::endl;
        return nullptr;
      }
      return msg;
  }
}

const Msg* UI::npLockedHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      showInUse(true);
      npLockedTimer.stop();
      npLockedTimer.post(this, Msg(KeyCode_PREV_CHAN, 0, 0), kNpLockedPeriod);
      return nullptr;
    // Stopped on leaving, since a late KeyCode_PREV_CHAN would reach nowPlayingHndlr, where it can
    // open a menu.
    case Msg::EXIT: npLockedTimer.stop(); return nullptr;
    case KeyCode_SELECT:
      // Taking the lock sends the other owner away. enterNowPlaying then gives it up, so the
      // posted message meets a free lock, and its own case takes the lock again if it opens a
      // menu.
      takeMenuLock();
      STATE_TRANSITION(&nowPlaying_);
      post(savedMsg_);
      return nullptr;
    case KeyCode_CHAN_DOWN:
    case KeyCode_PREV_CHAN: STATE_TRANSITION(&nowPlaying_); return nullptr;
    case KeyCode_OPEN:
    // Swallowed, because passed up to nowPlayingHndlr these keys would go through deferIfLocked
    // again and replace savedMsg_.
    case MENU_BUTTON_RELEASE:
    case MM_RATE:
    case CONTEXT_MENU: return nullptr;
    default: return msg;
  }
}
