// The running state of the system machine: what the device does in normal
// operation with the bus events that reach the machine itself (zone on and
// off, favourites, volume, echo and capability requests, attach to source),
// the deferred writing of the NV tree file, and the Streamer's events: the
// now-playing metadata shown on every keypad of the source, play state and
// play mode, AirPlay and paused content, the transitions to the child states
// and the module watchdog.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcNetworkSettings.h"
#include "BcWiFiState.h"
#include "KeypadDisplay.h"
#include "ProductIdentity.h"
#include "QVTree.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StreamerUtil.h"
#include "StrovelCodes.h"
#include "StrovelSysProxy.h"
#include "StrovelSysProxyNowPlaying.h"
#include "SysProxy.h"
#include "dbstrm.h"

using namespace sysproxy;

namespace {

using namespace StreamerEvent;

// Bus events the running state acts on.
enum RunningBusEvent : int {
  Bus_KeyDisplay = 0x27,
  Bus_KeyOn = kBusKeyOn,
  Bus_KeyOff = 0x3b,
  Bus_KeyBright = 0x42,
  Bus_InitDisplay = kBusInitDisplay,
  Bus_SystemFavoriteSave = 0x13e,
  Bus_SystemFavoriteRestore = 0x13f,
  Bus_Notify = 0x1c7,
  Bus_ZoneFav1Save = 0x1db,
  Bus_ZoneFav1Restore = 0x1dc,
  Bus_ZoneFav2Save = 0x1dd,
  Bus_ZoneFav2Restore = 0x1de,
  Bus_Echo = 0x1e0,
  Bus_EchoReply = 0x1e1,
  Bus_LanguageChange = 0x1e5,
  Bus_CapabilityRequest = 0x1ea,
  Bus_AttachedToSource = 0x1f6,
  Bus_VolumeSync = 0x1f8,
  // Paused or pushed content: (1, 0) paused or stopped, (0, 1) plays again,
  // (0, 0) AirPlay took over, d1 2 the pause has lasted too long.
  Bus_PushContent = 0x1f9,
  Bus_VolumeSyncAnswer = 0x1fb,
};

// What a StaleMenuList tells the controller with NOTIFY.
constexpr int kNotifyStaleMenu = 4;

// The module's master volume byte: 0 is 100 %, 239 is 0 %, 255 is mute.
constexpr int kModuleVolumeMin = 239;
constexpr int kModuleVolumeMute = 255;
constexpr int kMaxPercent = 100;

// AirPlay stream status bytes of the module.
constexpr int kAirPlayStreamStarted = 6;
constexpr int kAirPlayStreamPaused = 3;
constexpr int kAirPlayStreamStopped = 7;
constexpr int kAirPlayStreamChanged = 8;

// The SiriusXM source error that means the listener has been away too long.
constexpr int kSiriusInactivityError = 101;

// The source screen's items: the whole field, and the artist line that a
// song change sends by itself.
constexpr int kSourceItem = 200;
constexpr int kArtistLineItem = 0;
constexpr int kNoLine = -1;
constexpr int kNoField = 0;

constexpr const char* kSaveNow = "save";
constexpr const char* kPrevPlayMode = "prevPlayMode";

const QuilAddress kBroadcastAddress = {0, 0, 127};

// Variables of the running state.
const QVPath kRating("6.3.0.19");
const QVPath kTotalPlayTime("6.3.7.3");
const QVPath kCurrentPlayTime("6.3.7.4");
const QVPath kInfo("6.3.7.5");
const QVPath kSystemFavorites("6.3.7.6.0");
const QVPath kZoneFavorites("6.3.7.6.1");
const QVPath kModuleIpAddress("6.3.7.9.0.0");
const QVPath kModuleMacAddress("6.3.7.9.0.1");
const QVPath kModuleAssignMethod("6.3.7.9.0.2");
const QVPath kModuleSubnetMask("6.3.7.9.0.7");
const QVPath kModuleGateway("6.3.7.9.0.8");
const QVPath kModuleDns("6.3.7.9.0.9");
const QVPath kLastProviderMode("6.3.7.11");
const QVPath kLanguage("11.7.0");

// Leaves of a favourite entry.
enum FavoriteLeaf : unsigned char {
  Favorite_Title = 0,
  Favorite_Url = 1,
  Favorite_MimeType = 2,
  Favorite_BreadCrumb = 3,
  Favorite_Mode = 4,
  Favorite_PlayId = 5,
};

void setText(const QVPath& path, const std::string& text, bool check) {
  theQVTree.set(path, text, check);
}

// The text as raw bytes: the module's address leaves store them as they
// are instead of asking the module to change.
void setRawText(const QVPath& path, const std::string& text) {
  std::vector<unsigned char> bytes(text.begin(), text.end());
  theQVTree.set(path, bytes.data(), static_cast<unsigned>(bytes.size()), 0);
}

QVPath leaf(const QVPath& entry, FavoriteLeaf which) { return QVPath(entry, which); }

// A tree level from a bus number; false when no level of a path can hold it.
bool pathLevel(int value, unsigned char& level) {
  if (value < 0 || value >= PATH_LEVEL_INVALID) return false;
  level = static_cast<unsigned char>(value);
  return true;
}

// The favourite entry a bus event names: the system row d1, or entry k of
// zone row d1.d2. False, with one line, when the numbers name no entry.
bool favoriteEntry(const Msg& msg, int zoneEntry, QVPath& entry) {
  unsigned char first = 0, second = 0;
  bool found = false;
  if (zoneEntry < 0) {
    found = pathLevel(msg.d1, first);
    if (found) entry = QVPath(kSystemFavorites, first);
  } else {
    found = pathLevel(msg.d1, first) && pathLevel(msg.d2, second);
    if (found) {
      entry = QVPath(QVPath(QVPath(kZoneFavorites, first), second),
                     static_cast<unsigned char>(zoneEntry));
    }
  }
  found = found && theQVTree.exists(entry);
  if (!found) {
    cstreamer << "StrovelSysProxy: favourite event " << msg.event << " d1:" << msg.d1
              << " d2:" << msg.d2 << " names no favourite entry, ignored" << std::endl;
  }
  return found;
}

// Which favourite a save or restore event names: -1 the system table, else
// the entry of the zone row.
int zoneEntryOf(int event) {
  switch (event) {
    case Bus_ZoneFav1Save:
    case Bus_ZoneFav1Restore: return 0;
    case Bus_ZoneFav2Save:
    case Bus_ZoneFav2Restore: return 1;
    default: return -1;
  }
}

// A timer count from a tick count of a message: timers run in whole base
// ticks, so a count between two of them waits for the next.
unsigned baseTicks(int ticks) {
  const unsigned wanted = static_cast<unsigned>(ticks);
  return (wanted + HSMBaseTime - 1) / HSMBaseTime * HSMBaseTime;
}

bool isDecimal(const std::string& text, int value) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && parsed == value;
}

}  // namespace

