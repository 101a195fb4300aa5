/*
 * Translates what the streaming module reports into Streamer events. A register packet enters
 * through applyCommand, which notes a few old values, lets the base cache the packet and then
 * chooses the event by register. Whole views enter through the view hooks, which call the base and
 * then compare the previous view with the new one. Both paths end in postEvent, so the event
 * handler must be set before the first packet or view arrives. The tables at the top decide which
 * stream types, service subcommands and CnE paths have an event.
 */
#include "StreamerBcModule.h"

#include <cstdio>

#include "BcQVRemote.h"
#include "BcReg.h"
#include "BcSiteSurvey.h"
#include "FatalReport.h"
#include "QVTree.h"
#include "StateMachine.h"
#include "StreamerEvent.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/StreamerBcModule.cpp");

namespace {

namespace ev = StreamerEvent;

// Provider modes the module's stream file types stand for.
constexpr int kModeMediaServer = 2;
constexpr int kModePandora = 4;
constexpr int kModeSiriusXM = 5;
constexpr int kModeVTuner = 6;
constexpr int kModeLastFm = 7;
constexpr int kModeUsb = 8;
constexpr int kModeAirPlay = 10;
constexpr int kModeTuneIn = 12;
constexpr int kModeParty = 13;
constexpr int kModeLocalMedia = 14;

// One row of the type lookup. A type may share its mode with another, so the mode alone does not
// lead back to the type.
struct StreamTypeMode {
  uint8_t type;
  int mode;
};
// 0x00, the type before the first report, counts as TuneIn as 0x24 does.
constexpr StreamTypeMode kStreamTypeModes[] = {
    {0x00, kModeTuneIn}, {0x20, kModeVTuner},   {0x21, kModeMediaServer}, {0x22, kModeUsb},
    {0x24, kModeTuneIn}, {0x28, kModePandora},  {0x29, kModeLastFm},      {0x2a, kModeAirPlay},
    {0x2c, kModeParty},  {0x2d, kModeSiriusXM}, {0x2e, kModeLocalMedia},
};

// Host Cmd layout [target][type][length][value] and its values.
constexpr size_t kHostTarget = 0;
constexpr size_t kHostType = 1;
constexpr size_t kHostValue = 3;
constexpr uint8_t kExternalControlReleased = 0;
constexpr uint8_t kExternalControlTaken = 3;

// ServiceCmd layout [service][subcommand][length][text].
constexpr size_t kServiceByte = 0;
constexpr size_t kSubcommandByte = 1;
// The text starts here, after the length byte at offset 2.
constexpr size_t kServiceFirstTextByte = 3;
// One row of the table postServiceCmd searches; a subcommand without a row is logged and posts
// nothing.
struct SubcommandEvent {
  uint8_t subcommand;
  int event;
};
constexpr SubcommandEvent kServiceEvents[] = {
    {1, ev::Username}, {2, ev::Password}, {3, ev::ServiceCmdStatus},
    {14, ev::Login},   {15, ev::Logout},
};

// Play states of the streamer.
constexpr int kPlayStopped = 1;
constexpr int kPlayPlaying = 3;
constexpr int kPlayPaused = 4;

// RatingChange codes of the module's ratings 0, 1 and -1.
constexpr int kRatingNone = 0;
constexpr int kRatingLiked = 1;
constexpr int kRatingDisliked = 2;

constexpr int kSpotifyTarget = BC_HOST_SPOTIFY;
constexpr int kAppleTarget = BC_HOST_APPLE;

// CnE paths whose answers the streamer takes: a prefix of the given length or
// the exact path.
const char* const kNetworkModePath = "Application/NetIF/mode";
// Matched from the start of the path and case-sensitively, so "Pandora" also covers everything
// that merely begins with that word.
const char* const kCnePrefixes[] = {"Networking/DrvCfg/WlanCfg", "Networking/IpCfg",
                                    "Application/NetIF", "Pandora", "Sirius"};
const char* const kCneExactPaths[] = {"Networking/IpCfg/DeviceName", "cneGroup/VendorVersion",
                                      "AirTunes/Password", "persparam/HWID"};

// A text shorter than the prefix compares unequal and gives false, so no length check is needed
// first.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool isStreamerCnePath(const std::string& path) {
  for (const char* prefix : kCnePrefixes)
    if (startsWith(path, prefix)) return true;
  for (const char* exact : kCneExactPaths)
    if (path == exact) return true;
  return false;
}

