// Joining and leaving a party as a guest: the two children of running that
// hold the source screen of this source while the host's stream starts or
// while the device goes back to having no provider, each with its own waits
// on partyTimer.
#include <string>

#include "KeypadDisplay.h"
#include "Locale.h"
#include "QVTree.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "StrovelSysProxyNowPlaying.h"
#include "SysProxy.h"
#include "dbstrm.h"

using namespace sysproxy;

namespace {

using namespace StreamerEvent;

// PartyJoin's phases, in its text: the request, the wait for the stream, and
// the time-out of that wait.
constexpr const char* kJoinRequested = "";
// The machine posts this phase and the next to itself through partyTimer, so neither comes from
// outside while the sequence runs normally.
constexpr const char* kJoinWaiting = "1";
constexpr const char* kJoinTimedOut = "2";
// PartyJoin's d1 when the party has no room.
constexpr int kJoinRefused = 3;
// The module's zone-control answer that refuses the join.
constexpr int kWhaJoinRefused = 0x41;

// PartyLeave's phases: the request, the stopped screen, the end.
enum LeavePhase : int { Leave_Requested = 0, Leave_Shown = 1, Leave_Done = 2 };

// Paused counts as streaming, but loading and stopped do not: a stream that is only starting up
// ends neither the join nor the leave.
bool isStreaming(int playState) {
  return playState == PlayState_Play || playState == PlayState_Paused;
}

}  // namespace

// ---- partyJoin -------------------------------------------------------------------

const Msg* CSysProxy::partyJoinHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      cstreamer << "CSysProxy::partyJoinHndlr START_EVT" << std::endl;
      streamer().setPartyGuest(true);
      return msg;
    case Msg::EXIT: partyJoinExit(); return msg;
    case PartyJoin: partyJoinPhase(*msg); return nullptr;
    case PlayChange:
      // The transition runs the exit, which publishes the texts held in party_. Other play states
      // stop here, so the parent state running does not act on them during the join.
      if (isStreaming(msg->d1)) {
        cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_PlayChange" << std::endl;
        STATE_TRANSITION(&running);
      }
      return nullptr;
    case SongChange:
    case ArtistChange:
    case AlbumChange:
    case ChannelChange:
    case AlbumArtChange: partyJoinMetaData(*msg); return nullptr;
    case RefreshMetaData: showNoticeField(loadingText(), SourceField_Song); return nullptr;
    case GotoPlayView: return nullptr;
    case WhaSettingsResponse:
      // joined_ is cleared before the transition because the exit reads it to choose between the
      // party's screen and the fallback. Other answers are swallowed.
      if (msg->d1 == kWhaJoinRefused) {
        joined_ = false;
        STATE_TRANSITION(&running);
      }
      return nullptr;
    default: return msg;
  }
}

// Each phase schedules the next on partyTimer. A request with d1 0, d2 5 and empty text sends
// itself "1" after kJoinDelayTicks, which clears the screen and sends "2" after kJoinStreamTicks;
// "2" gives the join up. Both messages carry the same 0 and 5.
void CSysProxy::partyJoinPhase(const Msg& msg) {
  cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_PartyJoin " << msg.d1 << " " << msg.d2
            << " " << msg.sData << std::endl;
  Msg following(PartyJoin, msg.d1, msg.d2);
  // Tested before the text, so a refusal ends the join whichever phase its text names.
  if (msg.d1 == kJoinRefused) {
    joined_ = false;
    STATE_TRANSITION(&running);
  } else if (msg.sData == kJoinRequested) {
    // A new request starts the sequence again.
    joined_ = true;
    // The mode to fall back on; the exit uses it only if the join fails while something still
    // plays.
    savedProviderMode_ = msg.d2;
    partyTimer.stop();
    following.sData = kJoinWaiting;
    partyTimer.post(this, following, kJoinDelayTicks);
  } else if (msg.sData == kJoinWaiting) {
    // Drops metadata that came in during the first delay. lastArtist_ lies outside party_ and
    // survives.
    party_ = PartyMetaData();
    clearDisplayTextNodes();
    theQVTree.set(kSongName, loadingText(), kUnchecked);
    theQVTree.set(kAlbumCoverUrl, "", kUnchecked);
    showSourceScreen(false);
    showNoticeField(tr("Party"), SourceField_ModeName);
    showNoticeField("", SourceField_AlbumArt);
    showNoticeField("", SourceField_Status);
    partyTimer.stop();
    following.sData = kJoinTimedOut;
    partyTimer.post(this, following, kJoinStreamTicks);
  } else if (msg.sData == kJoinTimedOut) {
    // With joined_ false, the exit treats the time-out exactly like a refusal.
    joined_ = false;
    STATE_TRANSITION(&running);
  }
}

