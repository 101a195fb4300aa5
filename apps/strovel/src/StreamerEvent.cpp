/*
 * Translates streamer event numbers into names. An event's number is its position in one constant
 * table, so a lookup is a range check and an index. StreamerEventGroup answers through the same
 * lookup, and registering a group ties it to StreamerEvent::kGroup.
 */
#include "StreamerEvent.h"

#include <vector>

namespace {

// Built once at static initialisation, in index order, and never changed.
const std::vector<std::string> kEventNames = {
    "ErrorMsg", "RepeatChange", "ShuffleChange", "AlbumArtChange", "SongChange",
    "TotalPlayTimeChange", "CurrentPlayTimeChange", "ArtistChange", "AlbumChange", "RatingChange",
    "PlayChange", "PlayModeChange", "HelpTextChange", "InfoTextChange", "MuteStatusChange",
    "BreadCrumbChange", "ChannelChange", "AirPlayCtlRequest", "AirPlayStreamStatusChange",
    "NetCfg", "Unused_20", "Unused_21", "Unused_22", "SiriusSelect", "PlayOptions",
    "TaskQNotEmpty", "MenuLockExpired", "TaskDone", "UPnPGetSortCaps", "SelectAbsoluteItem",
    "PathRecoveryBrowse", "PathRecoveryBrowseStatus", "PathRecoveryPlay", "PathRecoveryPlayStatus",
    "DevAttachStatus", "BridgeCoStatus", "AcpSessionStatus", "DeviceName", "DeviceNameStatus",
    "BridgeCoVersion", "BridgeCoVersionStatus", "ServiceCmdStatus", "Login", "Logout",
    "RestoreBreadCrumbFailure", "InfoScreen", "InfoScreenDone", "StreamerReady", "CtlPlay",
    "CtlStop", "CtlPause", "CtlRewind", "CtlForward", "CtlMute", "CtlVolumeUp", "CtlVolumeDown",
    "CtlUp", "CtlDown", "CtlLeft", "CtlRight", "CtlNextShuffleState", "CtlNextRepeatState",
    "CtlReset", "CtlSearch", "CtlFavorites", "CtlNowPlaying", "CtlMore", "CtlGetInfo",
    "CtlNextSleepState", "GetListStatus", "GoBackStatus", "GoHomeStatus", "JumpStatus",
    "SelectItemStatus", "CtlPlayStatus", "CtlStopStatus", "CtlPauseStatus", "CtlRewindStatus",
    "CtlForwardStatus", "CtlMuteStatus", "CtlVolumeUpStatus", "CtlVolumeDownStatus", "CtlUpStatus",
    "CtlDownStatus", "CtlLeftStatus", "CtlRightStatus", "CtlNextShuffleStateStatus",
    "CtlNextRepeatStateStatus", "CtlResetStatus", "CtlSearchStatus", "CtlFavoritesStatus",
    "CtlNowPlayingStatus", "CtlMoreStatus", "CtlGetInfoStatus", "CtlNextSleepStateStatus",
    "SiriusUnauthorizedStream", "FormContinue", "FormEntered", "LoadMsgDelay", "RestoreService",
    "InactivityTimeout", "SendControl", "DisplayInfo", "StaleMenuList", "TextEntered", "Password",
    "Username", "RefreshMetaData", "GotoPlayView", "BcTimeout", "ListPosition", "BrowseView",
    "MsgView", "PlayView", "CurrentPlayId", "CurrentStreamTitle", "CurrentStreamUrl",
    "CurrentStreamMimeType", "DelayedPlayChange", "CnE", "TaskQEmpty", "ResumePlayback",
    "RestorePlayView", "Unused_123", "StreamerSagExecute", "StreamerSagSet", "StreamerSagGo",
    "RestoreSuccess", "WiFi", "WiFiStatus", "BcMAC", "BcMACStatus", "BcDHCP", "BcDHCPStatus",
    "BcIpAddress", "BcIpAddressStatus", "BcNetMask", "BcNetMaskStatus", "BcDefGateway",
    "BcDefGatewayStatus", "BcDNS1", "BcDNS1Status", "BcDNS2", "BcDNS2Status", "AccessPointStep",
    "MasterVolume", "MasterVolumeInit", "PartyJoin", "PartyLeave", "PartyUnsupportedFmt",
    "WdPollStart", "WdPollResponse", "RefreshStatusField", "MenuAccessed", "WhaSettingsResponse",
    "StopAirplay", "AirPlayPasswordChanged", "RestoreBreadCrumbStep", "TaskQCleared",
    "TaskDelayStart", "TaskDelayExpired",
};

}  // namespace

// Relies on the table keeping the order of the event numbers. A name inserted or removed in the
// middle shifts every later one, which is why unused numbers keep a placeholder: "Unused_20"
// stands at index 20 and "Unused_123" at index 123. The table is built during static
// initialisation, so static initialisers in other source files must not call this.
std::string STREAMER_EventName(int index) {
  // The cast folds both range checks into one: -1 becomes the largest unsigned value and fails the
  // size test just as 161 does, the table holding indexes 0 to 160.
  const unsigned position = static_cast<unsigned>(index);
  if (position < kEventNames.size()) return kEventNames[position];
  // An unknown number gets a fixed text instead of an error, so callers can print the result
  // unchecked.
  return "Undefined streamer event name";
}

const char* StreamerEventGroup::name() const { return "Streamer"; }

// A uint16_t widens to int without turning negative, so only numbers past the table's end reach
// the fallback text.
std::string StreamerEventGroup::eventName(uint16_t index) const { return STREAMER_EventName(index); }

void STREAMER_RegisterEventGroup(StreamerEventGroup* group) {
  registerEventGroup(StreamerEvent::kGroup, group);
}