// What a log shows of a CnE value: a secret only by its length.
std::string loggedCneValue(const BcModule& module, const std::string& path) {
  const std::string value = module.cneValue(path);
  return BcReg::isSecretCnePath(path) ? BcReg::secretText(value.size()) : value;
}

// Two digits at least, the byte's decimal value.
std::string idByte(uint8_t byte) {
  // Room for the longest result, "255", and its terminating zero.
  char text[4];
  std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(byte));
  return text;
}

}  // namespace

StreamerBcModule::StreamerBcModule() = default;

StreamerBcModule::StreamerBcModule(CSocketManager& manager, const std::string& spiIp, int port,
                                   int relayPort)
    : BcModule(manager, spiIp, port, relayPort) {}

void StreamerBcModule::postEvent(const Msg& msg) {
  ASSERT_MSG_SHOWN(pEventHndlr_ != nullptr, "(pEventHndlr_!=__null)",
                   "StreamerBcModule: Null eventHndlr pointer!");
  pEventHndlr_->post(msg);
}

// Short form for events without params. It goes through the overload above, so the handler check
// applies here too.
void StreamerBcModule::postEvent(int event, int d1, int d2, const std::string& sData) {
  Msg msg(event, d1, d2);
  msg.sData = sData;
  postEvent(msg);
}

// Kept apart from the mode lookup so that postStreamFileType can drop an unlisted byte instead of
// announcing mode 0 for it.
bool StreamerBcModule::isKnownStreamFileType(uint8_t type) {
  for (const StreamTypeMode& entry : kStreamTypeModes)
    if (entry.type == type) return true;
  return false;
}

int StreamerBcModule::playModeFromStreamFileType(uint8_t type) {
  for (const StreamTypeMode& entry : kStreamTypeModes)
    if (entry.type == type) return entry.mode;
  // An unlisted byte such as 0x23 ends here, while 0x24 has already returned 12.
  return kNoProviderMode;
}

// ---- Register notifications -----------------------------------------------

void StreamerBcModule::applyCommand(const BcCmd& cmd) {
  // Taken before the base call, which replaces the cached values. The initialisers follow the
  // member order of Before; as three of them are strings, a swapped pair would still compile and
  // compare the wrong versions.
  const Before before{bslVersion(), cneVersion(), imageVersion(), isMuted()};
  BcModule::applyCommand(cmd);
  // Runs after the base has cached the packet, because the events are filled from the getters and
  // must carry the new values.
  postRegisterEvents(cmd, before);
}

void StreamerBcModule::readUnanswered(BcTicket ticket, uint8_t reg) {
  BcModule::readUnanswered(ticket, reg);
  // The register goes in d1 and the ticket in d2, the same place where BridgeCoStatus carries its
  // ticket.
  postEvent(ev::ModuleReadUnanswered, reg, ticket);
}