// ---- services of the machine used by the running state ----------------------

Streamer& StrovelSysProxy::streamer() { return theStreamer(); }

void StrovelSysProxy::restoreService(int mode, StreamSession& session) {
  restoreSession_ = &session;
  if (mode != -1) streamer().getServiceRestore(restoreObject_, mode);
  restorePending_ = true;
  theQVTree.get(kProviderMode, providerModeBeforeRestore_);
  theQVTree.set(kProviderMode, restoreObject_.mode, kChecked);
  post(Msg(RestoreService, 0, 0));
}

void StrovelSysProxy::fillFavoriteRestore(StreamerRestoreObject& record, const QVPath& base) {
  record.rootPath = base;
  record.type = StreamerRestoreObject::kFavoriteType;
  theQVTree.get(leaf(base, Favorite_Mode), record.mode);
  theQVTree.get(leaf(base, Favorite_Title), record.title);
  theQVTree.get(leaf(base, Favorite_Url), record.url);
  theQVTree.get(leaf(base, Favorite_MimeType), record.mimeType);
  theQVTree.get(leaf(base, Favorite_BreadCrumb), record.breadCrumbs);
  theQVTree.get(leaf(base, Favorite_PlayId), record.playId);
  // Radio stations found by search have no menu path: they come back by URL.
  const bool radio = record.mode == ProviderMode_TuneIn || record.mode == ProviderMode_VTuner;
  if (radio && record.breadCrumbs.empty() && !record.title.empty() && !record.url.empty() &&
      record.mimeType != 0) {
    record.useUrl = true;
  }
}

void StrovelSysProxy::saveFavorite(const QVPath& base) {
  StreamerRestoreObject record;
  streamer().getServiceRestore(record, streamer().providerMode());
  theQVTree.set(leaf(base, Favorite_Mode), record.mode, kChecked);
  theQVTree.set(leaf(base, Favorite_Title), record.title, kChecked);
  theQVTree.set(leaf(base, Favorite_Url), record.url, kChecked);
  theQVTree.set(leaf(base, Favorite_MimeType), record.mimeType, kChecked);
  theQVTree.set(leaf(base, Favorite_BreadCrumb), record.breadCrumbs, kChecked);
  theQVTree.set(leaf(base, Favorite_PlayId), record.playId, kChecked);
}

// ---- the handler ----------------------------------------------------------------

