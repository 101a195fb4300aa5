// The module proxy's command operations: each builds one or more register
// packets and hands them to the module link at once. None waits for an
// answer; a read is answered later by a notification of the same register.
#include <chrono>
#include <thread>

#include "BcIO.h"
#include "BcModule.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "StringUtils.h"

namespace {

// The two data bytes of the one fixed packet that reg40_hcrCtl sends.
constexpr uint8_t kHcrCtlFirst = '$';
constexpr uint8_t kHcrCtlSecond = '!';
constexpr uint8_t kDrcUpdateAll = 0x20;
// Unnamed key the streamer sends as is.
constexpr uint8_t kKeyFA = 0xfa;
// Profile numbers travel as ASCII digits, as do the on and off values below, not as raw numbers.
constexpr uint8_t kProfileDigitBase = '0';
// Takes the place of a profile digit in the selected-profile register.
constexpr uint8_t kAllProfiles = 'A';
constexpr uint8_t kOn = '1';
constexpr uint8_t kOff = '0';
// The Host Cmd length byte: every command here carries one value byte.
constexpr uint8_t kHostCmdValueLength = 1;
// The profiles the configuration sequences use.
constexpr int kDhcpProfile = 0;
constexpr int kStaticProfile = 1;
// Equal to the static IP profile by value only: Wi-Fi profiles are selected and activated through
// registers 91 and 90, IP profiles through 54 and 53.
constexpr int kWiFiProfile = 1;
// Sent as a raw zero byte, unlike the profile numbers, which become digits. It matches the key
// register that setWiFiConfig fills, WEP key 0.
constexpr uint8_t kFirstWepKey = 0;

const char kLanguageUnknown[] = "???";
const char kWep[] = "WEP";
const char kPsk[] = "PSK";
// What remains of "WPA/WPA2" once normalizedWiFiSecurity has removed the slash.
const char kMixedWpa[] = "WPAWPA2";
const char kWpa2Psk[] = "WPA2PSK";

// Profile 1 becomes 0x31, the character '1'. Nothing checks the range here, and only 0 to 9 give a
// digit, so callers must stay within it.
uint8_t profileDigit(int profile) { return static_cast<uint8_t>(profile + kProfileDigitBase); }

}  // namespace

void BcModule::sendKey(uint8_t key) { link().sendDrcCmd(key, 0); }

// The keys go out in order with no pause between them; a sequence that needs spacing has to send
// its keys itself, as drcCmdSearch does.
void BcModule::sendKeys(const std::vector<uint8_t>& keys) {
  for (uint8_t key : keys) sendKey(key);
}

// Blocks the calling thread, so an operation that pauses returns only after the sum of its pauses.
void BcModule::pause() { std::this_thread::sleep_for(std::chrono::microseconds(kPacketPauseMicroseconds)); }

void BcModule::drcCmdLeftArrow() { sendKey(BC_KEY_LEFT_ARROW); }
void BcModule::drcCmdRightArrow() { sendKey(BC_KEY_RIGHT_ARROW); }
void BcModule::drcCmdCancel() { sendKey(BC_KEY_CANCEL); }
void BcModule::drcCmdLike() { sendKey(BC_KEY_LIKE); }
void BcModule::drcCmdDislike() { sendKey(BC_KEY_DISLIKE); }
void BcModule::drcCmdRefreshView() { sendKey(BC_KEY_REFRESH_VIEW); }
void BcModule::drcCmdAccessPointModeStart() { sendKey(BC_KEY_AP_MODE_START); }
void BcModule::drcCmdResetNetworkSettings() { sendKey(BC_KEY_RESET_NETWORK); }
void BcModule::drcCmdAccessPointModeStop() { sendKey(BC_KEY_AP_MODE_STOP); }
void BcModule::drcCmdHome() { sendKey(BC_KEY_HOME); }
void BcModule::drcCmdNext() { sendKey(BC_KEY_NEXT); }
void BcModule::drcCmdPrevious() { sendKey(BC_KEY_PREVIOUS); }
void BcModule::drcCmdStop() { sendKey(BC_KEY_STOP); }
void BcModule::drcCmdPlayPause() { sendKey(BC_KEY_PLAY_PAUSE); }
void BcModule::drcCmdInformation() { sendKey(BC_KEY_INFORMATION); }
void BcModule::drcCmdAirPlayPrevent() { sendKey(BC_KEY_AIRPLAY_PREVENT); }
void BcModule::drcCmdAirPlayAllow() { sendKey(BC_KEY_AIRPLAY_ALLOW); }
void BcModule::drcCmdAirPlayBusy() { sendKey(BC_KEY_AIRPLAY_BUSY); }
void BcModule::drcCmdAirPlayAvailable() { sendKey(BC_KEY_AIRPLAY_AVAILABLE); }
void BcModule::drcCmdMuteToggle() { sendKey(BC_KEY_MUTE_TOGGLE); }
void BcModule::drcCmdKeyFA() { sendKey(kKeyFA); }
void BcModule::drcCmdMuteOn() { sendKeys(BcDRC::muteKeys(true)); }
void BcModule::drcCmdMuteOff() { sendKeys(BcDRC::muteKeys(false)); }

