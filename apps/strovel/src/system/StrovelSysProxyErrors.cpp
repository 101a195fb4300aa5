// The notice states of the system machine, both children of running: an
// error notice (a service or module error, the one-device-at-a-time account
// notice, content a party cannot share) and the inactivity notice of a
// service that stopped for lack of a listener. While one is up it draws the
// source screen itself on each RefreshMetaData, keeps the metadata variables
// current without drawing them, and brings the service back on play/pause.
#include <string>

#include "BcModule.h"
#include "KeypadDisplay.h"
#include "Locale.h"
#include "QVTree.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "StrovelCodes.h"
#include "StrovelSysProxy.h"
#include "StrovelSysProxyNowPlaying.h"
#include "dbstrm.h"

using namespace sysproxy;

namespace {

using namespace StreamerEvent;

// Source error codes with their own handling.
constexpr int kNoError = 0;
constexpr int kOtherDeviceError = 109;

// The controls a keypad sends that resume a stopped service.
constexpr int kControlPlayPause = 1;
constexpr int kControlPause = 3;

// Lines of the error notice.
enum NoticeLine : int { Notice_Heading = 0, Notice_Text = 1, Notice_Last = 2 };

constexpr const char* kSentenceEnd = ". ";
constexpr const char* kUnknownRating = "UNKNOWN";

// Radio-like services show the notice in the channel and artist lines.
bool isChannelMode(int mode) {
  return mode == ProviderMode_SiriusXM || mode == ProviderMode_VTuner ||
         mode == ProviderMode_TuneIn;
}

bool isResumeControl(int control) {
  return control == kControlPlayPause || control == kControlPause;
}

}  // namespace

void StrovelSysProxy::showNoticeField(const std::string& text, int field) {
  const int noLine = -1, noItem = 0;
  sendMultiFieldDisplay(*display_, text, srcNumber_, kSourceScreen, field, noLine, {}, noItem);
}

// Called from errorMessage and inactivityTimeout only: both are children of
// running, so each transition here leaves the same states from either.
const Msg* StrovelSysProxy::noticeCommonEvent(const Msg* msg, int modeAtEntry) {
  switch (msg->event) {
    case SongChange: theQVTree.set(kSongName, msg->sData, kUnchecked); return nullptr;
    case ArtistChange: theQVTree.set(kArtistName, msg->sData, kUnchecked); return nullptr;
    case AlbumChange: theQVTree.set(kAlbumName, msg->sData, kUnchecked); return nullptr;
    case PlayChange:
      if (msg->d1 == PlayState_Stopped) return nullptr;
      // Loading goes straight to loading rather than through running, which
      // would ask for a second transition within the same message; running
      // still handles the change.
      if (msg->d1 == PlayState_Loading)
        STATE_TRANSITION(&loading);
      else
        STATE_TRANSITION(&running);
      return msg;
    case PlayModeChange: STATE_TRANSITION(&running); return msg;
    case SendControl: {
      if (!isResumeControl(msg->d1)) return msg;
      streamer().getServiceRestore(restoreObject_, modeAtEntry);
      if (streamer().isRestoreValid(restoreObject_)) {
        restoreService(-1, session_);
        return nullptr;
      }
      // Nothing to bring back: running carries the control out.
      STATE_TRANSITION(&running);
      return msg;
    }
    default: return msg;
  }
}

// ---- errorMessage ------------------------------------------------------------

const Msg* StrovelSysProxy::errorMessageHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      errorMode_ = streamer().providerMode();
      sendKeypadEvent(*display_, kBusInitDisplay, kSourceScreen, errorMode_);
      return nullptr;
    case Msg::EXIT:
      cstreamer << "StrovelSysProxy::errorMessageHndlr EXIT_EVT" << std::endl;
      noticeSet_ = false;
      networkNotice_ = false;
      streamer().goToPlayView(0, session_);
      return msg;
    case ErrorMsg: errorMessageErrorMsg(*msg); return nullptr;
    case PartyUnsupportedFmt: errorMessagePartyUnsupported(*msg); return nullptr;
    case RefreshMetaData: drawErrorNotice(); return nullptr;
    case RefreshStatusField: return nullptr;
    case WiFi: return errorMessageNetwork(msg);
    default: return noticeCommonEvent(msg, errorMode_);
  }
}