// Chooses the event for one packet by its register. A case takes its values either from what the
// base has just cached or straight from the data bytes of the packet, so it relies on applyCommand
// having called the base first.
void StreamerBcModule::postRegisterEvents(const BcCmd& cmd, const Before& before) {
  const BcNetworkSettings& net = networkSettings();
  const BcWiFiState& wifi = wifiState();
  switch (cmd.getReg()) {
    case BC_REG_DEVICE_STATUS:
      // Must come before the post, which reads the status back through deviceStatus().
      setDeviceStatusFromReg(cmd);
      // The ticket of the read it answers, so that only its asker takes it.
      postEvent(ev::BridgeCoStatus, static_cast<int>(deviceStatus()), answeringTicket());
      break;
    // The letter tells the three versions apart, since they share one event.
    case BC_REG_IMAGE_VERSION: postVersion('I', imageVersion(), before.imageVersion); break;
    case BC_REG_BSL_VERSION: postVersion('B', bslVersion(), before.bslVersion); break;
    case BC_REG_CNE_VERSION: postVersion('C', cneVersion(), before.cneVersion); break;
    // WiFi is one event for many registers; d1 says which part changed, and the value is in d2 or
    // in the text.
    case BC_REG_NETWORK_STATUS: postEvent(ev::WiFi, kWiFiNetworkStatus, cmd.getData0()); break;
    case BC_REG_MAC_ADDRESS: postEvent(ev::BcMAC, 0, 0, net.mac()); break;
    case BC_REG_ACTIVE_IP_PROFILE: postEvent(ev::NetCfg); break;
    case BC_REG_DHCP_CLIENT: postEvent(ev::BcDHCP, net.dhcp() ? 1 : 0); break;
    case BC_REG_IP_ADDRESS: postEvent(ev::BcIpAddress, 0, 0, net.ip()); break;
    case BC_REG_NETWORK_MASK: postEvent(ev::BcNetMask, 0, 0, net.netmask()); break;
    case BC_REG_DEFAULT_GATEWAY: postEvent(ev::BcDefGateway, 0, 0, net.gateway()); break;
    case BC_REG_DNS_SERVER_1: postEvent(ev::BcDNS1, 0, 0, net.dns1()); break;
    case BC_REG_DNS_SERVER_2: postEvent(ev::BcDNS2, 0, 0, net.dns2()); break;
    case BC_REG_HOST_CMD: postHostCmd(cmd, before); break;
    case BC_REG_CNE: postCne(cmd); break;
    case BC_REG_DRC: postDrc(cmd); break;
    case BC_REG_CURR_STREAM_TITLE:
      postEvent(ev::CurrentStreamTitle, 0, 0, currStreamTitle());
      break;
    case BC_REG_CURR_STREAM_URL: postEvent(ev::CurrentStreamUrl, 0, 0, currStreamUrl()); break;
    case BC_REG_CURR_MIME_TYPE: postEvent(ev::CurrentStreamMimeType, currStreamMimeType()); break;
    case BC_REG_STREAM_FILE_TYPE: postStreamFileType(); break;
    case BC_REG_DEVICE_NAME: postEvent(ev::DeviceName, 0, 0, deviceName()); break;
    case BC_REG_ACTIVE_WIFI_PROFILE:
      postEvent(ev::WiFi, kWiFiActiveProfile, wifi.activeProfile());
      break;
    case BC_REG_WIFI_SECURITY: postEvent(ev::WiFi, kWiFiSecurity, 0, wifi.security()); break;
    case BC_REG_WIFI_SSID: postEvent(ev::WiFi, kWiFiSsid, 0, wifi.ssid()); break;
    case BC_REG_WPA_CIPHER: postEvent(ev::WiFi, kWiFiCipher, 0, wifi.wpaCipher()); break;
    case BC_REG_WPA_PASS_PHRASE: postEvent(ev::WiFi, kWiFiPassPhrase, 0, wifi.passPhrase()); break;
    case BC_REG_WIFI_SITE_SURVEY_RESULTS:
      // Results that leave the survey still collecting post nothing; the event follows once the
      // state is no longer kCollecting.
      if (siteSurveyState() != BcSiteSurvey::kCollecting) postEvent(ev::WiFi, kWiFiSiteSurvey);
      break;
    // Here d1 is taken from the packet itself, not from one of the kWiFi constants used by the
    // other WiFi cases.
    case BC_REG_WIFI_CNXN_STATUS: postEvent(ev::WiFi, cmd.getData0(), cmd.getData1()); break;
    case BC_REG_DEV_ATTACH_STATUS: postEvent(ev::DevAttachStatus, usbPresent() ? 1 : 0); break;
    case BC_REG_SERVICE_CMD: postServiceCmd(cmd); break;
    case BC_REG_UPNP_GET_SORT_CAPS: postEvent(ev::UPnPGetSortCaps, 0, 0, upnpSortCaps()); break;
    case BC_REG_AIRPLAY_STREAM_STATUS:
      postEvent(ev::AirPlayStreamStatusChange, isAirPlayStatusSet() ? 1 : 0, cmd.getData0());
      break;
    case BC_REG_ACP_SESSION: postEvent(ev::AcpSessionStatus); break;
    case BC_REG_INACTIVITY_TIMEOUT:
      // The register can also report that there is no timeout, and then nothing is posted.
      if (isInactivityTimeout()) postEvent(ev::InactivityTimeout);
      break;
    case BC_REG_WHA_ZONE_CONTROL_SETTINGS:
      postEvent(ev::WhaSettingsResponse, cmd.getData0(), cmd.getData1());
      break;
    case BC_REG_SPOTIFY_PLAYBACK_STATUS: postEvent(ev::MasterVolumeInit, kSpotifyTarget); break;
    // A register without a case has still been handed to the base by applyCommand; it just has no
    // event.
    default: break;
  }
}