void BcModule::drcCmdJump(char c) {
  // Accepts codes 34 to 125, which leaves out control characters, the space, '!' and '~'. Anything
  // else stops the program.
  ASSERT_MSG((c>33 && c<126), "Invalid jump char \"" << c << "\"");
  sendKeys(BcDRC::jumpKeys(static_cast<uint8_t>(c)));
}

void BcModule::drcCmdSearch(const std::string& text, uint8_t prefix) {
  std::vector<uint8_t> keys = BcDRC::searchKeys(text, prefix);
  // The text stands between the search-text key and the closing ESC; the
  // module takes its characters one at a time.
  size_t textEnd = keys.size() - 1;
  size_t textStart = textEnd - text.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    sendKey(keys[i]);
    if (i >= textStart && i < textEnd) pause();
  }
}

void BcModule::drcCmdGoTo(int service) {
  // Checked before the code is narrowed to a byte in the next step, where a larger number would
  // lose its upper bits.
  ASSERT_MSG(BcDRC::isValidCBID(service), "Invalid service code " << service);
  sendKeys(BcDRC::goToKeys(static_cast<uint8_t>(service)));
}

void BcModule::drcCmdScrollUp(unsigned count) { sendKeys(BcDRC::scrollUpKeys(count)); }

void BcModule::drcCmdScrollDown(unsigned count) { sendKeys(BcDRC::scrollDownKeys(count)); }

// Positive counts scroll down and negative ones up: 3 scrolls down three lines, -3 up three. Zero
// goes to the scroll-up side with a count of 0. The negation is done in long long because the
// lowest int has no positive counterpart in int.
void BcModule::scrollLines(int count) {
  if (count > 0)
    drcCmdScrollDown(static_cast<unsigned>(count));
  else
    drcCmdScrollUp(static_cast<unsigned>(-static_cast<long long>(count)));
}

void BcModule::setShuffleMode(int mode) {
  ASSERT_MSG(BcShuffleMode::isValid(mode), "Invalid Shuffle Mode " << mode);
  sendKeys(BcDRC::shuffleModeKeys(mode));
}

void BcModule::setRepeatMode(int mode) {
  ASSERT_MSG(BcDRC::isValidRepeatMode(mode), "Invalid Repeat Mode " << mode);
  sendKeys(BcDRC::repeatModeKeys(mode));
}

void BcModule::reg40_hcrCtl() { link().sendShortWrite(BC_REG_HCR_CTL, kHcrCtlFirst, kHcrCtlSecond); }

void BcModule::reg53_activeIpProfile(int profile) {
  link().sendShortWrite(BC_REG_ACTIVE_IP_PROFILE, profileDigit(profile), 0);
}

// Sends the character as it stands, with no digit conversion, so "1" produces the same packet as
// reg53_activeIpProfile(1). The string must hold exactly one character.
void BcModule::reg53_activeIpProfileChar(const std::string& profile) {
  ASSERT_MSG((profile.length()==1), "Invalid profile string \"" << profile << "\"");
  link().sendShortWrite(BC_REG_ACTIVE_IP_PROFILE, static_cast<uint8_t>(profile[0]), 0);
}

