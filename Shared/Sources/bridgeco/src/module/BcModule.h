// strovel's proxy of one streaming module: it owns the module link and the
// relay client of the authentication bridge, takes every packet the module
// sends, keeps what the module last reported and answers the rest of the
// program's questions about it from that cache. Requests go out through the
// command operations; nothing here waits for an answer, which arrives later
// as an ordinary packet of the same register.
//
// The module describes its screens as XML views on register 71, which
// processXml applies to the view cache (BcData); the view hooks tell
// subclasses which view arrived. The streamer's subclass overrides the hooks
// and applyCommand (calling this one first) to turn notifications into
// events.
//
// Every read gets a ticket (BcReadTickets): whoever waits for the answer
// holds it and takes only the answer to it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "AcpIO.h"
#include "BcBridgeLink.h"
#include "BcCmd.h"
#include "BcDRC.h"
#include "BcData.h"
#include "BcIO.h"
#include "BcModuleEvents.h"
#include "BcMsgView.h"
#include "BcNetworkSettings.h"
#include "BcReadTickets.h"
#include "BcReceiver.h"
#include "BcSiteSurvey.h"
#include "BcView.h"
#include "BcWiFiState.h"
#include "OwnedTimer.h"

class CSocketManager;
class TiXmlDocument;
class TiXmlElement;
class TimeVal;

// Host Cmd (register 64) targets and command types.
enum BcHostTarget : uint8_t {
  BC_HOST_UPNP = 1,
  BC_HOST_WHA = 2,
  BC_HOST_APPLE = 3,
  BC_HOST_NAP = 4,
  BC_HOST_SPOTIFY = 5,
};
enum BcHostCmdType : uint8_t {
  BC_HOST_EXTERNAL_CONTROL_STATE = 1,
  BC_HOST_VOLUME_LEVEL = 3,
  BC_HOST_MUTE_CONTROL = 4,
};
// The external control state that grants the module's request.
constexpr uint8_t BC_EXT_CTL_START_OK = 4;

// Version kinds of versionRead.
enum BcVersionKind : int {
  BC_VERSION_BSL = 0,
  BC_VERSION_CNE = 1,
  BC_VERSION_IMAGE = 2,
};

// The text shown for an inactive Pandora account, naming the service's
// listener-support address.
std::string BC_PandoraInactiveAccountText();

class BcModule : public BcCommandSink, public IAcpOwner {
 public:
  // Stream file types that no content browser serves, and the service ids
  // the proxy gives them.
  static constexpr char kAirPlayStreamType = 0x2a;
  static constexpr char kSpotifyStreamType = 0x2e;
  // A message with more markup than this ('<' characters, two per element)
  // is far beyond any view the module shows and is dropped unparsed, so the
  // parser's recursion stays shallow whatever the module sends.
  static constexpr size_t kMaxXmlMarkup = 8192;

  // Volume this program has sent before its first volume command.
  static constexpr int kInitialHostVolume = 202;
  static constexpr int kInitialLinesPerPage = 40;
  // The module's page size once it is no longer known (see
  // forgetLinesPerPage).
  static constexpr int kUnknownLinesPerPage = -1;
  // Pause between the packets of a search text and of the configuration
  // sequences, so the module takes them one by one.
  static constexpr unsigned kPacketPauseMicroseconds = 200;

  // A proxy with an empty cache and no link to a module: it parses and
  // answers from its cache; sending through it is a programming error.
  BcModule() = default;
  // Builds the register table (once per process; a second proxy is fatal),
  // connects the relay client to the authentication bridge on
  // spiIp:relayPort and the module link to spiIp:port (9680 plus the module
  // index), and hands both to the socket manager, which owns them from then
  // on. A failed connection stops the program.
  BcModule(CSocketManager& manager, const std::string& spiIp, int port, int relayPort = AcpIO::kPort);
  // The two socket clients belong to the socket manager and stay; the
  // proxy's timers go with it.
  ~BcModule() override;
  BcModule(const BcModule&) = delete;
  BcModule& operator=(const BcModule&) = delete;