const Msg* StrovelSysProxy::runningHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: enterRunning(); return nullptr;
    // The top state answers these in every state.
    case Bus_VolumeSyncAnswer:
    case DeviceNameStatus:
    case AirPlayPasswordChanged: return msg;
    default: break;
  }
  if (runningBusEvent(*msg)) return nullptr;
  if (STREAMER_Find() == nullptr) {
    // A program still without its Streamer has no playback to act on.
    cstreamer << "StrovelSysProxy::runningHndlr: no Streamer, event " << msg->event << " dropped"
              << std::endl;
    return nullptr;
  }
  if (runningMetaDataEvent(*msg) || runningStreamerEvent(*msg)) return nullptr;
  runningModuleEvent(*msg);
  // Whatever else reaches the running state ends here.
  return nullptr;
}

void StrovelSysProxy::enterRunning() {
  setUiCreationEnabled(true);
  // The stored shuffle and repeat settings are shown again.
  post(Msg(ShuffleChange, STREAMER_ShuffleTextToMode(readText(kShuffleText)), 0));
  post(Msg(RepeatChange, STREAMER_RepeatTextToMode(readText(kRepeatText)), 0));
  subscribeLanguage();
  showSourceField("", kNoField, kSourceItem);
  deferNvWriteOfStartUp();
}

void StrovelSysProxy::noteNvChangeBeforeRunning() {
  // Only the running state arms the NV write; until then the change is noted.
  nvChangedBeforeRunning_ = true;
}

void StrovelSysProxy::deferNvWriteOfStartUp() {
  if (!nvChangedBeforeRunning_) return;
  nvChangedBeforeRunning_ = false;
  // A setting acknowledged while starting must not wait for a later change,
  // nor for a burst that begins now: it is written at the latest one wait
  // after running begins.
  deferNvWrite(kNvWriteDelayTicks);
}

void StrovelSysProxy::deferNvWrite(unsigned limitTicks) {
  // Each change of a burst restarts the wait: the burst is written once.
  delayedWrite.stop();
  delayedWrite.post(this, Msg(kNVTreeDelayedWrite, 0, 0), kNvWriteDelayTicks);
  // A writer that never pauses that long would keep every change off the
  // flash, and a power cut would lose them all: the first unsaved change is
  // written at the latest after the limit, whatever follows it.
  if (!delayedWriteLimit.isArmed())
    delayedWriteLimit.post(this, Msg(kNVTreeDelayedWrite, 0, 0), limitTicks);
  nvWritePending_ = true;
}

void StrovelSysProxy::writeNv() {
  delayedWrite.stop();
  delayedWriteLimit.stop();
  // Both waits may end on the same tick; the second finds nothing to write.
  if (!nvWritePending_) return;
  nvWritePending_ = false;
  cstreamer << "ProxyEvent_NVTreeDelayedWrite - "
            << "write nv file and sync it to ffs" << std::endl;
  theQVTree.flush();
}

bool StrovelSysProxy::runningBusEvent(const Msg& msg) {
  switch (msg.event) {
    case Bus_KeyDisplay:
    case Bus_KeyBright: post(Msg(RefreshMetaData, 0, 0)); return true;
    case Bus_Echo: SYSPROXY_SendEchoReply(*display_, Bus_EchoReply, msg.d1); return true;
    case Bus_LanguageChange: theQVTree.set(kLanguage, msg.d1, kChecked); return true;
    case Bus_CapabilityRequest: SYSPROXY_SendCapabilities(*display_, srcNumber_); return true;
    case kNVTreeDirtyFlag: deferNvWrite(); return true;
    case kNVTreeDelayedWrite: writeNv(); return true;
    case RefreshMetaData: showSourceScreen(); return true;
    case RefreshStatusField: showSourceStatus(); return true;
    default: break;
  }
  if (STREAMER_Find() == nullptr) return false;
  switch (msg.event) {
    case Bus_KeyOn: keyOn(msg); return true;
    case Bus_KeyOff: keyOff(); return true;
    case Bus_SystemFavoriteSave: systemFavoriteSave(msg); return true;
    case Bus_ZoneFav1Save:
    case Bus_ZoneFav2Save: {
      QVPath entry;
      if (favoriteEntry(msg, zoneEntryOf(msg.event), entry)) saveFavorite(entry);
      return true;
    }
    case Bus_SystemFavoriteRestore:
    case Bus_ZoneFav1Restore:
    case Bus_ZoneFav2Restore: {
      QVPath entry;
      if (favoriteEntry(msg, zoneEntryOf(msg.event), entry)) favoriteRestore(entry);
      return true;
    }
    case Bus_AttachedToSource: attachToSource(msg); return true;
    case Bus_VolumeSync: volumeFromBus(msg); return true;
    case MasterVolume: volumeFromModule(msg); return true;
    case MasterVolumeInit:
      if (!isNapVolumeControlEnabled()) streamer().masterVolumeInit(msg.d1 & 0xff, session_);
      return true;
    default: return false;
  }
}

// ---- zone on and off ------------------------------------------------------------