void BcModule::reg54_selectedProfile(int profile) {
  link().sendShortWrite(BC_REG_SELECTED_PROFILE, profileDigit(profile), 0);
}

void BcModule::reg54_selectedProfileAll() { link().sendShortWrite(BC_REG_SELECTED_PROFILE, kAllProfiles, 0); }

void BcModule::reg55_dhcpClient(bool on) { link().sendShortWrite(BC_REG_DHCP_CLIENT, on ? kOn : kOff, 0); }

void BcModule::reg70_drcUpdate() { link().sendShortWrite(BC_REG_DRC_UPDATE, kDrcUpdateAll, 0); }

// The line count goes in the second data byte, with the first left at 0, the reverse of most short
// writes here. The count is also kept in linesPerPage_ as soon as it is sent, without waiting for
// the module to confirm it.
void BcModule::reg73_drcLines(uint8_t lines) {
  link().sendShortWrite(BC_REG_DRC_LINES, 0, lines);
  linesPerPage_ = lines;
}

void BcModule::reg80_playMimeType(uint8_t type) { link().sendShortWrite(BC_REG_PLAY_MIME_TYPE, type, 0); }

void BcModule::reg90_activeWifiProfile(int profile) {
  link().sendShortWrite(BC_REG_ACTIVE_WIFI_PROFILE, profileDigit(profile), 0);
}

void BcModule::reg91_selectedWifiProfile(int profile) {
  link().sendShortWrite(BC_REG_SELECTED_WIFI_PROFILE, profileDigit(profile), 0);
}

void BcModule::reg96_wepKeyIndex(uint8_t index) { link().sendShortWrite(BC_REG_WEP_KEY_INDEX, index, 0); }

void BcModule::reg106_wifiCnxnStatus(uint8_t value) { link().sendShortWrite(BC_REG_WIFI_CNXN_STATUS, value, 0); }

void BcModule::reg226_airTunesService() { link().sendShortWrite(BC_REG_AIRTUNES_SERVICE, 0, 0); }

void BcModule::reg229_acpSession(uint8_t value) { link().sendShortWrite(BC_REG_ACP_SESSION, value, 0); }

void BcModule::reg236_whaZoneControlSettings(uint8_t a, uint8_t b) {
  link().sendShortWrite(BC_REG_WHA_ZONE_CONTROL_SETTINGS, a, b);
}

void BcModule::reg249_spotify(uint8_t value) { link().sendShortWrite(BC_REG_SPOTIFY, value, 0); }

void BcModule::reg56_ipAddress(const std::string& text) { link().sendLongWrite(BC_REG_IP_ADDRESS, text); }
void BcModule::reg57_networkMask(const std::string& text) { link().sendLongWrite(BC_REG_NETWORK_MASK, text); }
void BcModule::reg58_defaultGateway(const std::string& text) { link().sendLongWrite(BC_REG_DEFAULT_GATEWAY, text); }
void BcModule::reg62_dnsServer1(const std::string& text) { link().sendLongWrite(BC_REG_DNS_SERVER_1, text); }
void BcModule::reg63_dnsServer2(const std::string& text) { link().sendLongWrite(BC_REG_DNS_SERVER_2, text); }
void BcModule::reg78_playStreamTitle(const std::string& text) { link().sendLongWrite(BC_REG_PLAY_STREAM_TITLE, text); }
void BcModule::reg79_playStreamUrl(const std::string& text) { link().sendLongWrite(BC_REG_PLAY_STREAM_URL, text); }
void BcModule::reg88_deviceName(const std::string& text) { link().sendLongWrite(BC_REG_DEVICE_NAME, text); }
void BcModule::reg92_wifiSecurity(const std::string& text) { link().sendLongWrite(BC_REG_WIFI_SECURITY, text); }
void BcModule::reg94_wifiSsid(const std::string& text) { link().sendLongWrite(BC_REG_WIFI_SSID, text); }
void BcModule::reg97_wepKey0(const std::string& text) { link().sendLongWrite(BC_REG_WEP_KEY_0, text); }
void BcModule::reg101_wifiWpaCipher(const std::string& text) { link().sendLongWrite(BC_REG_WPA_CIPHER, text); }
void BcModule::reg102_wifiWpaPassPhrase(const std::string& text) {
  link().sendLongWrite(BC_REG_WPA_PASS_PHRASE, text);
}
void BcModule::reg104_wifiSiteSurvey(const std::string& text) {
  link().sendLongWrite(BC_REG_WIFI_SITE_SURVEY, text);
}
void BcModule::reg220_pathRecoveryBrowse(const std::string& text) {
  link().sendLongWrite(BC_REG_PATH_RECOVERY_BROWSE, text);
}