  // A coprocessor device-id reply: payload byte 0 the reply code, bytes 1 to
  // 4 the id, least significant first. The streamer acts on it; the base
  // keeps nothing.
  void acpDeviceIdResponse(const uint8_t* payload) override;
  // View hooks, called after a view of their type has been stored.
  virtual void browseViewReceived();
  // One packet of the module as the link hands it over (one whole DRC
  // message for register 71): matched to the read it answers, if any, then
  // applied (applyCommand); dropped, with a line on "cbcrx", when the module
  // sent it before its last power-down. Sends nothing.
  void processCommand(const BcCmd& cmd) override;
  // Updates the cache from one packet; logs it on "cbcrx" first.
  virtual void applyCommand(const BcCmd& cmd);
  // The ticket of the read that the packet being applied answers;
  // kNoTicket outside applyCommand and for a report nobody asked for.
  BcTicket answeringTicket() const { return answering_; }
  // Whether the answer to a read has come, and whether it is still awaited
  // (an ask that is neither was given up, or ended with the module's life
  // or link it was asked in).
  bool isAnswered(BcTicket ticket) const { return readTickets_.isAnswered(ticket); }
  bool isAwaited(BcTicket ticket) const { return readTickets_.isWaiting(ticket); }
  // A read was asked again and again and never answered; the base logs it.
  virtual void readUnanswered(BcTicket ticket, uint8_t reg);
  virtual void msgViewReceived();
  virtual void playViewReceived();
  virtual void statusViewReceived();

  // Hands a prepared packet to the module link; 0 when it was sent, -1 when
  // not.
  int sendCmd(const BcCmd& cmd) override;
  // The relay client's link has closed: a device-id request gets no answer
  // and coprocessor traffic is dropped until the link is back. The proxy
  // connects again after a pause, as it does for the module link
  // (BcBridgeLink).
  void acpLinkClosed() override;
  // The module link has closed: the module is unreachable (below) and the
  // proxy connects again after a pause, retrying until the bridge takes it.
  void linkClosed() override;
  // What the proxy holds of the module's state that an answer gone astray
  // leaves wrong is forgotten: the page size, the CnE read waiting for its
  // answer and the view shown (BC_VIEW_UNKNOWN until the module sends one).
  // The next browse then writes the page size and brings the module to its
  // browse view afresh.
  void forgetModuleState();
  // Nothing asked of the module will be answered, for the reason given:
  // the proxy forgets the module's state, and that it had started, and
  // tells the events (moduleUnreachable), so the program ends the work it
  // has on the module. The link reports its own loss; the program reports
  // power.
  void unreachable(BcModuleReason reason);
  // The module can be reached again for that reason; the events hear it
  // (moduleReachable).
  void reachable(BcModuleReason reason);
  // Where the proxy tells what becomes of the module's reach; not owned,
  // null for nobody.
  void setEvents(BcModuleEvents* events) { events_ = events; }
  // False from the loss of the module link until it is back.
  bool isModuleLinkUp() const { return !moduleLink_.isLost(); }
  // The module link is up and the module powered: a request can be
  // answered.
  bool isReachable() const { return isModuleLinkUp() && !poweredDown_; }
  // From unreachable(Power) until reachable(Power).
  bool isPoweredDown() const { return poweredDown_; }
  // A status view has come since the module could last be reached again
  // (or since the proxy was made) and said it had started. False while
  // statusViewReceived handles the first such one: what the module tells
  // there is what it kept through the time it could not be reached.
  bool statusHeardSinceReach() const { return statusHeard_; }
  // Asks the authentication bridge for the coprocessor's device id; the
  // answer comes through acpDeviceIdResponse, or the events hear
  // acpDeviceIdUnavailable when there is no link to ask through or the link
  // goes first.
  void acpDeviceIdRequest();

  // Applies one DRC XML message (the packet's text up to its first zero
  // byte) to the view cache. False, with the cache unchanged and one line on
  // "cbcrx", for a message that does not parse or breaks the view grammar.
  bool processXml(const BcCmd& cmd);
  // Applies one child element of a view (isView) or update element; false
  // for an element that is no icon, text or value.
  bool drcViewUpdate(const TiXmlElement& child, BcView& view, bool isView);
  static int viewTypeFromName(const std::string& name);
  // Calls the hook of a view type; types without one call nothing.
  void dispatchView(int type);

  // Tests on the raw text of a register-71 message, cheaper than parsing.
  // The "timep" number of a play update.
  static bool parseTimeUpdate(const BcCmd& cmd, unsigned& time);
  static bool isListPosUpdate(const BcCmd& cmd);