void StrovelSysProxy::errorMessageErrorMsg(const Msg& msg) {
  const int code = msg.d1;
  if (code == kOtherDeviceError) {
    // The module's own text for this one is not fit for the keypads.
    noticeLines_[Notice_Heading] = "Account can only be used";
    noticeLines_[Notice_Text] = "on one device at a time.";
    noticeLines_[Notice_Last] = "Press play/pause to resume.";
    noticeSet_ = true;
  } else if (streamer().providerMode() == ProviderMode_SiriusXM && !siriusxmSvrErrTimer.isArmed() &&
             (code == kSourceErrorServerUnreachable || code == kSourceErrorServerLost)) {
    // SiriusXM retries its server before it shows anything.
    STATE_TRANSITION(&siriusxmSvrErr);
    return;
  } else {
    splitErrorText(msg.sData);
    if (code != kNoError) {
      noticeLines_[Notice_Heading] = "Notification: " + std::to_string(static_cast<unsigned>(code));
      noticeSet_ = true;
      if (code == kSourceErrorServerLost) networkNotice_ = true;
    } else if (!noticeSet_) {
      STATE_TRANSITION(&running);
    }
  }
  post(Msg(RefreshMetaData, 0, 0));
}

void StrovelSysProxy::splitErrorText(const std::string& text) {
  std::string& second = noticeLines_[Notice_Text];
  std::string& third = noticeLines_[Notice_Last];
  second = text;
  third.clear();
  const size_t end = text.find(kSentenceEnd);
  if (end != std::string::npos) {
    third = text.substr(end + 2);
    second = text.substr(0, end + 1);
  }
  // A single sentence stands on the last line, which the keypad shows largest.
  if (third.empty()) {
    third = second;
    second.clear();
  }
}

void StrovelSysProxy::errorMessagePartyUnsupported(const Msg& msg) {
  noticeLines_[Notice_Heading].clear();
  noticeLines_[Notice_Text] = tr("Please make another selection.");
  noticeLines_[Notice_Last] = msg.d1 == kSpotifyContentMode
                                  ? tr("Spotify content cannot be shared.")
                                  : tr("High Definition audio cannot be shared.");
  noticeSet_ = true;
  post(Msg(RefreshMetaData, 0, 0));
}

// A network error clears itself once the module is connected again.
const Msg* StrovelSysProxy::errorMessageNetwork(const Msg* msg) {
  BcModule& module = streamer().bcModule();
  const bool connected = module.isNetworkConnected();
  cstreamer << "StrovelSysProxy::errorMessageHndlr - "
            << "Network is " << (connected ? "connected" : "not connected") << std::endl;
  if (!networkNotice_ || !connected) return msg;
  // Closes the message view the module opened for the error.
  if (noticeSet_) module.drcCmdLeftArrow();
  STATE_TRANSITION(&running);
  post(Msg(RefreshMetaData, 0, 0));
  return nullptr;
}

void StrovelSysProxy::drawErrorNotice() {
  if (isChannelMode(errorMode_)) {
    showNoticeField(noticeLines_[Notice_Heading], SourceField_Channel);
    showNoticeField(noticeLines_[Notice_Text], SourceField_Artist);
  } else {
    showNoticeField(noticeLines_[Notice_Heading], SourceField_Artist);
    showNoticeField(noticeLines_[Notice_Text], SourceField_Album);
  }
  showNoticeField(kStopped, SourceField_Status);
  showNoticeField(kUnknownRating, SourceField_Rating);
  showNoticeField("", SourceField_AlbumArt);
  showNoticeField(noticeLines_[Notice_Last], SourceField_Song);
}

// ---- inactivityTimeout -----------------------------------------------------------

const Msg* StrovelSysProxy::inactivityTimeoutHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      inactivityMode_ = streamer().providerMode();
      theQVTree.get(kChannelName, inactiveChannel_);
      clearDisplayTextNodes();
      post(Msg(RefreshMetaData, 0, 0));
      return nullptr;
    case Msg::EXIT:
      cstreamer << "StrovelSysProxy::inactivityTimeoutHndlr EXIT_EVT" << std::endl;
      streamer().goToPlayView(0, session_);
      return msg;
    case RefreshMetaData: drawInactivityNotice(); return nullptr;
    // The service has stopped already: its errors add nothing.
    case ErrorMsg:
    case InactivityTimeout: return nullptr;
    default: return noticeCommonEvent(msg, inactivityMode_);
  }
}

void StrovelSysProxy::drawInactivityNotice() {
  const std::string question = tr("Are you still there?");
  if (isChannelMode(inactivityMode_)) {
    showNoticeField(question, SourceField_Artist);
  } else {
    // Pandora names the station the listener left.
    showNoticeField("", SourceField_Artist);
    showNoticeField(inactiveChannel_, SourceField_Channel);
    showNoticeField(question, SourceField_Album);
  }
  showNoticeField("", SourceField_AlbumArt);
  showNoticeField(kStopped, SourceField_Status);
  showNoticeField(kUnknownRating, SourceField_Rating);
  showNoticeField(tr("Press play/pause to resume."), SourceField_Song);
}