void StrovelSysProxy::keyOn(const Msg& msg) {
  setZoneOn(true);
  if (msg.sData == kNoRestore) return;
  // The zone's last word wins: the ON is judged on what its OFF did, not on
  // a play state the module has not confirmed since.
  const bool offStopped = takeBackZoneOff();
  // In access-point mode the keypads show the set-up, not the service.
  if (streamer().wifiState().cnxnStatus() != 0) return;

  StreamerRestoreObject& record = restoreObject_;
  const int mode = readLastProvidersRecord(record);
  const bool valid = streamer().isRestoreValid(record);
  if (!valid) streamer().clearServiceRestore(mode);
  cstreamer << "===>KeyCode_ON: breadCrumb = " << record.breadCrumbs << " title = " << record.title
            << " url =  " << record.url << " mimeType = " << record.mimeType << std::endl;

  const int state = offStopped ? static_cast<int>(PlayState_Stopped) : streamer().playState();
  if (firstOn_) {
    firstOn_ = false;
    if (state == PlayState_Loading || state == PlayState_Play || state == PlayState_Paused) return;
    if (!valid) {
      cui << "===>  Please make a selection" << std::endl;
      theQVTree.set(kProviderMode, ProviderMode_None, kUnchecked);
      theQVTree.set(kLastProviderMode, ProviderMode_None, kUnchecked);
      clearDisplayTextNodes();
      setText(kSongName, kPleaseSelect, kUnchecked);
      showSourceScreen();
      setText(kAlbumCoverUrl, "", kUnchecked);
      showSourceField("", SourceField_AlbumArt, kArtistLineItem);
      return;
    }
  } else if (state != PlayState_Stopped) {
    return;
  } else if (!valid) {
    cui << "===>  " << kPleaseSelect << std::endl;
    setText(kSongName, kPleaseSelect, kChecked);
    return;
  }
  cui << "===>  restoring BreadCrumbs: Loading..." << std::endl;
  restoreService(-1, session_);
}

int StrovelSysProxy::readLastProvidersRecord(StreamerRestoreObject& record) {
  int mode = 0;
  theQVTree.get(kLastProviderMode, mode);
  streamer().getServiceRestore(record, mode);
  return mode;
}

bool StrovelSysProxy::takeBackZoneOff() {
  // A control ends once the module has answered it (the answer to its own
  // status read): with the OFF's stop answered, a play the module reports
  // now is one a listener chose since, which is the zone's last word too.
  const bool stopAnswered = zoneOff_.stopAsked && zoneOff_.controls.moduleAnsweredAll();
  const bool reached = zoneOff_.controls.withdraw();
  const bool stopped = (reached && zoneOff_.stopAsked) || zoneOff_.restoreEnded;
  const int state = streamer().playState();
  const bool chosenSince = stopAnswered && (state == PlayState_Play || state == PlayState_Paused ||
                                            state == PlayState_Loading);
  zoneOff_ = ZoneOff();
  if (chosenSince) cstreamer << "StrovelSysProxy: a play chosen since the OFF stands" << std::endl;
  return stopped && !chosenSince;
}

void StrovelSysProxy::keyOff() {
  setZoneOn(false);
  // Nothing the power-up brought back plays after the OFF.
  resume_.withdraw();
  const int mode = streamer().providerMode();
  if (mode == ProviderMode_LocalService && streamer().playState() == PlayState_Play) {
    zoneOff_.controls.add(streamer().queueControl(StreamerControl_Pause, 0, session_));
  } else if (mode != ProviderMode_Party && mode != ProviderMode_AirPlay) {
    // A party and AirPlay go on for the other listeners.
    zoneOff_.controls.add(streamer().queueControl(StreamerControl_Stop, 0, session_));
    zoneOff_.stopAsked = true;
  }
  if (isInState(restoring)) {
    // Nothing of the restore plays after the OFF: its tasks are withdrawn
    // as it ends, the stop above goes ahead of its end's own request.
    cstreamer << "StrovelSysProxy::runningHndlr KeyCode_OFF: the restore in progress ends"
              << std::endl;
    zoneOff_.restoreEnded = true;
    STATE_TRANSITION(&running);
  } else if (restorePending_) {
    // Asked in the same pass (the power's return, an ON just before), the
    // restore has not begun: it never does.
    cstreamer << "StrovelSysProxy::runningHndlr KeyCode_OFF: the restore asked ends before it "
                 "begins"
              << std::endl;
    zoneOff_.restoreEnded = true;
    restorePending_ = false;
  }
}