  // A part of the tag named id that is the same in both views (a missing tag
  // counts as an empty one).
  static bool sameText(const std::string& id, const BcView& a, const BcView& b);
  static bool sameValue(const std::string& id, const BcView& a, const BcView& b);
  static bool sameIconValue(const std::string& id, const BcView& a, const BcView& b);
  static bool sameIconText(const std::string& id, const BcView& a, const BcView& b);
  static bool sameIconUrl(const std::string& id, const BcView& a, const BcView& b);

  // The result of the last DRC XML message: false when it was dropped.
  bool drcProcessed() const { return drcProcessed_; }

  // The last view type dispatched.
  int viewType() const { return viewType_; }
  bool isBrowseView() const { return viewType_ == BC_VIEW_BROWSE; }
  bool isMsgView() const { return viewType_ == BC_VIEW_MSG; }
  bool isPlayView() const { return viewType_ == BC_VIEW_PLAY; }
  void setViewTypeBrowse() { viewType_ = BC_VIEW_BROWSE; }
  void setViewTypeMsg() { viewType_ = BC_VIEW_MSG; }
  void setViewTypePlay() { viewType_ = BC_VIEW_PLAY; }

  // The play and status views as they were before the last message changed
  // them; empty when that message did not touch them.
  const BcView& prevPlayView() const { return prevPlayView_; }
  const BcView& prevStatusView() const { return prevStatusView_; }
  const BcData& data() const { return data_; }
  BcMsgView& msgView() { return data_.msgView(); }

  // Status view.
  bool isPlaying() const { return data_.isPlaying(); }
  bool isPaused() const { return data_.isPaused(); }
  bool isPlayEmpty() const { return data_.isPlayEmpty(); }
  std::string playState() const { return data_.playState(); }
  std::string curPlayId() const { return data_.curPlayId(); }
  bool isControlPause() const { return data_.controlPause() == "1"; }
  bool isBusy() const { return data_.isBusy(); }
  // BcShuffleMode::On or Off.
  int shuffleMode() const;
  // BC_REPEAT_ALL, BC_REPEAT_SINGLE or BC_REPEAT_OFF.
  int repeatMode() const;
  // 0, with a line on "cstrmbc", without a list position.
  uint32_t listPosition() const { return data_.listPos(); }
  // -1 without a list position.
  int currentListPos() const;
  int listPosMax() const;

  // Play view.
  std::string track() const { return data_.track(); }
  std::string channel() const { return data_.channel(); }
  std::string artist() const { return data_.artist(); }
  std::string album() const { return data_.album(); }

  // Browse view.
  std::string browseScreenIdText() const;
  int browseScreenId() const;
  int viewCbid() const { return data_.viewCbid(); }
  std::vector<BcTextTag> browseLines() const { return data_.lineItems(); }
  std::vector<BcTextTag> browseUids() const { return data_.uidItems(); }
  bool hasBrowseUids() const { return !data_.uidItems().empty(); }
  BcTextTag browseLineAt(size_t i) const { return data_.lineAt(i); }
  std::string browseLineText(size_t i) const { return data_.lineAt(i).value; }
  // The first line whose text is text, into line; false (line untouched)
  // when there is none.
  bool findBrowseLine(const std::string& text, BcTextTag& line) const;
  BcTextTag selectedLine() const { return data_.selectedLine(); }
  std::string selectedLineText() const { return data_.selectedLine().value; }
  uint32_t maxBrowseLineNumber() const { return data_.maxLineNumber(); }

  // The service playing: AirPlay and Spotify streams by their stream type,
  // every other by the content browser id.
  int currentServiceId() const;
  void setCurrentServiceId(int cbid) { data_.setCbid(cbid); }
  bool isPlayingAirPlay() const { return isPlaying() && currentServiceId() == BC_CBID_AIRPLAY; }
  bool isPlayingSpotify() const { return isPlaying() && currentServiceId() == BC_CBID_SPOTIFY; }
  bool isPlayingPartyMode() const { return isPlaying() && currentServiceId() == BC_CBID_PARTY_MODE; }
  bool isPlayingVTuner() const { return isPlaying() && currentServiceId() == BC_CBID_VTUNER; }
  bool isPlayingUsb() const { return isPlaying() && currentServiceId() == BC_CBID_USB; }
  bool isPlayingTuneIn() const { return isPlaying() && currentServiceId() == BC_CBID_TUNEIN; }
  bool isPlayingSiriusXM() const { return isPlaying() && currentServiceId() == BC_CBID_SIRIUSXM; }
  bool isPlayingPandora() const { return isPlaying() && currentServiceId() == BC_CBID_PANDORA; }
  bool isPlayingDlna() const { return isPlaying() && currentServiceId() == BC_CBID_DLNA; }
  bool isPausedPandora() const { return isPaused() && currentServiceId() == BC_CBID_PANDORA; }