void StreamerBcModule::postVersion(char kind, const std::string& now, const std::string& before) {
  // Reading the same version again is silent. An image version going from "" to "1.2" posts
  // "I1.2", and a second "1.2" posts nothing.
  if (now != before) postEvent(ev::BridgeCoVersion, 0, 0, std::string(1, kind) + now);
}

// One host command can lead to a control request, a volume event and a mute event; the three
// checks are separate. The length byte at offset 2 is not looked at.
void StreamerBcModule::postHostCmd(const BcCmd& cmd, const Before& before) {
  const uint8_t target = cmd.getDataAt(kHostTarget);
  const uint8_t type = cmd.getDataAt(kHostType);
  const uint8_t value = cmd.getDataAt(kHostValue);
  const bool mediaTarget = target == kAppleTarget || target == kSpotifyTarget;
  if (mediaTarget && type == BC_HOST_EXTERNAL_CONTROL_STATE &&
      (value == kExternalControlReleased || value == kExternalControlTaken))
    postEvent(ev::AirPlayCtlRequest, value, target);
  // Each target has its own pending flag and its own stream type, so a report for one cannot use
  // up the skipped echo of the other.
  if (type == BC_HOST_VOLUME_LEVEL) {
    if (target == kAppleTarget)
      postHostVolume(kAirPlayStreamType, appleVolumePending_, value, target);
    if (target == kSpotifyTarget)
      postHostVolume(kSpotifyStreamType, spotifyVolumePending_, value, target);
  }
  // Compared with the value noted before the base ran, for every host command whatever its target
  // or type.
  if (isMuted() != before.muted) postEvent(ev::MuteStatusChange);
}

// The first volume report after this program answered is its own echo.
void StreamerBcModule::postHostVolume(char streamType, bool& pending, uint8_t value, int target) {
  // A report for a source that is not the current stream is dropped before the flag is touched, so
  // it does not count as the echo.
  if (streamFileType() != streamType) return;
  // With the flag false, a report of 40 only sets it. A following 42 is posted and stored in
  // hostVolume_.
  if (pending) {
    postEvent(ev::MasterVolume, value, target);
    hostVolume_ = value;
  }
  // Stays true from here on as far as this method goes; the echo is skipped again only after the
  // flag has been cleared elsewhere.
  pending = true;
}

void StreamerBcModule::postCne(const BcCmd& cmd) {
  const std::string& query = cneQuery();
  cbcrx << "StreamerBcModule::processCommand()cneQuery_ = " << query << std::endl;
  // Tested before the general list, because "Application/NetIF" there is a prefix of this path
  // too. In the other order the WiFi event would be lost and only CnE posted.
  if (query == kNetworkModePath) {
    postEvent(ev::WiFi, kWiFiNetworkMode);
    postEvent(ev::CnE, 0, 0, query);
    return;
  }
  if (isStreamerCnePath(query)) {
    cbcrx << "StreamerBcModule::processCommand()setting " << query << " to "
          << loggedCneValue(*this, query) << std::endl;
    // The event carries the path alone; a receiver has to fetch the value from the proxy's cache.
    postEvent(ev::CnE, 0, 0, query);
    return;
  }
  cbcrx << "!!!" << std::endl;
  cbcrx << "!!!  Warning: ignoring CnE Entry [ " << query << " = " << loggedCneValue(*this, query)
        << " ]" << std::endl;
  cbcrx << "!!!  " << printedPacket(cmd) << std::endl;
  cbcrx << "!!!" << std::endl;
}