// An unknown language number is not fatal, unlike a bad shuffle or repeat mode: the module is sent
// the placeholder text instead.
void BcModule::reg47_language(int language) {
  link().sendLongWrite(BC_REG_LANGUAGE, BcReg::isValidLanguage(language) ? BcReg::languageCode(language)
                                                                          : std::string(kLanguageUnknown));
}

// Long reads are for registers that hold text, short reads for those that hold one or two bytes.
// Both go through readTickets_ instead of straight to the link, and the caller gets a ticket for
// the read it asked for.
BcTicket BcModule::longRead(uint8_t reg) { return readTickets_.ask({reg, true, false}); }

BcTicket BcModule::reg51_macAddressRead() { return longRead(BC_REG_MAC_ADDRESS); }
BcTicket BcModule::reg56_ipAddressRead() { return longRead(BC_REG_IP_ADDRESS); }
BcTicket BcModule::reg57_networkMaskRead() { return longRead(BC_REG_NETWORK_MASK); }
BcTicket BcModule::reg58_defaultGatewayRead() { return longRead(BC_REG_DEFAULT_GATEWAY); }
BcTicket BcModule::reg62_dnsServer1Read() { return longRead(BC_REG_DNS_SERVER_1); }
BcTicket BcModule::reg63_dnsServer2Read() { return longRead(BC_REG_DNS_SERVER_2); }
BcTicket BcModule::reg75_currStreamTitleRead() { return longRead(BC_REG_CURR_STREAM_TITLE); }
BcTicket BcModule::reg76_currStreamUrlRead() { return longRead(BC_REG_CURR_STREAM_URL); }
BcTicket BcModule::reg88_deviceNameRead() { return longRead(BC_REG_DEVICE_NAME); }
BcTicket BcModule::reg92_wifiSecurityRead() { return longRead(BC_REG_WIFI_SECURITY); }
BcTicket BcModule::reg94_wifiSsidRead() { return longRead(BC_REG_WIFI_SSID); }
BcTicket BcModule::reg97_wepKey0Read() { return longRead(BC_REG_WEP_KEY_0); }
BcTicket BcModule::reg101_wifiWpaCipherRead() { return longRead(BC_REG_WPA_CIPHER); }
BcTicket BcModule::reg102_wifiWpaPassPhraseRead() { return longRead(BC_REG_WPA_PASS_PHRASE); }

BcTicket BcModule::versionRead(int kind) {
  switch (kind) {
    case BC_VERSION_BSL: return longRead(BC_REG_BSL_VERSION);
    case BC_VERSION_CNE: return longRead(BC_REG_CNE_VERSION);
    case BC_VERSION_IMAGE: return longRead(BC_REG_IMAGE_VERSION);
    // Any other kind falls back to the read-all register, so an unrecognised value still sends a
    // request and yields a ticket.
    default: return longRead(BC_REG_READ_ALL);
  }
}

BcTicket BcModule::shortRead(uint8_t reg) { return readTickets_.ask({reg, false, false}); }

// Through sendCmd, as every prepared packet goes.
void BcModule::sendRead(const BcReadTickets::Read& read) {
  // A read carries no data of its own: the long form has an empty block, the short form two zero
  // bytes.
  if (read.isLong)
    sendCmd(BcCmd(BC_CMD_LONG_READ, read.reg, nullptr, 0));
  else
    sendCmd(BcCmd(BC_CMD_SHORT_READ, read.reg, 0, 0));
}