  // Register values kept with the views.
  void setDeviceNameFromReg(const BcCmd& cmd) { data_.setDeviceName(cmd.getString()); }
  void setUsbPresentFromReg(const BcCmd& cmd) { data_.setUsbPresent((cmd.getData0() & 1) != 0); }
  void setDeviceStatusFromReg(const BcCmd& cmd) { data_.setDeviceStatus(cmd.getData0()); }
  void setAcpSessionFromReg(const BcCmd& cmd) { data_.setAcpSessionStatus(cmd.getData0()); }
  std::string deviceName() const { return data_.deviceName(); }
  uint32_t acpSessionStatus() const { return data_.acpSessionStatus(); }
  uint32_t deviceStatus() const { return data_.deviceStatus(); }
  // The Device Status of a module that has started.
  static constexpr uint32_t kDeviceReady = 0x21;
  // None reported since the module could last be reached.
  static constexpr uint32_t kDeviceStatusUnknown = 0;
  // The module's last Device Status since it could last be reached says it
  // has started: one that comes back (its link, or its power) starts again
  // as far as this proxy knows, until it says otherwise. What it said before
  // a power-down never counts after it (BcReadTickets).
  bool hasStarted() const { return deviceStatus() == kDeviceReady; }
  bool usbPresent() const { return data_.usbPresent(); }
  uint8_t whaZoneControlStatus() const { return data_.whaZoneControlStatus(); }
  void setWhaZoneControlStatus(uint8_t status) { data_.setWhaZoneControlStatus(status); }
  uint32_t playTime() const { return data_.timePosition(); }
  void setPlayTime(uint32_t time) { data_.setTimePosition(time); }
  std::string currStreamTitle() const { return data_.currStreamTitle(); }
  std::string currStreamUrl() const { return data_.currStreamUrl(); }
  uint8_t currStreamMimeType() const { return data_.currStreamMimeType(); }

  // The services by the playing stream (currentServiceId) and by the browse
  // view's content browser (viewCbid).
  bool isUsbService() const { return currentServiceId() == BC_CBID_USB; }
  bool isVTunerService() const { return currentServiceId() == BC_CBID_VTUNER; }
  bool isDlnaService() const { return currentServiceId() == BC_CBID_DLNA; }
  bool isSiriusXMService() const { return currentServiceId() == BC_CBID_SIRIUSXM; }
  bool isTuneInService() const { return currentServiceId() == BC_CBID_TUNEIN; }
  bool isPandoraService() const { return currentServiceId() == BC_CBID_PANDORA; }
  bool isPartyModeService() const { return currentServiceId() == BC_CBID_PARTY_MODE; }
  bool isSpotifyService() const { return currentServiceId() == BC_CBID_SPOTIFY; }
  bool isAirPlayService() const { return currentServiceId() == BC_CBID_AIRPLAY; }
  bool isUsbView() const { return viewCbid() == BC_CBID_USB; }
  bool isVTunerView() const { return viewCbid() == BC_CBID_VTUNER; }
  bool isDlnaView() const { return viewCbid() == BC_CBID_DLNA; }
  bool isSiriusXMView() const { return viewCbid() == BC_CBID_SIRIUSXM; }
  bool isTuneInView() const { return viewCbid() == BC_CBID_TUNEIN; }
  bool isPandoraView() const { return viewCbid() == BC_CBID_PANDORA; }
  bool isPartyView() const { return viewCbid() == BC_CBID_PARTY_MODE; }

  // Network Status (register 50): the first byte is the connection state,
  // the second the medium.
  bool isNetworkConnected() const;
  bool isNetworkStatus1() const { return networkStatus_[0] == 1; }
  bool isNetworkStatus3() const { return networkStatus_[0] == 3; }
  bool isNetworkStatus4() const { return networkStatus_[0] == 4; }
  bool isWirelessNetwork() const { return networkStatus_[1] == kWirelessMedium; }
  uint8_t networkStatus(size_t i) const { return networkStatus_[i]; }

