/*
 * Turns the packets arriving from the streaming module into cached state and answers questions
 * about it. A packet enters at processCommand(), is matched with the outstanding reads and, unless
 * stale, goes to applyCommand(), which stores it by register. View messages take a longer path
 * through processXml(): they are parsed, checked as a whole, patched into the views of data_ and
 * then announced through dispatchView(). A second link carries authentication packets to a relay
 * and may be down while the module link works. Losing or regaining the module link or its power
 * resets the tickets and start-up state before the event listener is told.
 */
#include "BcModule.h"

#include <tinyxml.h>

#include <algorithm>
#include <iterator>

#include "BcIO.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "SocketManager.h"
#include "StringUtils.h"
#include "dbstrm.h"

namespace {

// Network Status first bytes of the states without a usable network.
constexpr uint8_t kUnconnectedStates[] = {0, 3, 4, 7, 8, 9};
// The module reports one state as the letter t; it means 4.
constexpr uint8_t kNetworkStatusLetterT = 't' - '0';
// 't' is 116 and '0' is 48, so after the digit conversion the letter shows up as 68. It is stored
// as 4, which is one of kUnconnectedStates.
constexpr uint8_t kNetworkStatusT = 4;

// AirPlay Stream Status values that start and stop a stream.
enum AirPlayStatus : uint8_t {
  // Neither starts nor stops a stream: it leaves the streaming flag alone and clears
  // airPlayStatusSet_.
  kAirPlayAllowed = 0,
  kAirPlayPrevented = 1,
  kAirPlayStopped = 3,
  kAirPlayStart = 6,
  kAirPlayStop = 7,
  kAirPlayFlush = 8,
};

// Register 106 second bytes that report the Wi-Fi link up and down.
constexpr uint8_t kWiFiConnected = 0x40;
constexpr uint8_t kWiFiDisconnected = 0x50;

// The zone-control status under which Spotify playback marks the zone active.
constexpr uint8_t kZoneControlSpotify = '4';

const char kIbssOn[] = "TRUE";
const char kDhcpOn = '1';

// One hexadecimal digit of a module text; false for any other byte.
bool hexDigit(uint8_t byte, int& value) {
  value = StringUtils::hexDigitValue(static_cast<char>(byte));
  return value >= 0;
}

// These four are searched for as plain text, not parsed, so spacing, quotes and attribute order
// have to match exactly.
const char kPlayUpdateStart[] = "<update id=\"play\">";
const char kTimeValueStart[] = "<value id=\"timep\"";
const char kStatusUpdateStart[] = "<update id=\"status\">";
const char kListPosValueStart[] = "<value id=\"listpos\"";

// The order is part of the meaning: viewTypeFromName() adds the index to BC_VIEW_BROWSE, so the
// names must follow the order of the BC_VIEW_ numbers.
const char* const kViewNames[] = {"browse", "config",  "context", "edit",   "msg",
                                  "play",   "rating",  "status",  "welcome"};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Has to agree with the names drcViewUpdate() handles; a name accepted here but not there would
// get past the check and then not be applied.
bool isChildName(const std::string& name) { return name == "icon" || name == "text" || name == "value"; }

}  // namespace

BcModule::BcModule(CSocketManager& manager, const std::string& spiIp, int port, int relayPort) {
  BcReg::init();
  // The relay client connects first; the module link is served first.
  AcpIO* relay = new AcpIO(this, spiIp, relayPort);
  moduleLink_.attach(manager, new BcIO(this, spiIp, port), spiIp, port);
  acpLink_.attach(manager, relay, spiIp, relayPort);
}

BcModule::~BcModule() = default;

void BcModule::acpDeviceIdResponse(const uint8_t*) {}

// Any result of the link other than kSendFailed counts as success, so 0 does not say that the
// module has answered.
int BcModule::sendCmd(const BcCmd& cmd) { return link().send(cmd) == BcIO::kSendFailed ? -1 : 0; }

void BcModule::acpLinkClosed() {
  cbcio << "BcModule::acpLinkClosed() authentication bridge link closed" << std::endl;
  acpLink_.lost();
  // A request sent on the link that went is not answered on the next one.
  deviceIdUnavailable();
}