// The read whose answer tells that all asked before it has been answered:
// asked again until it is answered.
BcTicket BcModule::reg17_deviceStatusRead() {
  // The third value marks the read as one to be repeated; every other read here passes false.
  return readTickets_.ask({BC_REG_DEVICE_STATUS, false, true});
}
BcTicket BcModule::reg50_networkStatusRead() { return shortRead(BC_REG_NETWORK_STATUS); }
BcTicket BcModule::reg53_activeIpProfileRead() { return shortRead(BC_REG_ACTIVE_IP_PROFILE); }
BcTicket BcModule::reg54_selectedProfileRead() { return shortRead(BC_REG_SELECTED_PROFILE); }
BcTicket BcModule::reg55_dhcpClientRead() { return shortRead(BC_REG_DHCP_CLIENT); }
BcTicket BcModule::reg77_currStreamMimeTypeRead() { return shortRead(BC_REG_CURR_MIME_TYPE); }
BcTicket BcModule::reg81_streamFileTypeRead() { return shortRead(BC_REG_STREAM_FILE_TYPE); }
BcTicket BcModule::reg90_activeWifiProfileRead() { return shortRead(BC_REG_ACTIVE_WIFI_PROFILE); }
BcTicket BcModule::reg91_selectedWifiProfileRead() {
  return shortRead(BC_REG_SELECTED_WIFI_PROFILE);
}
BcTicket BcModule::reg96_wepKeyIndexRead() { return shortRead(BC_REG_WEP_KEY_INDEX); }
BcTicket BcModule::reg106_wifiCnxnStatusRead() { return shortRead(BC_REG_WIFI_CNXN_STATUS); }
BcTicket BcModule::reg122_devAttachStatusRead() { return shortRead(BC_REG_DEV_ATTACH_STATUS); }
BcTicket BcModule::reg221_pathRecoveryBrowseStatusRead() {
  return shortRead(BC_REG_PATH_RECOVERY_BROWSE_STATUS);
}
BcTicket BcModule::reg227_airPlayStreamStatusRead() {
  return shortRead(BC_REG_AIRPLAY_STREAM_STATUS);
}
BcTicket BcModule::reg229_acpSessionRead() { return shortRead(BC_REG_ACP_SESSION); }
BcTicket BcModule::reg237_whaZoneControlStatusRead() {
  return shortRead(BC_REG_WHA_ZONE_CONTROL_STATUS);
}
BcTicket BcModule::reg249_spotifyRead() { return shortRead(BC_REG_SPOTIFY); }
BcTicket BcModule::reg250_spotifyPlaybackStatusRead() {
  return shortRead(BC_REG_SPOTIFY_PLAYBACK_STATUS);
}

// Builds four bytes: a volume of 40 becomes target, type, 1, 40. All three parameters are bytes,
// so the compiler will not notice if two are swapped; note that reg64_externalControlState takes
// its state before its target.
void BcModule::sendHostCmd(uint8_t target, uint8_t type, uint8_t value) {
  const uint8_t command[] = {target, type, kHostCmdValueLength, value};
  link().sendLongWriteBytes(BC_REG_HOST_CMD, command, sizeof command);
}

// Each external target has its own flag; a target that is neither of the two leaves both
// unchanged.
void BcModule::clearVolumePending(int target) {
  if (target == BC_HOST_APPLE) appleVolumePending_ = false;
  if (target == BC_HOST_SPOTIFY) spotifyVolumePending_ = false;
}

void BcModule::sendHostVolumeLevel(uint8_t volume) {
  sendHostCmd(BC_HOST_APPLE, BC_HOST_VOLUME_LEVEL, volume);
  sendHostCmd(BC_HOST_SPOTIFY, BC_HOST_VOLUME_LEVEL, volume);
}

void BcModule::setHostVolume(int volume, int target) {
  // Target 0 means that the caller names no external target, and the current stream type decides.
  // For any stream other than AirPlay or Spotify it stays 0: the volume is then remembered but not
  // sent.
  if (target == 0) {
    if (streamFileType_ == kAirPlayStreamType) target = BC_HOST_APPLE;
    if (streamFileType_ == kSpotifyStreamType) target = BC_HOST_SPOTIFY;
  }
  // Stored before the decision to send, so resendHostVolume can deliver a level that had no target
  // when it was set.
  hostVolume_ = volume;
  // Both external targets get the level, whichever asked.
  if (target != 0) sendHostVolumeLevel(static_cast<uint8_t>(volume));
}