void StreamerBcModule::postDrc(const BcCmd& cmd) {
  // When this is false, neither event is posted and the stored play time stays as it is.
  if (!drcProcessed()) return;
  // Does not exclude the time check below, so each is tested for every packet that gets here.
  if (isListPosUpdate(cmd)) postEvent(ev::ListPosition);
  unsigned time = 0;
  if (parseTimeUpdate(cmd, time)) {
    // Stored before the post, so the proxy already holds the new time when the event is handled.
    setPlayTime(time);
    postEvent(ev::TotalPlayTimeChange, static_cast<int>(time));
  }
}

void StreamerBcModule::postStreamFileType() {
  const uint8_t type = static_cast<uint8_t>(streamFileType());
  const uint8_t previous = static_cast<uint8_t>(prevStreamFileType());
  // Returning here keeps an unlisted byte from being announced as a change to kNoProviderMode.
  if (!isKnownStreamFileType(type)) {
    cbcrx << "StreamerBcModule::processCommand() unknown stream file type "
          << static_cast<int>(type) << ", no play mode change" << std::endl;
    return;
  }
  // The mode goes in d1 and the subtype's mode in d2. Type 0x28 with subtype 0x00 after type 0x21
  // gives d1 4, d2 12 and prevPlayMode "2". An unlisted subtype or previous type does not stop the
  // event; it counts as mode 0.
  Msg modeChange(ev::PlayModeChange, playModeFromStreamFileType(type),
                 playModeFromStreamFileType(static_cast<uint8_t>(streamFileSubtype())));
  modeChange.params["prevPlayMode"] = std::to_string(playModeFromStreamFileType(previous));
  if (type == static_cast<uint8_t>(kSpotifyStreamType) && type != previous) {
    if (previous == static_cast<uint8_t>(kAirPlayStreamType)) postEvent(ev::StopAirplay);
    postEvent(ev::MasterVolumeInit, kSpotifyTarget);
  }
  postEvent(modeChange);
}

void StreamerBcModule::postServiceCmd(const BcCmd& cmd) {
  const uint8_t subcommand = cmd.getDataAt(kSubcommandByte);
  for (const SubcommandEvent& entry : kServiceEvents) {
    if (entry.subcommand != subcommand) continue;
    // The service goes in d1 and the first text byte in d2, next to the whole text. Subcommand 14,
    // for example, becomes Login.
    postEvent(entry.event, cmd.getDataAt(kServiceByte), cmd.getDataAt(kServiceFirstTextByte),
              serviceCmdText(cmd));
    return;
  }
  cbcrx << "StreamerBcModule::processCommand() ServiceCmd subcommand "
        << static_cast<int>(subcommand) << " has no event" << std::endl;
}

// ---- View hooks -------------------------------------------------------------

void StreamerBcModule::statusViewReceived() {
  // The base comes first, so that data() holds the new view and prevStatusView() the one to
  // compare it with.
  BcModule::statusViewReceived();
  const BcView& now = data().statusView();
  const std::string state = now.iconValue("play");
  // Any value other than "play" or "pause" counts as stopped.
  const int playState = state == "play"    ? kPlayPlaying
                        : state == "pause" ? kPlayPaused
                                           : kPlayStopped;
  // Whatever it reported before it went, this is what the module kept.
  if (hasStarted() && !statusHeardSinceReach())
    postEvent(ev::ModulePlayReport, playState, 0, now.findIcon("curPlayId").text);
  // Posted only when the icon value differs from the previous view; the play report above does not
  // depend on such a change.
  if (!sameIconValue("play", prevStatusView(), now)) postEvent(ev::PlayChange, playState);
  postIfStatusIconChanged("shuffle", ev::ShuffleChange, shuffleMode());
  postIfStatusIconChanged("repeat", ev::RepeatChange, repeatMode());
  // A change of either the value or the text is enough, though only the text is sent.
  if (!sameIconValue("curPlayId", prevStatusView(), now) ||
      !sameIconText("curPlayId", prevStatusView(), now))
    postEvent(ev::CurrentPlayId, 0, 0, now.findIcon("curPlayId").text);
}

// Suits icons whose new state fits in a number. The caller works out d1 before the comparison, so
// it must come from the view already cached.
void StreamerBcModule::postIfStatusIconChanged(const char* icon, int event, int d1) {
  const BcView& now = data().statusView();
  if (!sameIconValue(icon, prevStatusView(), now) || !sameIconText(icon, prevStatusView(), now))
    postEvent(event, d1);
}