  bool isAirPlayStreaming() const { return airPlayStreaming_; }
  // The last AirPlay Stream Status was not 0 (Allowed).
  bool isAirPlayStatusSet() const { return airPlayStatusSet_; }
  bool isMuted() const { return muted_; }
  bool isInactivityTimeout() const { return inactivityTimeout_; }
  // The one-shot Spotify flag: returns it and clears it.
  bool takeSpotifyActive();
  char streamFileType() const { return streamFileType_; }
  char streamFileSubtype() const { return streamFileSubtype_; }
  char prevStreamFileType() const { return prevStreamFileType_; }
  // The page size last written to register 73 (reg73_drcLines), or
  // kUnknownLinesPerPage once forgotten.
  int linesPerPage() const { return linesPerPage_; }
  // The module may have been restarted without this proxy (a restart sets
  // its page anew): the recorded page size no longer holds, and the next
  // browse writes it again.
  void forgetLinesPerPage() { linesPerPage_ = kUnknownLinesPerPage; }
  int hostVolume() const { return hostVolume_; }
  std::string bslVersion() const { return bslVersion_; }
  std::string cneVersion() const { return cneVersion_; }
  std::string imageVersion() const { return imageVersion_; }
  std::string upnpSortCaps() const { return upnpSortCaps_; }
  BcNetworkSettings& networkSettings() { return networkSettings_; }
  const BcNetworkSettings& networkSettings() const { return networkSettings_; }
  BcWiFiState& wifiState() { return wifiState_; }
  const BcWiFiState& wifiState() const { return wifiState_; }

  // Takes the text of one register-105 part of a site survey.
  void processWiFiSiteSurvey(const std::string& part);
  // 1 while survey parts are being collected, 2 after a complete list.
  int siteSurveyState() const { return siteSurvey_.state(); }
  const std::string& siteSurveyBuffer() const { return siteSurvey_.buffer(); }

  // DRC keys (register 72 "DRC Cmd"), one packet each.
  void drcCmdLeftArrow();
  void drcCmdRightArrow();
  void drcCmdCancel();
  void drcCmdLike();
  void drcCmdDislike();
  void drcCmdRefreshView();
  void drcCmdAccessPointModeStart();
  void drcCmdResetNetworkSettings();
  void drcCmdAccessPointModeStop();
  void drcCmdHome();
  void drcCmdNext();
  void drcCmdPrevious();
  void drcCmdStop();
  void drcCmdPlayPause();
  void drcCmdInformation();
  void drcCmdAirPlayPrevent();
  void drcCmdAirPlayAllow();
  void drcCmdAirPlayBusy();
  void drcCmdAirPlayAvailable();
  void drcCmdMuteToggle();
  void drcCmdKeyFA();
  void drcCmdMuteOn();
  void drcCmdMuteOff();

  // Key sequences. The arguments are checked: breaking a rule is a
  // programming error of the caller and stops the program.
  // 33 < c < 126.
  void drcCmdJump(char c);
  // Pauses after each byte of the text; prefix 0 sends no prefix key.
  void drcCmdSearch(const std::string& text, uint8_t prefix);
  // A valid content browser id.
  void drcCmdGoTo(int service);
  // Counts above 255 scroll 255 lines.
  void drcCmdScrollUp(unsigned count);
  void drcCmdScrollDown(unsigned count);
  // Up for 0 and below, down above.
  void scrollLines(int count);
  // BcShuffleMode 1 to 3.
  void setShuffleMode(int mode);
  // BcRepeatMode 0 to 3.
  void setRepeatMode(int mode);

  // Short writes.
  void reg40_hcrCtl();
  void reg53_activeIpProfile(int profile);
  // A text of exactly one character.
  void reg53_activeIpProfileChar(const std::string& profile);
  void reg54_selectedProfile(int profile);
  void reg54_selectedProfileAll();
  void reg55_dhcpClient(bool on);
  void reg70_drcUpdate();
  void reg73_drcLines(uint8_t lines);
  void reg80_playMimeType(uint8_t type);
  void reg90_activeWifiProfile(int profile);
  void reg91_selectedWifiProfile(int profile);
  void reg96_wepKeyIndex(uint8_t index);
  void reg106_wifiCnxnStatus(uint8_t value);
  void reg226_airTunesService();
  void reg229_acpSession(uint8_t value);
  void reg236_whaZoneControlSettings(uint8_t a, uint8_t b);
  void reg249_spotify(uint8_t value);