void StrovelSysProxy::attachToSource(const Msg& msg) {
  const int mode = streamer().providerMode();
  if (msg.d1 != 0) {
    if (!isServiceRestorePending()) {
      BcModule& module = streamer().bcModule();
      if (module.isPaused()) {
        streamer().sendControl(StreamerControl_PlayPause, 0, session_);
      } else if (!module.isAirPlayStreaming()) {
        // The zone is on at once; the full switch-on follows a second later.
        restoreTimer.stop();
        Msg on(Bus_KeyOn, 0, 0);
        on.sData = kNoRestore;
        post(on);
        restoreTimer.post(this, Msg(Bus_KeyOn, 0, 0), kAttachRestoreDelayTicks);
      }
    }
    pushContentExpiredTimer.stop();
    if (mode == ProviderMode_AirPlay) streamer().airPlayAvailable(session_);
    return;
  }
  const int state = streamer().playState();
  if (mode == ProviderMode_AirPlay) {
    if (state != PlayState_Stopped || msg.d2 != 0) {
      streamer().airPlayPrevent(session_);
      streamer().airPlayBusy(session_);
      streamer().airPlayAllow(session_);
    }
  } else if (mode == ProviderMode_LocalService || mode == ProviderMode_Pandora) {
    if (state == PlayState_Play) streamer().sendControl(StreamerControl_Pause, 0, session_);
  } else {
    post(Msg(Bus_KeyOff, 0, 0));
  }
}

// ---- favourites -----------------------------------------------------------------

void StrovelSysProxy::systemFavoriteSave(const Msg& msg) {
  QVPath entry;
  if (!favoriteEntry(msg, -1, entry)) return;
  if (msg.sData == kSaveNow) {
    saveFavTimer.stop();
    saveFavorite(entry);
    return;
  }
  // A keypad sends the save while the listener still holds the key: the
  // last request of a burst is the one that counts.
  cstreamer << "System Favorite Save received. Waitng 5 seconds..." << std::endl;
  saveFavTimer.stop();
  Msg save(msg.event, msg.d1, msg.d2);
  save.sData = kSaveNow;
  saveFavTimer.post(this, save, kFavoriteSaveDelayTicks);
}

void StrovelSysProxy::favoriteRestore(const QVPath& entry) {
  if (isServiceRestorePending()) return;
  fillFavoriteRestore(restoreObject_, entry);
  restoreService(-1, session_);
}

// ---- volume ---------------------------------------------------------------------

void StrovelSysProxy::volumeFromBus(const Msg& msg) {
  // A percentage above 100 would give a negative level, near mute once cut
  // to a byte.
  const int percent = std::min(std::max(msg.d1, 0), kMaxPercent);
  const int volume =
      msg.d2 != 0 ? kModuleVolumeMute : kModuleVolumeMin - kModuleVolumeMin * percent / kMaxPercent;
  // The module reports the new volume back; that report must not go out to
  // the bus again.
  volumeSyncTimer.stop();
  volumeSyncTimer.post(this, Msg(0, 0, 0), kVolumeQuietTicks);
  streamer().masterVolume(static_cast<uint8_t>(volume), session_);
}

void StrovelSysProxy::volumeFromModule(const Msg& msg) {
  int volume = std::max(msg.d1, 0);
  int mute = 0;
  if (volume > kModuleVolumeMin) {
    mute = volume == kModuleVolumeMute ? 1 : 0;
    volume = kModuleVolumeMin;
  }
  const int percent = kMaxPercent - kMaxPercent * volume / kModuleVolumeMin;
  if (!volumeSyncTimer.isArmed()) event(kBroadcastAddress, Bus_VolumeSync, percent, mute);
}

// ---- now-playing metadata -------------------------------------------------------