// Nothing is drawn while joining: the texts are shown once the stream plays.
void CSysProxy::partyJoinMetaData(const Msg& msg) {
  const std::string& text = msg.sData;
  switch (msg.event) {
    case SongChange: {
      cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_SongChange - song = " << text
                << std::endl;
      // Only the first separator splits: "A - B - C" is found at 1, giving artist "A" and, from
      // position 4, song "B - C".
      const size_t at = text.find(kArtistSeparator);
      if (at == std::string::npos) {
        // Without a separator the artist falls back to the last ArtistChange, not to the one split
        // from the previous song.
        party_.artist = lastArtist_;
        party_.song = text;
      } else {
        party_.artist = text.substr(0, at);
        party_.song = text.substr(at + std::string(kArtistSeparator).size());
      }
      break;
    }
    case ArtistChange:
      lastArtist_ = text;
      cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_ArtistChange - artist = " << text
                << std::endl;
      party_.artist = text;
      break;
    case AlbumChange:
      cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_AlbumChange - album = " << text
                << std::endl;
      party_.album = text;
      break;
    case ChannelChange:
      cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_ChannelChange - artist = " << text
                << std::endl;
      party_.channel = text;
      break;
    case AlbumArtChange:
      cstreamer << "CSysProxy::partyJoinHndlr StreamerEvent_AlbumArtChange - albumUrl = " << text
                << std::endl;
      party_.albumArtUrl = text;
      break;
    default: break;
  }
}

// Settles the join by joined_, which the request sets and only a refusal or the time-out clears.
// Success writes the held texts to the tree and draws them; failure either puts the old provider
// mode back or shows that nothing could be played.
void CSysProxy::partyJoinExit() {
  cstreamer << "CSysProxy::partyJoinHndlr EXIT_EVT" << std::endl;
  // A phase message still pending would otherwise reach whichever state comes next.
  partyTimer.stop();
  if (joined_) {
    theQVTree.set(kChannelName, party_.channel, kUnchecked);
    theQVTree.set(kArtistName, party_.artist, kUnchecked);
    theQVTree.set(kAlbumName, party_.album, kUnchecked);
    theQVTree.set(kSongName, party_.song, kUnchecked);
    showSourceScreen(true);
    if (!party_.albumArtUrl.empty()) {
      theQVTree.set(kAlbumCoverUrl, party_.albumArtUrl, kUnchecked);
      showNoticeField(party_.albumArtUrl, SourceField_AlbumArt);
    }
    streamer().goToPlayView(0, session_);
  } else if (streamer().playState() != PlayState_Stopped) {
    // Refused or timed out while the previous service still plays: it
    // stays the provider.
    theQVTree.set(kProviderMode, savedProviderMode_, kChecked);
    // The tree variable and the streamer each hold the provider mode, so both are set together.
    streamer().setProviderMode(savedProviderMode_);
  } else {
    clearDisplayTextNodes();
    theQVTree.set(kSongName, kCouldNotPlay, kUnchecked);
    showSourceScreen(true);
  }
}

// ---- partyLeave ------------------------------------------------------------------

const Msg* CSysProxy::partyLeaveHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      cstreamer << "CSysProxy::partyLeaveHndlr START_EVT" << std::endl;
      streamer().setPartyGuest(false);
      partyTimer.stop();
      // Entering the state starts the sequence by itself; a Leave_Requested message handled here
      // matches no phase and changes nothing.
      partyTimer.post(this, Msg(PartyLeave, Leave_Shown, 0), kLeaveDelayTicks);
      return msg;
    case Msg::EXIT:
      partyTimer.stop();
      cstreamer << "CSysProxy::partyLeaveHndlr EXIT_EVT" << std::endl;
      return msg;
    case PartyLeave: partyLeavePhase(*msg); return nullptr;
    case PlayChange:
      // A new stream cuts the leave short. The exit then stops the timer, so a pending Leave_Shown
      // cannot set the provider to none over that stream.
      if (isStreaming(msg->d1)) {
        cstreamer << "CSysProxy::partyLeaveHndlr StreamerEvent_PlayChange" << std::endl;
        STATE_TRANSITION(&running);
      }
      return nullptr;
    // A song of a new stream is running's to show.
    case SongChange: return msg->sData.empty() ? nullptr : msg;
    // The keypad gets the translated text, while the tree holds it untranslated because states
    // compare it as written.
    case RefreshMetaData: showNoticeField(tr(kPleaseSelect), SourceField_Song); return nullptr;
    default: return msg;
  }
}

void CSysProxy::partyLeavePhase(const Msg& msg) {
  cstreamer << "CSysProxy::partyLeaveHndlr StreamerEvent_PartyLeave - d1: " << msg.d1 << std::endl;
  if (msg.d1 == Leave_Shown) {
    theQVTree.set(kProviderMode, ProviderMode_None, kChecked);
    streamer().setProviderMode(ProviderMode_None);
    // Clearing comes before the writes, so it cannot take the new song text with it.
    clearDisplayTextNodes();
    theQVTree.set(kSongName, kPleaseSelect, kUnchecked);
    theQVTree.set(kAlbumCoverUrl, "", kUnchecked);
    showSourceScreen(false);
    showNoticeField("", SourceField_ModeName);
    showNoticeField("", SourceField_AlbumArt);
    showNoticeField(kStopped, SourceField_Status);
    partyTimer.stop();
    partyTimer.post(this, Msg(PartyLeave, Leave_Done, 0), kLeaveShownTicks);
  } else if (msg.d1 == Leave_Done) {
    // The exit draws nothing, so the stopped screen stays until running or a later message changes
    // it.
    STATE_TRANSITION(&running);
  }
}