void BcModule::resendHostVolume(int target) {
  // The pending mark goes first, then the remembered level is sent again through the normal path.
  // A target of 0 clears no mark and again leaves the choice to the stream type.
  clearVolumePending(target);
  setHostVolume(hostVolume_, target);
}

void BcModule::reg64_externalControlState(uint8_t state, uint8_t target) {
  sendHostCmd(target, BC_HOST_EXTERNAL_CONTROL_STATE, state);
  // Only a successful start clears the mark, and only for the target that started; other states
  // are just passed on.
  if (state == BC_EXT_CTL_START_OK) clearVolumePending(target);
}

void BcModule::setNetworkConfig(const BcNetworkSettings& settings) {
  // With DHCP only three packets are needed: select profile 0, switch the client on, make the
  // profile active. The addresses in the settings are not sent.
  if (settings.dhcp()) {
    reg54_selectedProfile(kDhcpProfile);
    pause();
    reg55_dhcpClient(true);
    pause();
    reg53_activeIpProfile(kDhcpProfile);
    pause();
    return;
  }
  // The order matters: the profile is selected before its fields are written and made active last,
  // so that it does not come into use with some addresses still unsent. Each of the eight packets
  // is followed by a pause, the last included, which also spaces whatever the caller sends next.
  reg54_selectedProfile(kStaticProfile);
  pause();
  reg56_ipAddress(settings.ip());
  pause();
  reg57_networkMask(settings.netmask());
  pause();
  reg58_defaultGateway(settings.gateway());
  pause();
  reg62_dnsServer1(settings.dns1());
  pause();
  reg63_dnsServer2(settings.dns2());
  pause();
  reg55_dhcpClient(false);
  pause();
  reg53_activeIpProfile(kStaticProfile);
  pause();
}

// Brings the spellings of a security type down to the form the module is sent. "wpa2" becomes
// "WPA2" and then "WPA2PSK"; "WPA/WPA2 PSK" becomes "WPAWPA2PSK" and, by its prefix, "WPA2PSK".
// Plain "WPA" becomes "WPAPSK", and other types, such as "WEP", are only cleaned up and put in
// upper case.
std::string BcModule::normalizedWiFiSecurity(const std::string& security) {
  std::string text = security;
  StringUtils::removeChar(text, '/');
  StringUtils::removeWhitespace(text);
  StringUtils::toUpper(text);
  if (text == "WPA" || text == "WPA2") text += kPsk;
  // Compares only the prefix, so mixed mode is recognised with or without a suffix. The length is
  // reduced by one to leave out the terminating zero.
  if (text.compare(0, sizeof kMixedWpa - 1, kMixedWpa) == 0) text = kWpa2Psk;
  return text;
}

void BcModule::setWiFiConfig(const BcWiFiState& state) {
  std::string security = normalizedWiFiSecurity(state.security());
  // The stored text decides, before it is normalised: only "WEP" exactly.
  bool wep = state.security() == kWep;
  reg91_selectedWifiProfile(kWiFiProfile);
  pause();
  reg94_wifiSsid(state.ssid());
  pause();
  reg92_wifiSecurity(security);
  pause();
  if (wep) {
    reg96_wepKeyIndex(kFirstWepKey);
    pause();
    reg97_wepKey0(state.passPhrase());
  } else {
    // Works on a copy, because the state is const and keeps the cipher as it was entered.
    std::string cipher = state.wpaCipher();
    StringUtils::toUpper(cipher);
    reg101_wifiWpaCipher(cipher);
    pause();
    reg102_wifiWpaPassPhrase(state.passPhrase());
    pause();
  }
  // Activated only after the name, security type and key have been sent, in the same order as
  // setNetworkConfig uses for an IP profile.
  reg90_activeWifiProfile(kWiFiProfile);
  pause();
}