void StreamerBcModule::playViewReceived() {
  // Both tests run before the base handles the new view, so they look at the view type as it stood
  // until now. Coming from a message view posts InfoScreenDone and then PlayView; a play view
  // following a play view posts neither.
  if (viewType() == BC_VIEW_MSG) postEvent(ev::InfoScreenDone);
  if (viewType() != BC_VIEW_PLAY) postEvent(ev::PlayView);
  BcModule::playViewReceived();
  // From here on the previous play view is compared with the new one, which needs the base call
  // above to have run.
  postIfAlbumArtChanged();
  postIfPlayTextChanged("album", ev::AlbumChange);
  postIfPlayTextChanged("channel", ev::ChannelChange);
  postIfPlayTextChanged("artist", ev::ArtistChange);
  postIfPlayTextChanged("track", ev::SongChange);
  postRating();
}

void StreamerBcModule::postIfAlbumArtChanged() {
  const BcView& now = data().playView();
  // Both addresses must be unchanged to stay silent, because either one can decide which picture
  // is sent.
  if (sameIconUrl("aart", prevPlayView(), now) && sameIconUrl("aart_alt", prevPlayView(), now))
    return;
  const std::string alternative = now.findIcon("aart_alt").url;
  // The alternative wins when it is present: "a.jpg" with an empty alternative sends "a.jpg", with
  // "b.jpg" it sends "b.jpg".
  postEvent(ev::AlbumArtChange, 0, 0, alternative.empty() ? now.findIcon("aart").url : alternative);
}

void StreamerBcModule::postIfPlayTextChanged(const char* tag, int event) {
  const BcView& now = data().playView();
  // Text that has become empty is a change as well and is posted as an empty text.
  if (!sameText(tag, prevPlayView(), now)) postEvent(event, 0, 0, now.textValue(tag));
}

void StreamerBcModule::postRating() {
  const BcView& now = data().playView();
  if (sameText("rating", prevPlayView(), now)) return;
  const std::string rating = now.textValue("rating");
  // A rating that disappears posts nothing, so going from "1" to "" leaves the last RatingChange
  // standing.
  if (rating.empty()) return;
  if (rating == "0") {
    postEvent(ev::RatingChange, kRatingNone);
  } else if (rating == "1") {
    postEvent(ev::RatingChange, kRatingLiked);
  } else if (rating == "-1") {
    postEvent(ev::RatingChange, kRatingDisliked);
  } else {
    cbcrx << "StreamerBcModule::playViewReceived() invalid rating value " << rating << std::endl;
  }
}

void StreamerBcModule::msgViewReceived() {
  BcModule::msgViewReceived();
  const BcMsgView& view = data().msgView();
  // There is no comparison with an earlier view here: each message view posts its event, even with
  // the same text.
  postEvent(ev::MsgView, static_cast<int>(view.screenId()), 0, view.text());
}

void StreamerBcModule::browseViewReceived() {
  // As in playViewReceived, the old view type must be tested before the base call.
  if (viewType() == BC_VIEW_MSG) postEvent(ev::InfoScreenDone);
  if (viewType() != BC_VIEW_BROWSE) postEvent(ev::BrowseView);
  BcModule::browseViewReceived();
  // A prefix test on the screen id, made after the base call: "1225" qualifies just as "122" does.
  if (startsWith(browseScreenIdText(), "122")) postEvent(ev::PlayOptions);
}

// ---- Coprocessor device id --------------------------------------------------

void StreamerBcModule::acpDeviceIdResponse(const uint8_t* payload) {
  // The bytes are joined from index 4 down to 1, so the payload needs at least five bytes and byte
  // 0 is ignored. Bytes 1, 2, 3, 200 at indices 1 to 4 give "200030201".
  const std::string id =
      idByte(payload[4]) + idByte(payload[3]) + idByte(payload[2]) + idByte(payload[1]);
  cbcrx << "StreamerBcModule::acpDeviceIdResponse()" << id << std::endl;
  theQVTree.set(QVPath(bcqv::kAcpDeviceIdPath), id, false);
}