void BcModule::linkClosed() {
  // The module may have been reset meanwhile, and an answer to a read sent
  // on the old link never comes.
  moduleLink_.lost();
  // The tickets are reset before unreachable() tells the listener, so a read it starts from that
  // event is not caught by this reset.
  readTickets_.linkReplaced();
  unreachable(BcModuleReason::Link);
}

// The cached views in data_ stay as they are; what goes is the knowledge of what the module is
// showing and which queries are open.
void BcModule::forgetModuleState() {
  forgetLinesPerPage();
  cneQuery_.clear();
  viewType_ = BC_VIEW_UNKNOWN;
}

// Shared by both ways of losing the module. Only a power loss marks the tickets here, because
// linkClosed() has already dealt with them for a closed link. The listener is called last, when
// the state is consistent again.
void BcModule::unreachable(BcModuleReason reason) {
  if (reason == BcModuleReason::Power) {
    poweredDown_ = true;
    readTickets_.powerDown();
  }
  forgetModuleState();
  // Powered down it starts afresh, and behind a closed link it may have
  // been reset: it has started again only once it says so.
  data_.setDeviceStatus(kDeviceStatusUnknown);
  if (events_ != nullptr) events_->moduleUnreachable(reason);
}

// A restored link does not clear poweredDown_; that takes the Power reason. statusHeard_ is
// cleared for either reason, so a status view has to arrive anew before the module's status counts
// as heard.
void BcModule::reachable(BcModuleReason reason) {
  if (reason == BcModuleReason::Power) poweredDown_ = false;
  statusHeard_ = false;
  if (events_ != nullptr) events_->moduleReachable(reason);
}

void BcModule::moduleLinkRestored() {
  cbcio << "BcModule::moduleLinkRestored() module link reconnected to " << moduleLink_.host() << ":"
        << moduleLink_.port() << std::endl;
  // Done at the close and again here, so that tickets handed out while the link was down are
  // covered too.
  readTickets_.linkReplaced();
  reachable(BcModuleReason::Link);
}

// Nothing is resent: a device id request that was open at the close has already been reported as
// unavailable by acpLinkClosed().
void BcModule::acpLinkRestored() {
  cbcio << "BcModule::acpLinkRestored() authentication bridge link reconnected to "
        << acpLink_.host() << ":" << acpLink_.port() << std::endl;
}

void BcModule::deviceIdUnavailable() {
  if (events_ != nullptr) events_->acpDeviceIdUnavailable();
}

// Null while the relay link is lost, so the result must be tested before each use.
AcpIO* BcModule::relayClient() { return acpLink_.isLost() ? nullptr : acpLink_.socket(); }

void BcModule::acpDeviceIdRequest() {
  cbcrx << "BcModule::acpDeviceIdRequest" << std::endl;
  AcpIO* relay = relayClient();
  if (relay == nullptr)
    cbcrx << "BcModule::acpDeviceIdRequest() no authentication bridge link" << std::endl;
  // A missing link and a failed send end in the same event, so the requester hears of the failure
  // either way.
  if (relay == nullptr || relay->requestDeviceId() != 0) deviceIdUnavailable();
}

BcIO& BcModule::link() {
  ASSERT_MSG(moduleLink_.socket() != nullptr, "BcModule::link() -- the proxy has no module link");
  return *moduleLink_.socket();
}

// Matches the packet with the reads still open before it may change anything. A stale packet is
// logged and dropped, since it describes the module before its power-down. answering_ holds the
// ticket just while applyCommand() runs, so code called from there can tell which read is being
// answered; afterwards it is kNoTicket again.
void BcModule::processCommand(const BcCmd& cmd) {
  BcTicket ticket = kNoTicket;
  if (readTickets_.arrived(cmd.getReg(), ticket) == BcReadTickets::Arrival::Stale) {
    cbcrx << "BcIO  <-- " << printedPacket(cmd) << std::endl
          << "BcModule::processCommand() sent before the module's last power-down: dropped"
          << std::endl;
    return;
  }
  answering_ = ticket;
  applyCommand(cmd);
  answering_ = kNoTicket;
}