bool StrovelSysProxy::runningMetaDataEvent(const Msg& msg) {
  std::string text;
  int field = kNoField;
  const int mode = streamer().providerMode();
  switch (msg.event) {
    case ErrorMsg:
      if (mode == ProviderMode_SiriusXM && msg.d1 == kSiriusInactivityError) {
        post(Msg(InactivityTimeout, 0, 0));
      } else if (!isInState(errorMessage)) {
        STATE_TRANSITION(&errorMessage);
        post(msg);  // errorMessage takes it after its start
      }
      break;
    case RepeatChange:
      if (streamer().isLocalMediaMode()) {
        text = STREAMER_RepeatModeToText(msg.d1);
        setText(kRepeatText, text, kUnchecked);
        field = SourceField_Repeat;
      }
      break;
    case ShuffleChange:
      if (streamer().isLocalMediaMode()) {
        text = STREAMER_ShuffleModeToText(msg.d1);
        setText(kShuffleText, text, kUnchecked);
        field = SourceField_Shuffle;
      }
      break;
    case AlbumArtChange:
      text = msg.sData;
      setText(kAlbumCoverUrl, text, kUnchecked);
      field = SourceField_AlbumArt;
      break;
    case SongChange: songChange(msg); return true;
    case TotalPlayTimeChange: {
      const unsigned seconds = static_cast<unsigned>(msg.d1);
      setText(kTotalPlayTime, std::to_string(seconds), kChecked);
      // What plays is stored for a restore early in the track and then
      // once a minute.
      if (seconds == 5 || (seconds != 0 && seconds % 60 == 0)) post(Msg(BreadCrumbChange, 0, 0));
      return true;
    }
    case CurrentPlayTimeChange: setText(kCurrentPlayTime, msg.sData, kChecked); return true;
    case ArtistChange:
      lastArtist_ = msg.sData;
      text = msg.sData;
      setText(kArtistName, text, kUnchecked);
      field = SourceField_Artist;
      break;
    case AlbumChange:
      text = msg.sData;
      setText(kAlbumName, text, kUnchecked);
      field = SourceField_Album;
      break;
    case RatingChange:
      text = ratingToString(msg.d1);
      setText(kRating, text, kUnchecked);
      field = SourceField_Rating;
      break;
    case ChannelChange: {
      // Pandora and a party send an empty channel between stations: the
      // name shown stays.
      const bool keepName =
          mode == ProviderMode_AirPlay ||
          ((mode == ProviderMode_Party || mode == ProviderMode_Pandora) && msg.sData.empty());
      if (!keepName) {
        text = msg.sData;
        setText(kChannelName, text, kUnchecked);
        field = SourceField_Channel;
      }
      break;
    }
    case AirPlayStreamStatusChange: airPlayStreamStatus(msg); break;
    default: return false;
  }
  showSourceField(text, field, kSourceItem);
  return true;
}

void StrovelSysProxy::songChange(const Msg& msg) {
  std::string song = msg.sData;
  const int mode = streamer().providerMode();
  if (mode == ProviderMode_VTuner || mode == ProviderMode_TuneIn || mode == ProviderMode_Party) {
    // Radio sends "artist - title" as one text.
    std::string artist;
    const size_t at = song.find(kArtistSeparator);
    if (at != std::string::npos) {
      artist = song.substr(0, at);
      song = song.substr(at + std::string(kArtistSeparator).size());
    } else if (mode == ProviderMode_Party) {
      artist = lastArtist_;
    }
    setText(kArtistName, artist, kChecked);
    setText(kSongName, song, kChecked);
    showSourceField(artist, SourceField_Artist, kArtistLineItem);
  } else {
    setText(kSongName, song, kChecked);
  }
  showSourceField(song, SourceField_Song, kSourceItem);
}

// ---- play state, play mode, AirPlay ---------------------------------------------

bool StrovelSysProxy::runningStreamerEvent(const Msg& msg) {
  switch (msg.event) {
    case PlayChange: playChange(msg); return true;
    case PlayModeChange: playModeChange(msg); return true;
    case MuteStatusChange: post(Msg(RefreshStatusField, 0, 0)); return true;
    case BreadCrumbChange:
      post(Msg(RefreshStatusField, 0, 0));
      streamer().saveServiceRestore();
      return true;
    case RestoreService:
      // Unless the zone's OFF ended the restore before it began.
      if (restorePending_) STATE_TRANSITION(&restoring);
      return true;
    case InactivityTimeout:
      if (streamer().isPandoraMode() || streamer().isSiriusMode()) {
        STATE_TRANSITION(&inactivityTimeout);
      }
      return true;
    case SendControl: streamer().sendControl(msg.d1, msg.d2, session_); return true;
    case DisplayInfo: setText(kInfo, msg.sData, kChecked); return true;
    case StaleMenuList: event(kBroadcastAddress, Bus_Notify, kNotifyStaleMenu, 0); return true;
    case GotoPlayView: streamer().goToPlayView(0, session_); return true;
    case ResumePlayback: resumePlayback(); return true;
    case PartyUnsupportedFmt:
      if (!isInState(errorMessage)) {
        STATE_TRANSITION(&errorMessage);
        post(msg);
      }
      return true;
    case WdPollStart:
    case WdPollResponse: moduleWatchdog(msg); return true;
    case MenuAccessed: pushContentExpiredTimer.stop(); return true;
    case StopAirplay:
      streamer().airPlayPrevent(session_);
      streamer().airPlayBusy(session_);
      streamer().airPlayAllow(session_);
      return true;
    default: return false;
  }
}