  // Long writes of a text (without a terminating zero).
  void reg56_ipAddress(const std::string& text);
  void reg57_networkMask(const std::string& text);
  void reg58_defaultGateway(const std::string& text);
  void reg62_dnsServer1(const std::string& text);
  void reg63_dnsServer2(const std::string& text);
  void reg78_playStreamTitle(const std::string& text);
  void reg79_playStreamUrl(const std::string& text);
  void reg88_deviceName(const std::string& text);
  void reg92_wifiSecurity(const std::string& text);
  void reg94_wifiSsid(const std::string& text);
  void reg97_wepKey0(const std::string& text);
  void reg101_wifiWpaCipher(const std::string& text);
  void reg102_wifiWpaPassPhrase(const std::string& text);
  // Starts a survey; the results arrive on register 105.
  void reg104_wifiSiteSurvey(const std::string& text);
  void reg220_pathRecoveryBrowse(const std::string& text);
  // The three-letter code of the language ("???" for an unknown number).
  void reg47_language(int language);

  // Long read requests; the answers arrive as notifications.
  BcTicket reg51_macAddressRead();
  BcTicket reg56_ipAddressRead();
  BcTicket reg57_networkMaskRead();
  BcTicket reg58_defaultGatewayRead();
  BcTicket reg62_dnsServer1Read();
  BcTicket reg63_dnsServer2Read();
  BcTicket reg75_currStreamTitleRead();
  BcTicket reg76_currStreamUrlRead();
  BcTicket reg88_deviceNameRead();
  BcTicket reg92_wifiSecurityRead();
  BcTicket reg94_wifiSsidRead();
  BcTicket reg97_wepKey0Read();
  BcTicket reg101_wifiWpaCipherRead();
  BcTicket reg102_wifiWpaPassPhraseRead();
  // A BcVersionKind; any other kind reads register 0 "Read All".
  BcTicket versionRead(int kind);

  // Short read requests. A Device Status read not answered within a short
  // bound is asked again (BcReadTickets): waits end on its answer.
  BcTicket reg17_deviceStatusRead();
  BcTicket reg50_networkStatusRead();
  BcTicket reg53_activeIpProfileRead();
  BcTicket reg54_selectedProfileRead();
  BcTicket reg55_dhcpClientRead();
  BcTicket reg77_currStreamMimeTypeRead();
  BcTicket reg81_streamFileTypeRead();
  BcTicket reg90_activeWifiProfileRead();
  BcTicket reg91_selectedWifiProfileRead();
  BcTicket reg96_wepKeyIndexRead();
  BcTicket reg106_wifiCnxnStatusRead();
  BcTicket reg122_devAttachStatusRead();
  BcTicket reg221_pathRecoveryBrowseStatusRead();
  BcTicket reg227_airPlayStreamStatusRead();
  BcTicket reg229_acpSessionRead();
  BcTicket reg237_whaZoneControlStatusRead();
  BcTicket reg249_spotifyRead();
  BcTicket reg250_spotifyPlaybackStatusRead();

  // Host Cmd (register 64) volume and external control.
  // The level to the Apple and the Spotify target.
  void sendHostVolumeLevel(uint8_t volume);
  // Remembers the volume; target 0 takes the target of the playing stream
  // (AirPlay or Spotify) and sends nothing for any other stream.
  void setHostVolume(int volume, int target);
  void resendHostVolume(int target);
  void reg64_externalControlState(uint8_t state, uint8_t target);

  // The configuration sequences, with a pause after each packet.
  void setNetworkConfig(const BcNetworkSettings& settings);
  void setWiFiConfig(const BcWiFiState& state);
  // The security text as the module takes it: without "/" and white space,
  // upper case, "PSK" added to a bare "WPA" or "WPA2", and any mixed
  // "WPAWPA2..." as "WPA2PSK".
  static std::string normalizedWiFiSecurity(const std::string& security);

  // ---- Service accounts (register 208 "ServiceCmd") ----
  // The text of a user name or password travels with an 8-bit length.
  static constexpr size_t kMaxAccountText = 252;
  // The text of a ServiceCmd packet: from data byte 3 up to its first zero
  // byte or the end of the data.
  static std::string serviceCmdText(const BcCmd& cmd);