// Writes a log line only; the read is not repeated and no cached value changes.
void BcModule::readUnanswered(BcTicket ticket, uint8_t reg) {
  cbcrx << "BcModule::readUnanswered() read " << ticket << " of register " << static_cast<int>(reg)
        << " never answered" << std::endl;
}

// Registers differ in how they code a number, so check which form a case expects. Some send ASCII
// digits, as DHCP does, where on is '1' (49); others send raw bytes, as the USB state does in bit
// 0.
void BcModule::applyCommand(const BcCmd& cmd) {
  cbcrx << "BcIO  <-- " << printedPacket(cmd) << std::endl;
  uint8_t byte0 = cmd.getDataAt(0);
  uint8_t byte1 = cmd.getDataAt(1);
  int digit = 0;
  switch (cmd.getReg()) {
    case BC_REG_DEVICE_STATUS: data_.setDeviceStatus(byte0); break;
    case BC_REG_IMAGE_VERSION:
    case BC_REG_BSL_VERSION:
    case BC_REG_CNE_VERSION: processVersion(cmd); break;
    case BC_REG_NETWORK_STATUS: processNetworkStatus(cmd); break;
    case BC_REG_MAC_ADDRESS: networkSettings_.setMac(cmd.getString()); break;
    case BC_REG_ACTIVE_IP_PROFILE:
      if (hexDigit(byte0, digit))
        networkSettings_.setActiveProfile(digit);
      else
        cbcrx << "BcModule::processCommand() Active IP Profile is no hex digit, kept" << std::endl;
      break;
    case BC_REG_DHCP_CLIENT: networkSettings_.setDhcp(byte0 == kDhcpOn); break;
    case BC_REG_IP_ADDRESS: networkSettings_.setIp(cmd.getString()); break;
    case BC_REG_NETWORK_MASK: networkSettings_.setNetmask(cmd.getString()); break;
    case BC_REG_DEFAULT_GATEWAY: networkSettings_.setGateway(cmd.getString()); break;
    case BC_REG_DNS_SERVER_1: networkSettings_.setDns1(cmd.getString()); break;
    case BC_REG_DNS_SERVER_2: networkSettings_.setDns2(cmd.getString()); break;
    case BC_REG_HOST_CMD:
      // The rest of the host commands are the streamer's.
      if (byte0 == BC_HOST_NAP && byte1 == BC_HOST_MUTE_CONTROL) muted_ = cmd.getDataAt(3) == 1;
      break;
    case BC_REG_CNE: processCneAnswer(cmd); break;
    // False after a rejected message, in which case the views were left untouched.
    case BC_REG_DRC: drcProcessed_ = processXml(cmd); break;
    case BC_REG_CURR_STREAM_TITLE: data_.setCurrStreamTitle(cmd.getString()); break;
    case BC_REG_CURR_STREAM_URL: data_.setCurrStreamUrl(cmd.getString()); break;
    case BC_REG_CURR_MIME_TYPE: data_.setCurrStreamMimeType(byte0); break;
    case BC_REG_STREAM_FILE_TYPE:
      // Must come before the new type is stored. Two reports of the same type in a row leave both
      // fields equal.
      prevStreamFileType_ = streamFileType_;
      streamFileType_ = static_cast<char>(byte0);
      streamFileSubtype_ = static_cast<char>(byte1);
      break;
    case BC_REG_DEVICE_NAME: data_.setDeviceName(cmd.getString()); break;
    case BC_REG_ACTIVE_WIFI_PROFILE:
      if (hexDigit(byte0, digit))
        wifiState_.setActiveProfile(digit);
      else
        cbcrx << "BcModule::processCommand() Active WiFi Profile is no hex digit, kept" << std::endl;
      break;
    case BC_REG_WIFI_SECURITY: wifiState_.setSecurity(cmd.getString()); break;
    case BC_REG_WIFI_IBSS: wifiState_.setIbss(cmd.getString() == kIbssOn); break;
    case BC_REG_WIFI_SSID: wifiState_.setSsid(cmd.getString()); break;
    case BC_REG_WPA_CIPHER: wifiState_.setWpaCipher(cmd.getString()); break;
    case BC_REG_WPA_PASS_PHRASE: wifiState_.setPassPhrase(cmd.getString()); break;
    case BC_REG_WIFI_SITE_SURVEY_RESULTS: processWiFiSiteSurvey(cmd.getString()); break;
    case BC_REG_WIFI_CNXN_STATUS:
      // Any other second byte leaves the last known connection status in place.
      if (byte1 == kWiFiConnected) wifiState_.setCnxnStatus(1);
      if (byte1 == kWiFiDisconnected) wifiState_.setCnxnStatus(0);
      break;
    // Only the lowest bit counts: 3 means present, 2 means not present.
    case BC_REG_DEV_ATTACH_STATUS: data_.setUsbPresent((byte0 & 1) != 0); break;
    case BC_REG_SERVICE_CMD: processServiceCmd(cmd); break;
    case BC_REG_UPNP_GET_SORT_CAPS: upnpSortCaps_ = cmd.getString(); break;
    case BC_REG_PATH_RECOVERY_BROWSE:
    case BC_REG_PATH_RECOVERY_BROWSE_STATUS:
    case BC_REG_PATH_RECOVERY_PLAY:
    case BC_REG_PATH_RECOVERY_PLAY_STATUS:
      cbcrx << "Info: Ignoring register " << static_cast<int>(cmd.getReg()) << std::endl;
      break;
    case BC_REG_AIRPLAY_STREAM_STATUS: processAirPlayStreamStatus(cmd); break;
    case BC_REG_ACP_SESSION:
      // The relay is needed just for the printout; the session status is stored with or without
      // it.
      if (AcpIO* relay = relayClient()) relay->printSession(cmd);
      data_.setAcpSessionStatus(byte0);
      break;
    case BC_REG_ACP_ACCESS:
      // Handed on to the relay, not cached or queued: without the link the packet is lost.
      if (AcpIO* relay = relayClient())
        relay->sendCmd(cmd);
      else
        cbcrx << "BcModule::processCommand() no authentication bridge link, ACP Access dropped" << std::endl;
      break;
    case BC_REG_INACTIVITY_TIMEOUT: inactivityTimeout_ = byte0 != 0; break;
    case BC_REG_WHA_ZONE_CONTROL_SETTINGS: data_.setWhaZoneControlSettings(byte0); break;
    case BC_REG_WHA_ZONE_CONTROL_STATUS: data_.setWhaZoneControlStatus(byte0); break;
    case BC_REG_SPOTIFY: data_.setSpotify(byte0 != 0); break;
    case BC_REG_SPOTIFY_PLAYBACK_STATUS: processSpotifyPlaybackStatus(cmd); break;
    default: reportIgnoredRegister(cmd); break;
  }
}

