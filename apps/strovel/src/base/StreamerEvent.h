// The Streamer events: the message ids with which the module link, the task
// processor, the module task, the Streamer, the keypad UIs and the system
// machines talk to each other. They are event group 3: the id is 0x30000 plus
// the index into the name table, and the traces name them "Streamer" and the
// event name.
#pragma once

#include <cstdint>
#include <string>

#include "HsmEventGroup.h"

namespace StreamerEvent {

enum Id : int {
  ErrorMsg = 0x30000,
  RepeatChange = 0x30001,
  ShuffleChange = 0x30002,
  AlbumArtChange = 0x30003,
  SongChange = 0x30004,
  TotalPlayTimeChange = 0x30005,
  CurrentPlayTimeChange = 0x30006,
  ArtistChange = 0x30007,
  AlbumChange = 0x30008,
  RatingChange = 0x30009,
  PlayChange = 0x3000a,
  PlayModeChange = 0x3000b,
  HelpTextChange = 0x3000c,
  InfoTextChange = 0x3000d,
  MuteStatusChange = 0x3000e,
  BreadCrumbChange = 0x3000f,
  ChannelChange = 0x30010,
  AirPlayCtlRequest = 0x30011,
  AirPlayStreamStatusChange = 0x30012,
  NetCfg = 0x30013,
  Unused_20 = 0x30014,
  Unused_21 = 0x30015,
  Unused_22 = 0x30016,
  SiriusSelect = 0x30017,
  PlayOptions = 0x30018,
  TaskQNotEmpty = 0x30019,
  MenuLockExpired = 0x3001a,
  TaskDone = 0x3001b,
  UPnPGetSortCaps = 0x3001c,
  SelectAbsoluteItem = 0x3001d,
  PathRecoveryBrowse = 0x3001e,
  PathRecoveryBrowseStatus = 0x3001f,
  PathRecoveryPlay = 0x30020,
  PathRecoveryPlayStatus = 0x30021,
  DevAttachStatus = 0x30022,
  BridgeCoStatus = 0x30023,
  AcpSessionStatus = 0x30024,
  DeviceName = 0x30025,
  DeviceNameStatus = 0x30026,
  BridgeCoVersion = 0x30027,
  BridgeCoVersionStatus = 0x30028,
  ServiceCmdStatus = 0x30029,
  Login = 0x3002a,
  Logout = 0x3002b,
  RestoreBreadCrumbFailure = 0x3002c,
  InfoScreen = 0x3002d,
  InfoScreenDone = 0x3002e,
  StreamerReady = 0x3002f,
  CtlPlay = 0x30030,
  CtlStop = 0x30031,
  CtlPause = 0x30032,
  CtlRewind = 0x30033,
  CtlForward = 0x30034,
  CtlMute = 0x30035,
  CtlVolumeUp = 0x30036,
  CtlVolumeDown = 0x30037,
  CtlUp = 0x30038,
  CtlDown = 0x30039,
  CtlLeft = 0x3003a,
  CtlRight = 0x3003b,
  CtlNextShuffleState = 0x3003c,
  CtlNextRepeatState = 0x3003d,
  CtlReset = 0x3003e,
  CtlSearch = 0x3003f,
  CtlFavorites = 0x30040,
  CtlNowPlaying = 0x30041,
  CtlMore = 0x30042,
  CtlGetInfo = 0x30043,
  CtlNextSleepState = 0x30044,
  GetListStatus = 0x30045,
  GoBackStatus = 0x30046,
  GoHomeStatus = 0x30047,
  JumpStatus = 0x30048,
  SelectItemStatus = 0x30049,
  CtlPlayStatus = 0x3004a,
  CtlStopStatus = 0x3004b,
  CtlPauseStatus = 0x3004c,
  CtlRewindStatus = 0x3004d,
  CtlForwardStatus = 0x3004e,
  CtlMuteStatus = 0x3004f,
  CtlVolumeUpStatus = 0x30050,
  CtlVolumeDownStatus = 0x30051,
  CtlUpStatus = 0x30052,
  CtlDownStatus = 0x30053,
  CtlLeftStatus = 0x30054,
  CtlRightStatus = 0x30055,
  CtlNextShuffleStateStatus = 0x30056,
  CtlNextRepeatStateStatus = 0x30057,
  CtlResetStatus = 0x30058,
  CtlSearchStatus = 0x30059,
  CtlFavoritesStatus = 0x3005a,
  CtlNowPlayingStatus = 0x3005b,
  CtlMoreStatus = 0x3005c,
  CtlGetInfoStatus = 0x3005d,
  CtlNextSleepStateStatus = 0x3005e,
  SiriusUnauthorizedStream = 0x3005f,
  FormContinue = 0x30060,
  FormEntered = 0x30061,
  LoadMsgDelay = 0x30062,
  RestoreService = 0x30063,
  InactivityTimeout = 0x30064,
  SendControl = 0x30065,
  DisplayInfo = 0x30066,
  StaleMenuList = 0x30067,
  TextEntered = 0x30068,
  Password = 0x30069,
  Username = 0x3006a,
  RefreshMetaData = 0x3006b,
  GotoPlayView = 0x3006c,
  BcTimeout = 0x3006d,
  ListPosition = 0x3006e,
  BrowseView = 0x3006f,
  MsgView = 0x30070,
  PlayView = 0x30071,
  CurrentPlayId = 0x30072,
  CurrentStreamTitle = 0x30073,
  CurrentStreamUrl = 0x30074,
  CurrentStreamMimeType = 0x30075,
  DelayedPlayChange = 0x30076,
  CnE = 0x30077,
  TaskQEmpty = 0x30078,
  ResumePlayback = 0x30079,
  RestorePlayView = 0x3007a,
  Unused_123 = 0x3007b,
  StreamerSagExecute = 0x3007c,
  StreamerSagSet = 0x3007d,
  StreamerSagGo = 0x3007e,
  RestoreSuccess = 0x3007f,
  WiFi = 0x30080,
  WiFiStatus = 0x30081,
  BcMAC = 0x30082,
  BcMACStatus = 0x30083,
  BcDHCP = 0x30084,
  BcDHCPStatus = 0x30085,
  BcIpAddress = 0x30086,
  BcIpAddressStatus = 0x30087,
  BcNetMask = 0x30088,
  BcNetMaskStatus = 0x30089,
  BcDefGateway = 0x3008a,
  BcDefGatewayStatus = 0x3008b,
  BcDNS1 = 0x3008c,
  BcDNS1Status = 0x3008d,
  BcDNS2 = 0x3008e,
  BcDNS2Status = 0x3008f,
  AccessPointStep = 0x30090,
  MasterVolume = 0x30091,
  MasterVolumeInit = 0x30092,
  PartyJoin = 0x30093,
  PartyLeave = 0x30094,
  PartyUnsupportedFmt = 0x30095,
  WdPollStart = 0x30096,
  WdPollResponse = 0x30097,
  RefreshStatusField = 0x30098,
  MenuAccessed = 0x30099,
  WhaSettingsResponse = 0x3009a,
  StopAirplay = 0x3009b,
  AirPlayPasswordChanged = 0x3009c,
  RestoreBreadCrumbStep = 0x3009d,
  TaskQCleared = 0x3009e,
  TaskDelayStart = 0x3009f,
  TaskDelayExpired = 0x300a0,
  // Posted by the task processor to itself when a requested delay has run
  // out; it has no name in the table.
  TaskDelayElapsed = 0x300a1,
  // Posted by the task processor to itself when the module will answer
  // nothing asked so far; it has no name in the table.
  ModuleLost = 0x300a2,
  // Posted by strovel to the system machine whenever the module goes out of
  // reach (d1 0) or can be reached again (d1 1); no name in the table.
  ModuleReach = 0x300a3,
  // Posted by the module link with the first status the module sends once
  // it has said it started, after it could not be reached (and at the
  // program's start): d1 the play state it reports (1 STOPPED, 3 Play, 4
  // PAUSED), sData its current play id. The task processor hands it on
  // unchanged; no name in the table.
  ModulePlayReport = 0x300a4,
  // Posted by a withdrawn request (StreamerRequest::withdraw) to the task
  // processor that had taken its task up: a wait of the processor's own for
  // that task ends; no name in the table.
  TaskWithdrawn = 0x300a5,
  // Posted by the module link when a read was asked again and again and
  // never answered: d1 the register, d2 the read's ticket; no name in the
  // table.
  ModuleReadUnanswered = 0x300a6,
};

// The event-group number and the number of named events.
constexpr int kGroup = 3;
constexpr unsigned kNamedCount = 161;

}  // namespace StreamerEvent

// The name of an index (the low 16 bits of an id). The index is taken as an
// unsigned number, so a negative one is out of the table like one past its end:
// both give "Undefined streamer event name".
std::string STREAMER_EventName(int index);

// Group 3 of the state-machine traces.
class StreamerEventGroup : public HsmEventGroup {
 public:
  ~StreamerEventGroup() override = default;
  const char* name() const override;
  std::string eventName(uint16_t index) const override;
};

// Registers the group object, which must live until the process ends, as
// event group 3.
void STREAMER_RegisterEventGroup(StreamerEventGroup* group);