  // Requests; the answers arrive later as ServiceCmd notifications. The
  // service is sent as given. An empty name or password is a caller's
  // error; a longer one than kMaxAccountText is refused with a line on
  // "cbctx" and nothing is sent.
  void reg208_serviceCmdUserName(int service, const std::string& username);
  void reg208_serviceCmdPassword(int service, const std::string& password);
  void reg208_serviceCmdUserNameRead(int service);
  void reg208_serviceCmdPasswordRead(int service);
  void reg208_serviceCmdStatusRead(int service);
  void reg208_serviceCmdLogin(int service);
  void reg208_serviceCmdLogout(int service);

  // The account last reported for BC_SERVICE_PANDORA or
  // BC_SERVICE_SIRIUSXM; any other service is a caller's error, and so is a
  // status code the service does not define.
  int acctStatus(int service) const;
  void acctStatus(int service, int serviceStatus);
  // The account is signed in (status 0).
  bool acctIsValid(int service) const;
  bool acctStatusOk(int service) const { return acctIsValid(service); }
  std::string acctUsername(int service) const;
  void acctUsername(int service, const std::string& username);
  std::string acctPassword(int service) const;
  void acctPassword(int service, const std::string& password);
  // What to tell the user about the Pandora account status; Pandora only.
  std::string acctStatusInfo(int service) const;

  // ---- CnE entries and persistent parameters (register 69 "CnE") ----
  // The module answers a read with the value alone, so an answer is filed
  // under the path of the last read sent: read one entry at a time.
  static constexpr size_t kMaxCnePath = 255;
  // Where persistent-parameter answers are filed, followed by the key.
  static constexpr const char* kPersParamPrefix = "persparam/";

  // Reads an entry. A path that is empty or longer than kMaxCnePath is a
  // caller's error (also for the other forms).
  void reg69_cne(const std::string& path);
  // Writes an entry; a value that does not fit a packet is refused with a
  // line on "cbctx".
  void reg69_cne(const std::string& path, const std::string& value);
  // Writes the entries in path order, one a second: the module needs that
  // long to store one. The first goes out at once, each next one a pause
  // after the one before, and `written` runs a pause after the last. The
  // pauses are software timers, so the caller's loop goes on meanwhile; a
  // map written while another is under way follows it. Without a pause
  // everything happens before the call returns.
  void reg69_cne(const std::map<std::string, std::string>& entries,
                 std::function<void()> written = nullptr);
  // A map of entries is still being written.
  bool cneWritesPending() const { return !cneSteps_.empty() || cneWaiting_; }
  // The pause after each entry of the map form; a program run under a time
  // scale for its tests shortens it.
  static void setCneWritePause(const TimeVal& pause);
  void reg69_persParam(const std::string& key);
  void reg69_persParam(const std::string& key, uint8_t value);
  // The last value the module gave for the path; empty when none came.
  std::string cneValue(const std::string& path) const;
  // The path under which the last CnE answer was filed.
  const std::string& cneQuery() const { return cneQuery_; }
  // The module vendor's version text, from its CnE entry.
  const std::string& vendorVersion() const { return vendorVersion_; }
  // The printed form of a received packet for the logs: a CnE answer to a
  // read of a secret entry shows only its length.
  std::string printedPacket(const BcCmd& cmd) const;

  // ---- Screens the module shows as plain browse views, told by texts ----
  bool isTuneInAccountAssociation() const;
  bool isTuneInNoResults() const;
  bool isPartyLeaveDialog() const;
  bool isPartyStopSharingDialog() const;
  bool isPartyShareUnsupportedDialog() const;
  bool isPartyShareFullDialog() const;
  bool isPartyShareDialog() const;
  bool isPandoraStationListError() const;

 protected:
  // Set by the streamer when the module reports a volume change it asked
  // for; cleared when this program answers.
  bool appleVolumePending_ = false;
  bool spotifyVolumePending_ = false;
  int hostVolume_ = kInitialHostVolume;

 private:
  static constexpr uint8_t kWirelessMedium = 2;

  // The register-208 and register-69 answers (service accounts and CnE).
  void processServiceCmd(const BcCmd& cmd);
  void processCneAnswer(const BcCmd& cmd);
  // The parts of processCommand that need more than a line.
  void processVersion(const BcCmd& cmd);
  void processNetworkStatus(const BcCmd& cmd);
  void processAirPlayStreamStatus(const BcCmd& cmd);
  void processSpotifyPlaybackStatus(const BcCmd& cmd);
  // The warning block of a register the proxy does not act on.
  static void reportIgnoredRegister(const BcCmd& cmd);