void BcModule::processVersion(const BcCmd& cmd) {
  // The text names its kind by its first letter, whichever register it came on.
  std::string text = cmd.getString();
  // Needed before the next line, as substr(1) throws on an empty string. A lone letter is fine and
  // gives an empty version; "I1.2" stores "1.2" as the image version.
  if (text.empty()) return;
  std::string version = text.substr(1);
  switch (text[0]) {
    case 'B': bslVersion_ = version; break;
    case 'C': cneVersion_ = version; break;
    case 'I': imageVersion_ = version; break;
    default: break;
  }
}

void BcModule::processNetworkStatus(const BcCmd& cmd) {
  // Both status bytes come as ASCII digits: '5' becomes 5, which is not in kUnconnectedStates and
  // so counts as connected.
  uint8_t state = static_cast<uint8_t>(cmd.getDataAt(0) - '0');
  networkStatus_[0] = state == kNetworkStatusLetterT ? kNetworkStatusT : state;
  networkStatus_[1] = static_cast<uint8_t>(cmd.getDataAt(1) - '0');
}

void BcModule::processAirPlayStreamStatus(const BcCmd& cmd) {
  uint8_t status = cmd.getDataAt(0);
  switch (status) {
    case kAirPlayStart:
    case kAirPlayFlush: airPlayStreaming_ = true; break;
    case kAirPlayStop:
    case kAirPlayStopped:
    case kAirPlayPrevented: airPlayStreaming_ = false; break;
    default: break;
  }
  // Set for any status but 0, also for values the switch does not know. Status 0 clears it without
  // touching airPlayStreaming_, so the two flags can differ.
  airPlayStatusSet_ = status != kAirPlayAllowed;
}