void StrovelSysProxy::playChange(const Msg& msg) {
  const int state = streamer().playState();
  stoppedTimer.stop();
  if (msg.d1 == PlayState_Loading) {
    // A notice state that hands a Loading on has already chosen loading:
    // one message takes one transition.
    if (next != &loading) STATE_TRANSITION(&loading);
    if (msg.d2 > 0) {
      // Unless the module reports a play state first, playing is assumed
      // after the given time.
      Msg play = msg;
      play.d1 = PlayState_Play;
      stoppedTimer.post(this, play, baseTicks(msg.d2));
    }
    return;
  }
  // A STOPPED is believed only when it still holds 5 s later: the module
  // passes through it between two tracks.
  auto confirmStopped = [this, &msg]() {
    Msg confirm = msg;
    confirm.d2 = 1;
    stoppedTimer.post(this, confirm, kStoppedConfirmTicks);
  };
  const bool stopped = state == PlayState_Stopped;
  const bool confirmed = msg.d2 != 0;
  switch (streamer().providerMode()) {
    case ProviderMode_Party:
      if (stopped) {
        if (!confirmed) return confirmStopped();
        for (const QVPath& path : {kArtistName, kAlbumName, kSongName, kRating})
          setText(path, "", kUnchecked);
      }
      break;
    case ProviderMode_LocalService:
      if (stopped) clearDisplayTextNodes();
      if (stopped || state == PlayState_Paused) {
        sendPushContentEvent(1, 0);
        armPushContentExpiry();
        post(Msg(RefreshStatusField, 0, 0));
      } else if (state == PlayState_Play) {
        pushContentExpiredTimer.stop();
        sendPushContentEvent(0, 1);
        streamer().queueTask(StreamerTaskType::GoToPlayView, session_, 0);
      }
      if (stopped && !confirmed) return confirmStopped();
      if (stopped) clearDisplayTextNodes();
      break;
    case ProviderMode_AirPlay:
      if (stopped) clearDisplayTextNodes();
      break;
    default:
      if (stopped && !confirmed) return confirmStopped();
      if (stopped) clearDisplayTextNodes();
      break;
  }
  if (state == PlayState_Play) {
    const std::string song = readText(kSongName);
    if (song == kPleaseSelect || song == kCouldNotPlay) setText(kSongName, "", kUnchecked);
  }
  post(Msg(RefreshMetaData, 0, 0));
}

void StrovelSysProxy::playModeChange(const Msg& msg) {
  const int mode = msg.d1;
  auto previous = msg.params.find(kPrevPlayMode);
  if (previous != msg.params.end() && isDecimal(previous->second, ProviderMode_LocalService) &&
      mode != ProviderMode_LocalService && mode != ProviderMode_AirPlay) {
    pushContentExpiredTimer.stop();
    sendPushContentEvent(1, 0);
  }
  theQVTree.set(kProviderMode, mode, kChecked);
  if (!accountInactive_) sendKeypadEvent(*display_, Bus_InitDisplay, kSourceScreen, mode);
  post(Msg(RefreshMetaData, 0, 0));
  reapplyShuffleAndRepeat();
  if (mode == ProviderMode_AirPlay) {
    Msg logo(AlbumArtChange, 0, 0);
    logo.sData = kAirPlayLogoUrl;
    post(logo);
  } else {
    pushContentExpiredTimer.stop();
  }
}

void StrovelSysProxy::airPlayStreamStatus(const Msg& msg) {
  switch (msg.d2) {
    case kAirPlayStreamStarted:
      pushContentExpiredTimer.stop();
      sendPushContentEvent(0, 0);
      if (streamer().isPartyHost()) {
        streamer().queueTask(StreamerTaskType::WhaLeaveParty, session_, 0);
      }
      post(Msg(RefreshStatusField, 0, 0));
      streamer().airPlayAllow(session_);
      streamer().airPlayAvailable(session_);
      streamer().queueTask(StreamerTaskType::GoToPlayView, session_, 0);
      break;
    case kAirPlayStreamPaused:
    case kAirPlayStreamStopped:
      sendPushContentEvent(1, 0);
      armPushContentExpiry();
      post(Msg(RefreshStatusField, 0, 0));
      break;
    case kAirPlayStreamChanged: post(Msg(RefreshStatusField, 0, 0)); break;
    default: break;
  }
}

void StrovelSysProxy::armPushContentExpiry() {
  pushContentExpiredTimer.stop();
  pushContentExpiredTimer.post(this, Msg(Bus_PushContent, 2, 0), kPushContentExpiryTicks);
}

void StrovelSysProxy::sendPushContentEvent(int d1, int d2) {
  event(kBroadcastAddress, Bus_PushContent, d1, d2);
}

// ---- power, module watchdog, module network -------------------------------------