  // The module link; a link-less proxy may not send.
  BcIO& link();
  void sendKey(uint8_t key);
  void sendKeys(const std::vector<uint8_t>& keys);
  BcTicket longRead(uint8_t reg);
  BcTicket shortRead(uint8_t reg);
  void sendRead(const BcReadTickets::Read& read);
  void sendHostCmd(uint8_t target, uint8_t type, uint8_t value);
  void clearVolumePending(int target);
  // Lets the module take one packet of a sequence before the next.
  static void pause();

  // True when every top element is a view or update of a known view whose
  // children are icon, text and value elements; else reports the first
  // offence on "cbcrx".
  static bool followsViewGrammar(const TiXmlDocument& document);
  void applyViewElement(const TiXmlElement& element);

  // The relay client while its link is up; null otherwise.
  AcpIO* relayClient();
  // Tells the events that a device-id request gets no answer.
  void deviceIdUnavailable();
  // The bridge took the link again.
  void moduleLinkRestored();
  void acpLinkRestored();

  // Tests feed the register-208 and register-69 notifications directly.
  friend class BcModuleTestAccess;

  // The service check of the cached-account operations (fatal: a caller's
  // error).
  static void checkAccountService(int service, const char* operation);
  // One long write of register 208: [service][subcommand][length][text].
  void sendServiceCmd(int service, uint8_t subcommand, const std::string& text);
  // One long write of register 69: [operation][length][path][tail].
  void sendCne(uint8_t operation, const std::string& path, const std::string& tail);
  // Screen texts: the browse view is of the service and has the title; its
  // "line0" starts with the text.
  bool browseTitleIs(int cbid, const char* title) const;
  bool firstLineStartsWith(const char* text) const;

  std::map<std::string, std::string> cneCache_;
  std::string cneQuery_;
  // The map writes under way: each step, then a pause when it asks for one.
  struct CneStep {
    std::function<void()> action;
    bool pauseAfter;
  };
  std::deque<CneStep> cneSteps_;
  bool cneWaiting_ = false;
  bool cneRunning_ = false;
  void runCneSteps();
  void endCnePause();
  int pandoraStatus_ = 2;  // InvalidLogin
  std::string pandoraPassword_;
  std::string pandoraUsername_;
  int siriusStatus_ = 21;  // LoginRequired
  std::string siriusPassword_;
  std::string siriusUsername_;
  std::string vendorVersion_;

  BcModuleEvents* events_ = nullptr;
  // From a power-down until the power-up.
  bool poweredDown_ = false;
  bool statusHeard_ = false;
  BcTicket answering_ = kNoTicket;
  bool airPlayStreaming_ = false;
  bool airPlayStatusSet_ = false;
  BcData data_;
  int viewType_ = BC_VIEW_STATUS;
  int linesPerPage_ = kInitialLinesPerPage;
  char streamFileType_ = 0;
  char streamFileSubtype_ = 0;
  char prevStreamFileType_ = 0;
  bool inactivityTimeout_ = false;
  bool muted_ = false;
  BcNetworkSettings networkSettings_;
  BcWiFiState wifiState_;
  BcView prevPlayView_;
  BcView prevStatusView_;
  bool drcProcessed_ = false;
  std::string upnpSortCaps_;
  bool spotifyActive_ = false;
  std::string bslVersion_;
  std::string cneVersion_;
  std::string imageVersion_;
  BcSiteSurvey siteSurvey_;
  uint8_t networkStatus_[2] = {0, 0};
  // Last, so their timers go first: nothing they run finds the proxy half
  // gone. Links that go nowhere until the constructor with links attaches
  // them.
  OwnedTimer cnePause_{[this] { endCnePause(); }};
  BcReadTickets readTickets_{[this](const BcReadTickets::Read& read) { sendRead(read); },
                             [this](BcTicket ticket, uint8_t reg) { readUnanswered(ticket, reg); }};
  BcBridgeLink<BcIO> moduleLink_{&BcIO::open, [this](int fd) { return new BcIO(this, fd); },
                                 [this] { moduleLinkRestored(); }};
  BcBridgeLink<AcpIO> acpLink_{&AcpIO::open, [this](int fd) { return new AcpIO(this, fd); },
                               [this] { acpLinkRestored(); }};
};

// The dump of the module's view cache.
std::ostream& operator<<(std::ostream& out, const BcModule& module);