// The byte's value does not matter for spotifyActive_: a report of 0 sets it as well. The check
// uses the zone status cached so far, so a zone status that arrives after the playback report does
// not count for it.
void BcModule::processSpotifyPlaybackStatus(const BcCmd& cmd) {
  data_.setSpotifyPlaybackStatus(cmd.getDataAt(0) != 0);
  // Any playback report while the zone is under Spotify control counts.
  if (data_.whaZoneControlStatus() == kZoneControlSpotify) spotifyActive_ = true;
}

void BcModule::reportIgnoredRegister(const BcCmd& cmd) {
  cbcrx << "!!!" << std::endl;
  cbcrx << "!!!" << std::endl;
  cbcrx << "!!!  Warning: BcModule::processCommand() is ignoring register " << static_cast<int>(cmd.getReg())
        << std::endl;
  cbcrx << "!!!  " << cmd << std::endl;
  cbcrx << "!!!" << std::endl;
}

void BcModule::processWiFiSiteSurvey(const std::string& part) {
  siteSurvey_.process(part, wifiState_, isWirelessNetwork());
}

// Judged by the first status byte alone; a state that is not listed counts as connected.
bool BcModule::isNetworkConnected() const {
  return std::find(std::begin(kUnconnectedStates), std::end(kUnconnectedStates), networkStatus_[0]) ==
         std::end(kUnconnectedStates);
}

// Reading clears the flag, so each activation is seen by one caller; a second call gives false
// until another playback report sets it.
bool BcModule::takeSpotifyActive() {
  bool active = spotifyActive_;
  spotifyActive_ = false;
  return active;
}

void BcModule::browseViewReceived() { viewType_ = BC_VIEW_BROWSE; }

void BcModule::msgViewReceived() {
  viewType_ = BC_VIEW_MSG;
  // The same screen id and text as the rebuild that stored the view, now
  // with the replacement texts of the screens that have them.
  BcMsgView& msg = data_.msgView();
  msg.set(BcMsgView::screenIdOf(msg), BcMsgView::lineText(msg));
}

void BcModule::playViewReceived() { viewType_ = BC_VIEW_PLAY; }

// Leaves viewType_ alone, unlike the browse, message and play handlers, so a status message does
// not change which screen counts as shown.
void BcModule::statusViewReceived() {}

// The match is exact and in lower case. "edit" stands at index 3 and gives BC_VIEW_BROWSE + 3.
int BcModule::viewTypeFromName(const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(kViewNames)); ++i) {
    if (name == kViewNames[i]) return BC_VIEW_BROWSE + i;
  }
  return BC_VIEW_UNKNOWN;
}

void BcModule::dispatchView(int type) {
  switch (type) {
    case BC_VIEW_BROWSE: browseViewReceived(); break;
    case BC_VIEW_MSG: msgViewReceived(); break;
    case BC_VIEW_PLAY: playViewReceived(); break;
    case BC_VIEW_STATUS:
      statusViewReceived();
      // Only what it says once it has started again counts: a status it
      // sent before it went (still on its way) or while it starts tells
      // nothing of what it kept.
      if (hasStarted()) statusHeard_ = true;
      break;
    default: break;
  }
}

