// The Streamer event names, compared whole, and the group's trace names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamerEvent.h"

namespace {

// Ten to a row from 0x30000.
const std::vector<std::string> kExpectedNames = {
    "ErrorMsg",
    "RepeatChange",
    "ShuffleChange",
    "AlbumArtChange",
    "SongChange",
    "TotalPlayTimeChange",
    "CurrentPlayTimeChange",
    "ArtistChange",
    "AlbumChange",
    "RatingChange",
    "PlayChange",
    "PlayModeChange",
    "HelpTextChange",
    "InfoTextChange",
    "MuteStatusChange",
    "BreadCrumbChange",
    "ChannelChange",
    "AirPlayCtlRequest",
    "AirPlayStreamStatusChange",
    "NetCfg",
    "Unused_20",
    "Unused_21",
    "Unused_22",
    "SiriusSelect",
    "PlayOptions",
    "TaskQNotEmpty",
    "MenuLockExpired",
    "TaskDone",
    "UPnPGetSortCaps",
    "SelectAbsoluteItem",
    "PathRecoveryBrowse",
    "PathRecoveryBrowseStatus",
    "PathRecoveryPlay",
    "PathRecoveryPlayStatus",
    "DevAttachStatus",
    "BridgeCoStatus",
    "AcpSessionStatus",
    "DeviceName",
    "DeviceNameStatus",
    "BridgeCoVersion",
    "BridgeCoVersionStatus",
    "ServiceCmdStatus",
    "Login",
    "Logout",
    "RestoreBreadCrumbFailure",
    "InfoScreen",
    "InfoScreenDone",
    "StreamerReady",
    "CtlPlay",
    "CtlStop",
    "CtlPause",
    "CtlRewind",
    "CtlForward",
    "CtlMute",
    "CtlVolumeUp",
    "CtlVolumeDown",
    "CtlUp",
    "CtlDown",
    "CtlLeft",
    "CtlRight",
    "CtlNextShuffleState",
    "CtlNextRepeatState",
    "CtlReset",
    "CtlSearch",
    "CtlFavorites",
    "CtlNowPlaying",
    "CtlMore",
    "CtlGetInfo",
    "CtlNextSleepState",
    "GetListStatus",
    "GoBackStatus",
    "GoHomeStatus",
    "JumpStatus",
    "SelectItemStatus",
    "CtlPlayStatus",
    "CtlStopStatus",
    "CtlPauseStatus",
    "CtlRewindStatus",
    "CtlForwardStatus",
    "CtlMuteStatus",
    "CtlVolumeUpStatus",
    "CtlVolumeDownStatus",
    "CtlUpStatus",
    "CtlDownStatus",
    "CtlLeftStatus",
    "CtlRightStatus",
    "CtlNextShuffleStateStatus",
    "CtlNextRepeatStateStatus",
    "CtlResetStatus",
    "CtlSearchStatus",
    "CtlFavoritesStatus",
    "CtlNowPlayingStatus",
    "CtlMoreStatus",
    "CtlGetInfoStatus",
    "CtlNextSleepStateStatus",
    "SiriusUnauthorizedStream",
    "FormContinue",
    "FormEntered",
    "LoadMsgDelay",
    "RestoreService",
    "InactivityTimeout",
    "SendControl",
    "DisplayInfo",
    "StaleMenuList",
    "TextEntered",
    "Password",
    "Username",
    "RefreshMetaData",
    "GotoPlayView",
    "BcTimeout",
    "ListPosition",
    "BrowseView",
    "MsgView",
    "PlayView",
    "CurrentPlayId",
    "CurrentStreamTitle",
    "CurrentStreamUrl",
    "CurrentStreamMimeType",
    "DelayedPlayChange",
    "CnE",
    "TaskQEmpty",
    "ResumePlayback",
    "RestorePlayView",
    "Unused_123",
    "StreamerSagExecute",
    "StreamerSagSet",
    "StreamerSagGo",
    "RestoreSuccess",
    "WiFi",
    "WiFiStatus",
    "BcMAC",
    "BcMACStatus",
    "BcDHCP",
    "BcDHCPStatus",
    "BcIpAddress",
    "BcIpAddressStatus",
    "BcNetMask",
    "BcNetMaskStatus",
    "BcDefGateway",
    "BcDefGatewayStatus",
    "BcDNS1",
    "BcDNS1Status",
    "BcDNS2",
    "BcDNS2Status",
    "AccessPointStep",
    "MasterVolume",
    "MasterVolumeInit",
    "PartyJoin",
    "PartyLeave",
    "PartyUnsupportedFmt",
    "WdPollStart",
    "WdPollResponse",
    "RefreshStatusField",
    "MenuAccessed",
    "WhaSettingsResponse",
    "StopAirplay",
    "AirPlayPasswordChanged",
    "RestoreBreadCrumbStep",
    "TaskQCleared",
    "TaskDelayStart",
    "TaskDelayExpired",
};

}  // namespace