void StrovelSysProxy::resumePlayback() {
  const std::string title = streamer().currStreamTitle();
  const std::string url = streamer().currStreamUrl();
  const int mime = streamer().currStreamMimeType();
  cstreamer << "StrovelSysProxy::topHndlr StreamerEvent_ResumePlayback" << std::endl;
  cstreamer << "currentStreamTitle:" << title << " currentStreamUrl:" << url
            << " currentStreamMimeType:" << mime << std::endl;
  // The zone's last word holds through a power cycle: a zone switched off
  // stays silent.
  if (isZoneOff()) {
    cstreamer << "StrovelSysProxy: the zone is off, nothing resumed" << std::endl;
    return;
  }
  if (title.empty() || url.empty() || mime == 0) return;
  // A station stored for the provider that played comes back as a restore
  // does, by its menu path: one job with an ON that comes meanwhile, and
  // one play once the module has started.
  StreamerRestoreObject record;
  readLastProvidersRecord(record);
  if (record.url == url && streamer().isRestoreValid(record)) {
    cstreamer << "StrovelSysProxy: the stored station is restored" << std::endl;
    restoreObject_ = record;
    restoreService(-1, session_);
    return;
  }
  resume_.withdraw();
  streamer().playStream(title, url, mime, &resume_);
}

void StrovelSysProxy::moduleWatchdog(const Msg& msg) {
  if (msg.event == WdPollStart) {
    cstreamer << "StreamerEvent_WdPollStart received: polling module status..." << std::endl;
    moduleWdTimer.stop();
    moduleWdTimer.post(this, Msg(WdPollResponse, 0, 0), kWatchdogAnswerTicks);
    streamer().pollModule();
    return;
  }
  const bool good = msg.d1 != 0;
  cstreamer << "StreamerEvent_WdPollResponse received: module status is " << (good ? "good" : "bad")
            << std::endl;
  if (!good) {
    // The device's supervisor starts strovel again.
    SYSPROXY_SetupServices().end(0);
    return;
  }
  moduleWdTimer.stop();
  moduleWdTimer.post(this, Msg(WdPollStart, 0, 0), kWatchdogPollTicks);
}

bool StrovelSysProxy::runningModuleEvent(const Msg& msg) {
  switch (msg.event) {
    case BcMACStatus: setRawText(kModuleMacAddress, msg.sData); return true;
    case BcDHCPStatus: {
      // The leaf takes the 32-bit value's bytes, least significant first.
      const unsigned char dhcp = streamer().networkSettings().dhcp() ? 1 : 0;
      unsigned char method[4] = {dhcp, 0, 0, 0};
      theQVTree.set(kModuleAssignMethod, method, sizeof method, 0);
      return true;
    }
    case BcIpAddressStatus: setRawText(kModuleIpAddress, msg.sData); return true;
    case BcNetMaskStatus: setRawText(kModuleSubnetMask, msg.sData); return true;
    case BcDefGatewayStatus: setRawText(kModuleGateway, msg.sData); return true;
    case BcDNS1Status: setRawText(kModuleDns, msg.sData); return true;
    default: return false;
  }
}

// ---- drawing --------------------------------------------------------------------

void StrovelSysProxy::showSourceField(const std::string& text, int field, int item) {
  sendMultiFieldDisplay(*display_, text, srcNumber_, kSourceScreen, field, kNoLine, {}, item);
}

void StrovelSysProxy::showSourceScreen(bool withStatus) {
  const DisplayStreamerView* view = SYSPROXY_Services().streamerView;
  if (view != nullptr) sendSourceScreen(*display_, *view, withStatus);
}

void StrovelSysProxy::showSourceStatus() {
  const DisplayStreamerView* view = SYSPROXY_Services().streamerView;
  if (view != nullptr) sendSourceStatus(*display_, *view);
}

bool StrovelSysProxy::isInState(const HSMState& state) const {
  for (const HSMState* s = currentState(); s != nullptr; s = s->super()) {
    if (s == &state) return true;
  }
  return false;
}

// ---- the language observer ------------------------------------------------------

StrovelSysProxy::QVOSysEnvLanguage::QVOSysEnvLanguage(StrovelSysProxy& proxy)
    : QVOInteger("QVOSysEnvironmentLanguage"), proxy_(proxy) {}

void StrovelSysProxy::QVOSysEnvLanguage::notify(int value) {
  if (STREAMER_Find() == nullptr) return;
  proxy_.streamer().setLanguage(value, 0, proxy_.session_);
}

void StrovelSysProxy::QVOSysEnvLanguage::notifyRemove() { proxy_.languageSubscribed_ = false; }

// Once for the life of the machine: running is entered again after each of
// its child states, and the language must still change once per change.
void StrovelSysProxy::subscribeLanguage() {
  if (languageSubscribed_) return;
  if (!theQVTree.exists(kLanguage)) {
    cstreamer << "StrovelSysProxy: no language variable " << kLanguage << " to observe"
              << std::endl;
    return;
  }
  const bool block = false;
  theQVTree.subscribe(kLanguage, sysEnvLanguage_, block);
  languageSubscribed_ = true;
}

void StrovelSysProxy::unsubscribeLanguage() {
  if (!languageSubscribed_) return;
  theQVTree.unsubscribe(kLanguage, sysEnvLanguage_);
  languageSubscribed_ = false;
}