// Runs in stages: limit, parse, check, apply. The previous views are emptied first, even if the
// message is then rejected, so they describe this message alone. After a message without a play
// element prevPlayView_ is empty, not the play view of some earlier message.
bool BcModule::processXml(const BcCmd& cmd) {
  std::string text = cmd.getString();
  prevPlayView_.clear();
  prevStatusView_.clear();

  TiXmlDocument document;
  // Counted before parsing because TinyXML descends recursively into nested elements. Nesting
  // cannot go deeper than the number of '<' characters, so the limit bounds both the stack and the
  // number of nodes.
  bool parsed = static_cast<size_t>(std::count(text.begin(), text.end(), '<')) <= kMaxXmlMarkup;
  if (parsed) {
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // An empty text is an error to TinyXML too, so it is dropped here.
    parsed = !document.Error();
  }
  if (!parsed) {
    cbcrx << "BcModule::processXml()Dropping erroneous xml string" << std::endl;
    cbcrx << text << std::endl;
    return false;
  }
  // Checked whole before anything is applied, so a rejected message leaves
  // the cache as it was.
  if (!followsViewGrammar(document)) return false;

  // One message may hold several elements. They are applied in order, so a later update builds on
  // an earlier one.
  for (const TiXmlElement* element = document.FirstChildElement(); element;
       element = element->NextSiblingElement()) {
    applyViewElement(*element);
  }
  return true;
}

// Accepts view and update elements with a known id whose direct children are icon, text or value
// elements. Anything else fails the whole message, including an XML declaration or a comment at
// the top and bare text between the children. What lies deeper than the direct children is not
// looked at.
bool BcModule::followsViewGrammar(const TiXmlDocument& document) {
  for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
      cbcrx << "BcModule::processXml(), TiXmlNode \"" << node->Value()
            << "\" converts to NULL TiXmlElement." << std::endl;
      return false;
    }
    std::string name = element->Value();
    if (name != "view" && name != "update") {
      cbcrx << "BcModule::processXml(), unknown top tag \"" << name << "\"" << std::endl;
      return false;
    }
    const char* id = element->Attribute("id");
    if (id == nullptr || viewTypeFromName(id) == BC_VIEW_UNKNOWN) {
      cbcrx << "BcModule::processXml() unknown veiwType \"" << BC_VIEW_UNKNOWN << "\"" << std::endl;
      return false;
    }
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
      if (child->ToElement() == nullptr || !isChildName(child->Value())) {
        cbcrx << "BcModule::drcViewUpdate(), unknown tag \"" << child->Value() << "\"" << std::endl;
        return false;
      }
    }
  }
  return true;
}

// Relies on followsViewGrammar(): without that check the id could be null, or the type unknown and
// data_.view() null, and both are used here untested.
void BcModule::applyViewElement(const TiXmlElement& element) {
  bool isView = std::string(element.Value()) == "view";
  int type = viewTypeFromName(element.Attribute("id"));
  // Copies are taken before the patch so that old and new can be compared afterwards. With two
  // play elements in one message, the copy is the state just before the second.
  if (type == BC_VIEW_PLAY) prevPlayView_ = data_.playView();
  if (type == BC_VIEW_STATUS) prevStatusView_ = data_.statusView();

  // The checks are done, so the cached view is patched in place.
  BcView& view = *data_.view(type);
  // A view element replaces everything, an update keeps the tags it does not mention. If the cache
  // holds artist and track and only track is sent, artist survives an update but not a view.
  if (isView) view.clear();
  for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    drcViewUpdate(*child, view, isView);
  }
  // The message is rebuilt from the patched tags before the dispatch, because msgViewReceived()
  // reads its screen id and line text.
  if (type == BC_VIEW_MSG) data_.msgView().rebuild();
  dispatchView(type);
}

// The set calls serve a view that was just cleared, the update calls one that still holds its
// older tags.
bool BcModule::drcViewUpdate(const TiXmlElement& child, BcView& view, bool isView) {
  std::string name = child.Value();
  if (name == "icon") {
    isView ? view.setIconTag(child) : view.updateIconTag(child);
  } else if (name == "text") {
    isView ? view.setTextTag(child) : view.updateTextTag(child);
  } else if (name == "value") {
    isView ? view.setValueTag(child) : view.updateValueTag(child);
  } else {
    cbcrx << "BcModule::drcViewUpdate(), unknown tag \"" << name << "\"" << std::endl;
    return false;
  }
  return true;
}