// A name's place in the table is its event id less 0x30000, so one name inserted or dropped shifts
// all later ones and shows at the first wrong index.
TEST(StreamerEventTest, NameTableIsExactAndEndsAtTaskDelayExpired) {
  // Stops the test when the sizes differ, because the loop below would otherwise compare only the
  // names this list has and miss extra ones at the end of the real table.
  ASSERT_EQ(kExpectedNames.size(), StreamerEvent::kNamedCount);
  for (unsigned index = 0; index < kExpectedNames.size(); ++index) {
    // The lookup takes the index without the 0x30000 base; eventName, used in the last test, takes
    // the whole id.
    EXPECT_EQ(STREAMER_EventName(static_cast<int>(index)), kExpectedNames[index]) << index;
  }
  // Ties the constants to the table at three places: 0x19 is 25, 0x77 is 119 and 0xa0 is 160, the
  // indexes of these names above. A constant that drifted from its name would pass the loop but
  // fail here.
  EXPECT_EQ(StreamerEvent::TaskQNotEmpty, 0x30019);
  EXPECT_EQ(StreamerEvent::CnE, 0x30077);
  // Index 160 is the last of the 161 names, so the first index outside the table is 161.
  EXPECT_EQ(StreamerEvent::TaskDelayExpired, 0x300a0);
}

TEST(StreamerEventTest, IndexesOutsideTheTableAreUndefined) {
  // 161 is the delay-elapsed id, which has no name; a negative index is read
  // as a large unsigned one.
  for (int index : {161, StreamerEvent::TaskDelayElapsed & 0xFFFF, 0xFFFF, -1, -161}) {
    // Covers the first index past the end, the low 16 bits of a real but nameless id, the largest
    // 16-bit value and two negative ones. As unsigned, -1 becomes the largest value there is, so a
    // single upper bound check turns it away too; a signed check of the upper bound alone would
    // read in front of the table.
    EXPECT_EQ(STREAMER_EventName(index), "Undefined streamer event name") << index;
  }
}

TEST(StreamerEventTest, RegisteredGroupNamesItsEventsInTraces) {
  // The registry keeps the first group of a number, for the whole process.
  static StreamerEventGroup group;
  // Has to come before the eventName calls, which find a name through the registered group. The
  // registry is handed an address, so the object must not live on this function's stack.
  STREAMER_RegisterEventGroup(&group);
  EXPECT_STREQ(group.name(), "Streamer");
  // A trace name is made of the group's name, a blank and the name from the table.
  EXPECT_STREQ(eventName(StreamerEvent::TaskDone), "Streamer TaskDone");
  EXPECT_STREQ(eventName(StreamerEvent::CnE), "Streamer CnE");
  // An id beyond the table still finds its group, so the prefix stays and just the second part
  // becomes the fallback text.
  EXPECT_STREQ(eventName(StreamerEvent::TaskDelayElapsed),
               "Streamer Undefined streamer event name");
}