// Reads the play time from the raw text, without parsing it or touching the cache. False leaves
// time unchanged; true with a text that is no decimal number gives 0.
bool BcModule::parseTimeUpdate(const BcCmd& cmd, unsigned& time) {
  std::string text = cmd.getString();
  if (!contains(text, kPlayUpdateStart)) return false;
  size_t start = text.find(kTimeValueStart);
  if (start == std::string::npos) return false;
  size_t open = text.find('>', start);
  if (open == std::string::npos) return false;
  size_t close = text.find('<', open + 1);
  // The number lies strictly between the two marks: with '>' at 40 and '<' at 43, the length is 43
  // - 40 - 1 = 2. Without a '<' the rest of the text is taken.
  std::string number = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  time = bcDecimalOr<uint32_t>(number, 0);
  return true;
}

// Both fragments may stand anywhere in the text; that the value belongs to the status update is
// not checked.
bool BcModule::isListPosUpdate(const BcCmd& cmd) {
  std::string text = cmd.getString();
  return contains(text, kStatusUpdateStart) && contains(text, kListPosValueStart);
}

bool BcModule::sameText(const std::string& id, const BcView& a, const BcView& b) {
  return a.textValue(id) == b.textValue(id);
}

// The results of findValue() are ignored on purpose of comparison: a tag missing from both views
// counts as the same.
bool BcModule::sameValue(const std::string& id, const BcView& a, const BcView& b) {
  BcValueTag tagA, tagB;
  a.findValue(id, tagA);
  b.findValue(id, tagB);
  return tagA.value == tagB.value;
}

bool BcModule::sameIconValue(const std::string& id, const BcView& a, const BcView& b) {
  return a.iconValue(id) == b.iconValue(id);
}

bool BcModule::sameIconText(const std::string& id, const BcView& a, const BcView& b) {
  return a.findIcon(id).text == b.findIcon(id).text;
}

bool BcModule::sameIconUrl(const std::string& id, const BcView& a, const BcView& b) {
  return a.findIcon(id).url == b.findIcon(id).url;
}

int BcModule::shuffleMode() const {
  return data_.statusView().iconValue("shuffle") == "shuffle" ? BcShuffleMode::On : BcShuffleMode::Off;
}

// The value says whether repeat is on, and only then does the text choose the kind: "all" repeats
// everything, any other text, even an empty one, means single.
int BcModule::repeatMode() const {
  BcIconTag repeat = data_.statusView().findIcon("repeat");
  if (repeat.value != "repeat") return BC_REPEAT_OFF;
  return repeat.text == "all" ? BC_REPEAT_ALL : BC_REPEAT_SINGLE;
}

// Falls back to -1, where BcData::listPos() gives 0, so an unknown position can be told from
// position 0. A missing tag is not logged here.
int BcModule::currentListPos() const {
  BcValueTag listpos;
  data_.statusView().findValue("listpos", listpos);
  return bcDecimalOr<int32_t>(listpos.value, -1);
}

// Comes from the max of the same listpos tag, not its value; -1 when that is no number.
int BcModule::listPosMax() const {
  BcValueTag listpos;
  data_.statusView().findValue("listpos", listpos);
  return bcDecimalOr<int32_t>(listpos.max, -1);
}

std::string BcModule::browseScreenIdText() const { return data_.browseView().textValue("scrid"); }

int BcModule::browseScreenId() const { return bcDecimalOr<int32_t>(browseScreenIdText(), 0); }

// Compares the whole text exactly. Of several equal lines the first in the order of lineItems()
// wins, and line is left unchanged when none matches.
bool BcModule::findBrowseLine(const std::string& text, BcTextTag& line) const {
  for (const BcTextTag& candidate : data_.lineItems()) {
    if (candidate.value == text) {
      line = candidate;
      return true;
    }
  }
  return false;
}

// The stream type takes precedence: during an AirPlay or Spotify stream the cached cbid is passed
// over, whatever it holds.
int BcModule::currentServiceId() const {
  if (streamFileType_ == kAirPlayStreamType) return BC_CBID_AIRPLAY;
  if (streamFileType_ == kSpotifyStreamType) return BC_CBID_SPOTIFY;
  return data_.cbid();
}

std::ostream& operator<<(std::ostream& out, const BcModule& module) { return out << module.data().dump(); }
