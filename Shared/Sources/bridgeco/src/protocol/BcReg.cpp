/*
 * Keeps the catalogue of module registers and turns register values into log text. init copies the
 * constant rows into a map, and the register lookups go through that map, so init must run first;
 * before it, valueText answers "Undefined". valueText is the main path: it checks the register,
 * then sends short values to shortValueText, or to BcDRC for key codes, and long ones to
 * longValueText. That function masks secrets before it tries any decoding. The decoders read bytes
 * through ValueBytes, which keeps a truncated packet from being read past its end.
 */
#include "BcReg.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "BcDRC.h"
#include "FatalReport.h"

namespace {

constexpr uint8_t kShort = BcReg::kShort;
constexpr uint8_t kLong = BcReg::kLong;
constexpr uint8_t kToModule = BcReg::kToModule;
constexpr uint8_t kFromModule = BcReg::kFromModule;
constexpr uint8_t kBothWays = BcReg::kBothWays;

// The module's registers: number, name as the logs print it, kind, access.
const std::pair<uint8_t, BcRegInfo> kRegisterRows[] = {
    {0, {"Read All", kShort, kBothWays}},
    {5, {"Stream Attribute", kShort, kToModule}},
    {6, {"Audio Format", kShort, kToModule}},
    {7, {"Channel Assignment", kShort, kToModule}},
    {8, {"Freq/Chan Group", kShort, kToModule}},
    {12, {"Reg Changed", kShort, kBothWays}},
    {16, {"DM1 Mute", kShort, kBothWays}},
    {17, {"Device Status", kShort, kFromModule}},
    {19, {"EVMDMP3 Mute", kShort, kBothWays}},
    {37, {"Image Version", kLong, kFromModule}},
    {38, {"BSL Version", kLong, kFromModule}},
    {39, {"CnE Version", kLong, kFromModule}},
    {40, {"HCR Ctl", kLong, kToModule}},
    {41, {"HCR Status", kLong, kFromModule}},
    {42, {"DCR Ctl", kLong, kToModule}},
    {43, {"DCR Status", kLong, kFromModule}},
    {44, {"XMODEM Module", kLong, kFromModule}},
    {45, {"XMODEM Host", kLong, kToModule}},
    {46, {"Web Page Version", kLong, kFromModule}},
    {47, {"Language", kLong, kToModule}},
    {48, {"Content Browser Switch", kLong, kToModule}},
    {49, {"UART Protocol", kLong, kToModule}},
    {50, {"Network Status", kShort, kBothWays}},
    {51, {"MAC Address", kLong, kBothWays}},
    {52, {"User Profiles", kShort, kFromModule}},
    {53, {"Active IP Profile", kShort, kBothWays}},
    {54, {"Selected Profile", kShort, kBothWays}},
    {55, {"DHCP Client", kShort, kBothWays}},
    {56, {"IP Address", kLong, kBothWays}},
    {57, {"Network Mask", kLong, kBothWays}},
    {58, {"Default Gateway", kLong, kBothWays}},
    {59, {"Proxy", kShort, kBothWays}},
    {60, {"Proxy Server", kLong, kBothWays}},
    {61, {"Proxy Port", kLong, kBothWays}},
    {62, {"DNS Server 1", kLong, kBothWays}},
    {63, {"DNS Server 2", kLong, kBothWays}},
    {64, {"Host Cmd", kLong, kBothWays}},
    {65, {"Telnet Command", kLong, kBothWays}},
    {66, {"Telnet Response", kLong, kBothWays}},
    {67, {"Forbit UPnP Update", kShort, kBothWays}},
    {69, {"CnE", kLong, kBothWays}},
    {70, {"DRC Update", kShort, kToModule}},
    {71, {"DRC", kLong, kFromModule}},
    {72, {"DRC Cmd", kShort, kBothWays}},
    {73, {"DRC Lines", kShort, kToModule}},
    {74, {"DRC Refresh", kShort, kToModule}},
    {75, {"Curr Stream Title", kLong, kFromModule}},
    {76, {"Curr Stream URL", kLong, kFromModule}},
    {77, {"Curr Stream Mime Type", kShort, kFromModule}},
    {78, {"Play Stream Title", kLong, kFromModule}},
    {79, {"Play Stream URL", kLong, kFromModule}},
    {80, {"Play Mime Type", kShort, kFromModule}},
    {81, {"Stream File Type", kShort, kFromModule}},
    {82, {"Play Preset", kShort, kBothWays}},
    {83, {"Store Preset", kShort, kToModule}},
    {84, {"Get Preset Name", kShort, kFromModule}},
    {85, {"Set Preset Name", kLong, kToModule}},
    {86, {"Get Num presets", kShort, kFromModule}},
    {87, {"Cardea Security Level", kShort, kFromModule}},
    {88, {"Device Name", kLong, kBothWays}},
    {89, {"Attached Dev Status", kLong, kBothWays}},
    {90, {"Active WiFi Profile", kShort, kBothWays}},
    {91, {"Selected WiFi Profile", kShort, kBothWays}},
    {92, {"WiFi Security", kLong, kBothWays}},
    {93, {"WiFi IBSS", kLong, kBothWays}},
    {94, {"WiFi SSID", kLong, kBothWays}},
    {95, {"WEP Authentication", kLong, kBothWays}},
    {96, {"WEP Key Index", kShort, kBothWays}},
    {97, {"WEP Key 0", kLong, kBothWays}},
    {98, {"WEP Key 1", kLong, kBothWays}},
    {99, {"WEP Key 2", kLong, kBothWays}},
    {100, {"WEP Key 3", kLong, kBothWays}},
    {101, {"WiFi WPA Cipher", kLong, kBothWays}},
    {102, {"WiFi WPA Pass Phrase", kLong, kBothWays}},
    {104, {"WiFi Site Survey", kLong, kToModule}},
    {105, {"WiFi Site Survey Results", kLong, kFromModule}},
    {106, {"WiFi Cnxn Status", kShort, kBothWays}},
    {107, {"WiFi Control", kShort, kBothWays}},
    {108, {"WPS Command", kLong, kBothWays}},
    {116, {"S-JIS Ctl", kLong, kBothWays}},
    {117, {"Telnet Shell Port Num", kShort, kToModule}},
    {118, {"UART Port Select", kLong, kToModule}},
    {119, {"TCP/IP Tunner Port Num", kLong, kToModule}},
    {120, {"TCP/IP Tunnel Rx Data", kLong, kFromModule}},
    {121, {"TCP/IP Tunnel Tx Data", kLong, kToModule}},
    {122, {"Dev Attach Status", kShort, kFromModule}},
    {123, {"Child Menu", kLong, kToModule}},
    {124, {"Net API Port", kLong, kBothWays}},
    {206, {"NTP Data", kLong, kToModule}},
    {207, {"NTP Time", kLong, kFromModule}},
    {208, {"ServiceCmd", kLong, kBothWays}},
    {209, {"File Transfer", kLong, kBothWays}},
    {215, {"UPnP Get Sort Capabilities", kLong, kBothWays}},
    {216, {"UPnP Set Sort Capabilities", kLong, kBothWays}},
    {220, {"Path Recovery, Browse", kLong, kBothWays}},
    {221, {"Path Recovery, Browse Status", kShort, kBothWays}},
    {222, {"Path Recovery, Play", kLong, kBothWays}},
    {223, {"Path Recovery, Play Status", kShort, kBothWays}},
    {226, {"AirTunes Service", kShort, kBothWays}},
    {227, {"AirPlay Stream Status", kShort, kFromModule}},
    {228, {"Volume Host Change", kShort, kBothWays}},
    {229, {"ACP Session", kShort, kBothWays}},
    {230, {"ACP Access", kLong, kBothWays}},
    {232, {"Inactivity Timeout Status", kShort, kBothWays}},
    {233, {"WHADeviceStatusInfo", kLong, kBothWays}},
    {234, {"WHAStatusInfoSettings", kLong, kBothWays}},
    {235, {"WHAConfigurationSettings", kShort, kBothWays}},
    {236, {"WHAZoneControlSettings", kShort, kBothWays}},
    {237, {"WHAZoneControlStatus", kShort, kBothWays}},
    {249, {"Spotify", kShort, kBothWays}},
    {250, {"SpotifyPlaybackStatus", kShort, kFromModule}},
};

const char* const kUndefined = "Undefined";

struct LanguageRow {
  const char* name;
  const char* code;
};
// Language codes start at 1, so each lookup subtracts this to get the array index: code 3 is index
// 2, "English".
constexpr int kFirstLanguage = 1;
const LanguageRow kLanguages[] = {
    {"Arabic", "ara"}, {"Chinese", "chs"}, {"English", "eng"}, {"French", "fre"},
    {"German", "ger"}, {"Russian", "rus"}, {"Spanish", "spa"},
};
// Follows the array: seven rows give 1 + 7 - 1 = 7. A row added at the end extends the valid range
// by itself, while one put in the middle renumbers those after it.
constexpr int kLastLanguage = kFirstLanguage + sizeof kLanguages / sizeof kLanguages[0] - 1;

// The status code is the index, so the order is part of the data: 14 gives "AuthFailed". Entries
// cannot be removed or moved without shifting the meaning of later codes.
const char* const kSiriusStatus[] = {
    "Success", "SiriusUnspecifiedError", "SiriusUnknownError", "InvalidDevice", "ServiceNotFound",
    "StateUpdateRequiredInterrupt", "MissingParameter", "ServiceUnavailable", "UpdateReqiured",
    "InvalidDeviceID", "DeviceTemporarilyUnavailable", "DeviceDisabled", "AuthRequred",
    "AuthValidation", "AuthFailed", "AuthExpired", "AuthInvalidSequence", "AuthBadSession",
    "PasswordExpired", "InvalidClientCerttificate", "InsufficientAuthLevel", "LoginRequired",
    "GlobalServiceFailedLogin", "ExternalAuthorizationRequred", "ChannelLineupOutOfDate",
    "RadioAuthenticationFailure", "FreeTrialAlreadyEnded", "PartnerAccountInactive",
    "PartnerAccountClosed", "PartnerMaxLoginsExceeded", "NetworkError",
};
constexpr unsigned kSiriusStatusCount = sizeof kSiriusStatus / sizeof kSiriusStatus[0];

struct StatusRow {
  uint8_t code;
  const char* text;
};
// These codes have gaps (5 and 15, for example), so each row carries its code and is searched for
// instead of indexed.
const StatusRow kPandoraStatus[] = {
    {0, "Success"},           {1, "InvalidAuthToken"},       {2, "InvalidLogin"},
    {3, "UserNotActive"},     {4, "UserNotAuthorized"},      {6, "ReadOnlyMode"},
    {7, "CompPeriodAlreadyInUse"}, {8, "NoNetworkConnection"}, {9, "DeviceNotFound"},
    {10, "PartnerNotAuthorized"}, {11, "InvalidUsername"},   {12, "InvalidPassword"},
    {13, "UsernameAlreadyExists"}, {14, "DeviceAlreadyAssocToAcct"}, {16, "InvvalidEmailAddress"},
    {23, "DeviceModeInvalid"}, {29, "UserNotfound"},         {30, "InternalServerError"},
};

const StatusRow* findPandoraStatus(uint8_t code) {
  for (const StatusRow& row : kPandoraStatus)
    if (row.code == code) return &row;
  return nullptr;
}

// Texts of one byte's values, indexed from a first code; "" outside.
struct CodeNames {
  // The value that names[0] stands for.
  int first;
  std::vector<const char*> names;
  std::string operator()(int code) const {
    // The bounds check comes before the subtraction is used as an index. With first 0x20 and six
    // names, 0x20 to 0x25 are accepted: 0x21 gives names[1], and 0x26 gives "".
    if (code < first || code >= first + static_cast<int>(names.size())) return "";
    return names[static_cast<size_t>(code - first)];
  }
};

// The empty entry holds the place of 0x22, so that "BootloaderMode" stays at 0x23. Such a gap
// gives the same "" as a code outside the range.
const CodeNames kDeviceStatus{0x20, {"NeedsUpdate", "Ready", "", "BootloaderMode", "SystemError", "NeedsReboot"}};
// The runs of empty entries keep the later names on their codes: "Pandora" is 0x28 and "SiriusXM"
// is 0x2d.
const CodeNames kStreamFileType{
    0x20, {"vTuner", "DLNA", "USB", "iPod", "TuneIn", "", "", "", "Pandora", "LastFm", "AirPlay", "", "", "SiriusXM"}};
const CodeNames kAirPlayStatus{
    0, {"Allowed", "Prevented", "Playing", "Stopped", "Busy", "Available", "Start", "Stop", "Flush"}};
const CodeNames kAcpSession{0, {"NotSet", "Busy", "Free", "Error"}};
// Each name ends in a space because hostCmdText puts the command text directly after it.
const CodeNames kHostCmdTarget{1, {"UPnP ", "WHA ", "Apple ", "NAP ", "Spotify "}};
const CodeNames kExternalControlState{
    0, {"B->H Ext Ctl allowed?", "H->B Ext Ctl DENY", "H->B Ext Ctl OK", "B->H Ext Ctl start request",
        "H->B Ext Ctl start OK", "H->B Ext Ctl stop", "B->H Playback stopped by ext. device",
        "H->B iAP is available", "H->B UPnP keep alive request", "H->B UPnP keep byebye request"}};
// Positions must agree with BcService, which serviceStatusText switches on: Pandora is 2 and
// SiriusXM is 5.
const CodeNames kServiceName{1, {"Rhapsody", "Pandora", "YouTube", "Flickr", "SiriusXM", "Napster"}};


// A register value's bytes; reads past the length give 0, as the record's
// zero fill after the data would.
class ValueBytes {
 public:
  // Keeps the pointer without copying, so the data must outlive this object. A negative length
  // counts as 0, and then the pointer is never read.
  ValueBytes(const uint8_t* data, int length) : data_(data), length_(std::max(length, 0)) {}
  uint8_t at(int i) const { return i < length_ ? data_[i] : 0; }
  // The text from offset up to the first zero byte or the end of the data.
  std::string textFrom(int offset) const {
    // Besides giving an empty text, this return keeps the begin pointer from being formed beyond
    // the end of the data.
    if (offset >= length_) return "";
    const uint8_t* begin = data_ + offset;
    const uint8_t* end = std::find(begin, data_ + length_, 0);
    return std::string(begin, end);
  }
  int length() const { return length_; }
  // count bytes from offset, as far as the data go.
  std::string bytes(int offset, int count) const {
    // Unlike textFrom, this keeps zero bytes. The count usually comes from the packet itself, so
    // it is cut to the data: offset 2 and count 200 in a 5-byte value give bytes 2 to 4.
    if (offset >= length_) return "";
    return std::string(data_ + offset, data_ + std::min(length_, offset + count));
  }

 private:
  const uint8_t* data_;
  int length_;
};

// Long registers whose value is text.
const uint8_t kTextRegisters[] = {37, 38, 39, 47, 51, 56, 57, 58, 62, 63, 75, 76,
                                  78, 79, 88, 92, 93, 94, 101, 104, 105, 215};

// A long register that is neither in this list nor secret nor a case in longValueText prints as
// "Undefined".
bool isTextRegister(uint8_t reg) {
  return std::find(std::begin(kTextRegisters), std::end(kTextRegisters), reg) != std::end(kTextRegisters);
}

// Byte 0 is the target, byte 1 the command and the arguments start at byte 3; byte 2 is not used
// here. For example 1, 3, 0, 40 gives "UPnP Volume Level = 40". Bytes missing at the end read as
// 0.
std::string hostCmdText(const ValueBytes& value) {
  // The values are the command bytes themselves, counting up from 1 to 5, so the order matters.
  enum { kExternalControl = 1, kVolumeControl, kVolumeLevel, kMuteControl, kExternalVolume };
  std::string target = kHostCmdTarget(value.at(0));
  std::string text = target.empty() ? "UNKNOWN " : target;
  int v = value.at(3);
  switch (value.at(1)) {
    case kExternalControl: {
      std::string state = kExternalControlState(v);
      // The number is printed beside the name, so a state without a name can still be identified
      // in the log.
      return text + "External Control State = " + std::to_string(v) + ",  " + (state.empty() ? "???" : state);
    }
    case kVolumeControl:
      return text + "Volume Control = " + "  max=" + std::to_string(v) + "  min=" + std::to_string(value.at(4)) +
             "  step=" + std::to_string(value.at(5));
    case kVolumeLevel: return text + "Volume Level = " + std::to_string(v);
    case kMuteControl: return text + "Mute Control = " + (v == 1 ? "on" : "off");
    case kExternalVolume: return text + "External Volume Request = : " + std::to_string(v);
    default: return text + "Unknown Command Type, " + std::to_string(v);
  }
}

// Byte 0 is the service, byte 1 the command, byte 2 the length of a user name or password, and
// byte 3 the status or the first character of the name. For example 2, 3, 0, 12 gives "Pandora,
// Acct Status: 12 (InvalidPassword)".
std::string serviceCmdText(const ValueBytes& value) {
  enum { kUsername = 1, kPassword = 2, kAcctStatus = 3, kDeviceLogin = 14, kDeviceLogout = 15 };
  uint8_t service = value.at(0);
  std::string name = kServiceName(service);
  std::string text = name.empty() ? std::string("Unknown Service ") + static_cast<char>(service) : name;
  text += ", ";
  // Worked out ahead of the switch for the three status commands. For a user name this byte is a
  // character, and the resulting text goes unused.
  uint8_t status = value.at(3);
  std::string statusText = std::to_string(status) + " (" + BcReg::serviceStatusText(service, status) + ")";
  switch (value.at(1)) {
    case kUsername: return text + "username: " + value.bytes(3, value.at(2));
    // Takes just the length byte; the password bytes themselves are not read here.
    case kPassword: return text + "password: " + BcReg::secretText(value.at(2));
    case kAcctStatus: return text + "Acct Status: " + statusText;
    case kDeviceLogin: return text + "Device Login: " + statusText;
    case kDeviceLogout: return text + "Device Logout: " + statusText;
    default: return text + "Unknown Cmd " + std::to_string(value.at(1));
  }
}

// CnE requests: operation, path length, path, then the value of a write.
enum CneOperation : uint8_t { kCneWrite = 0x57, kCnePersParamWrite = 0x55 };
// Skips the operation byte and the path-length byte.
constexpr int kCnePathStart = 2;

// A CnE entry or persistent-parameter write to a secret path.
bool isSecretCneWrite(const ValueBytes& value) {
  // Other operations return false and are printed as text by longValueText. The path is cut to the
  // bytes present before it is tested.
  uint8_t operation = value.at(0);
  if (operation != kCneWrite && operation != kCnePersParamWrite) return false;
  return BcReg::isSecretCnePath(value.bytes(kCnePathStart, value.at(1)));
}

// The path, then the value as its length only.
std::string cneWriteTextHidden(const ValueBytes& value) {
  // What remains after the two header bytes and the path. A 16-byte write to "/WEP/Key0" (9
  // characters) leaves 5, so the text is "/WEP/Key0 **** (5 bytes)". The lower limit of 0 covers a
  // length byte that claims more path than there is data; without it the cast to size_t would turn
  // a negative number into a huge one.
  int valueLength = std::max(value.length() - kCnePathStart - value.at(1), 0);
  return value.bytes(kCnePathStart, value.at(1)) + " " + BcReg::secretText(static_cast<size_t>(valueLength));
}

std::string longValueText(uint8_t reg, const ValueBytes& value) {
  constexpr int kCnEShortHeader = 64;
  // Must stay ahead of the text test and the switch, so that a secret register is masked even if
  // it is also listed as text.
  if (BcReg::isSecretRegister(reg)) return BcReg::secretText(static_cast<size_t>(value.length()));
  if (isTextRegister(reg)) return value.textFrom(0);
  switch (reg) {
    case BC_REG_PATH_RECOVERY_BROWSE:
    case BC_REG_PATH_RECOVERY_PLAY: return "\n" + value.textFrom(0);
    case BC_REG_CNE:
      // Has to come before the plain text below, which would print whatever follows the header.
      if (isSecretCneWrite(value)) return cneWriteTextHidden(value);
      // Tells two layouts apart by the second byte. Up to 64 it is taken as a length, and the text
      // starts after the two header bytes; above that, as with the letter 'a' (97), it is taken as
      // text, which is then printed from the first byte.
      return value.textFrom(value.at(1) <= kCnEShortHeader ? 2 : 0);
    case BC_REG_HOST_CMD: return hostCmdText(value);
    case BC_REG_SERVICE_CMD: return serviceCmdText(value);
    default: return kUndefined;
  }
}

}  // namespace

int BcReg::initCount_ = 0;

// Constructed at the first call, so use from another file's start-up code finds an empty map
// rather than an unconstructed one.
std::map<uint8_t, BcRegInfo>& BcReg::table() {
  static std::map<uint8_t, BcRegInfo> registers;
  return registers;
}

void BcReg::init() {
  // Counted before the check, so initCount includes the call that fails it.
  int initCount = ++initCount_;
  ASSERT_MSG((1==initCount), "BcReg::init() called more than once!");
  // The key names are filled together with the registers because valueText needs both to decode
  // register 72.
  BcDRC::initTables();
  table().insert(std::begin(kRegisterRows), std::end(kRegisterRows));
}

int BcReg::initCount() { return initCount_; }

// The three steps belong together: with the count left at 1 the next init would be fatal. Clearing
// the map also ends the life of its entries, so a reference obtained from info must not be kept
// across this call.
void BcReg_Reset() {
  BcReg::table().clear();
  BcDRC::clearTables();
  BcReg::initCount_ = 0;
}

bool BcReg::isValid(uint8_t reg) { return table().count(reg) != 0; }

// Returns a reference into the map, not a copy; it stays good until BcReg_Reset.
const BcRegInfo& BcReg::info(uint8_t reg) {
  ASSERT_MSG(isValid(reg), "Invalid Register" << static_cast<char>(reg));
  return table().at(reg);
}

uint8_t BcReg::access(uint8_t reg) { return info(reg).access; }
uint8_t BcReg::size(uint8_t reg) { return info(reg).size; }
// Goes through info, so an unknown register is fatal here and does not simply give false. Check
// isValid first when the number comes from a packet.
bool BcReg::isShort(uint8_t reg) { return size(reg) == kShort; }
bool BcReg::isLong(uint8_t reg) { return size(reg) == kLong; }

bool BcReg::isValidLanguage(int code) { return code >= kFirstLanguage && code <= kLastLanguage; }

// Stricter than languageName, which accepts any number: check isValidLanguage before calling. Code
// 5 gives "ger".
std::string BcReg::languageCode(int language) {
  ASSERT_MSG(isValidLanguage(language), "Invalid language code " << static_cast<char>(language));
  return kLanguages[language - kFirstLanguage].code;
}

std::string BcReg::languageName(int code) {
  return isValidLanguage(code) ? kLanguages[code - kFirstLanguage].name : kUndefined;
}

// The code is unsigned, so the upper limit is enough: 0 to 30 are valid.
bool BcReg::isValidServiceCmdSiriusStatus(uint8_t code) { return code < kSiriusStatusCount; }

bool BcReg::isValidServiceCmdPandoraStatus(uint8_t code) { return findPandoraStatus(code) != nullptr; }

std::string BcReg::siriusStatusText(uint8_t code) {
  return isValidServiceCmdSiriusStatus(code) ? kSiriusStatus[code] : kUndefined;
}

std::string BcReg::pandoraStatusText(uint8_t code) {
  const StatusRow* row = findPandoraStatus(code);
  if (row) return row->text;
  return std::string("(") + static_cast<char>(code) + ") Undefined";
}

// The same number means different things to the two services: 3 is "UserNotActive" for Pandora and
// "InvalidDevice" for SiriusXM. That is why the service has to be passed along with the status.
std::string BcReg::serviceStatusText(int service, uint8_t code) {
  switch (service) {
    case BC_SERVICE_PANDORA: return pandoraStatusText(code);
    case BC_SERVICE_SIRIUSXM: return siriusStatusText(code);
    default: return "Undefined status for unknown service";
  }
}

std::string BcReg::secretText(size_t length) { return "**** (" + std::to_string(length) + " bytes)"; }

// The range relies on the four key registers being consecutive, 97 to 100; keys 1 and 2 have no
// enum name of their own. The key index, 96, stays outside it.
bool BcReg::isSecretRegister(uint8_t reg) {
  return (reg >= BC_REG_WEP_KEY_0 && reg <= BC_REG_WEP_KEY_3) || reg == BC_REG_WPA_PASS_PHRASE;
}

// Broader than isSecretRegister: CnE and service-command values are secret in some packets and
// plain in others, which the register number cannot tell.
bool BcReg::mayCarrySecret(uint8_t reg) {
  return isSecretRegister(reg) || reg == BC_REG_CNE || reg == BC_REG_SERVICE_CMD;
}

// Passwords, the Wi-Fi pass phrase and the four WEP keys (".../WEP/Key0" to
// "Key3"; the key index is no secret).
bool BcReg::isSecretCnePath(const std::string& path) {
  // Matches anywhere in the path and is case-sensitive, so a path with "password" in lower case
  // does not match here.
  if (path.find("Password") != std::string::npos || path.find("Passphrase") != std::string::npos)
    return true;
  const std::string wepKey = "/WEP/Key";
  const size_t at = path.find(wepKey);
  if (at == std::string::npos) return false;
  const std::string rest = path.substr(at + wepKey.size());
  // Exactly one digit may follow. "/WEP/Key2" leaves "2" and is secret; "/WEP/KeyIndex" leaves
  // "Index" and is not.
  return rest.size() == 1 && rest[0] >= '0' && rest[0] <= '3';
}

std::string BcReg::shortValueText(uint8_t reg, uint8_t b0, uint8_t b1) {
  char prefix[24];
  // Always 14 characters, which fits the buffer with its end mark. Device status 0x21 with a zero
  // second byte becomes "(0x)[ 21 00 ] Ready".
  snprintf(prefix, sizeof prefix, "(0x)[ %02X %02X ] ", b0, b1);
  std::string text = prefix;
  switch (reg) {
    case BC_REG_DEVICE_STATUS: return text + kDeviceStatus(b0);
    case BC_REG_DHCP_CLIENT: return text + (b0 != 0 ? "DHCP Active" : "Use Static IP");
    case BC_REG_DRC_LINES: return text + static_cast<char>(b1) + " lines per page";
    case BC_REG_CURR_MIME_TYPE:
    case BC_REG_PLAY_MIME_TYPE: return text + static_cast<char>(b0);
    case BC_REG_STREAM_FILE_TYPE: return text + kStreamFileType(b0);
    case BC_REG_WIFI_CONTROL: return text + (b0 != 0 ? "off" : "on");
    // Just the lowest bit decides: 0x03 reads as attached and 0x02 as removed.
    case BC_REG_DEV_ATTACH_STATUS: return text + ((b0 & 1) ? "USB Attached" : "USB Removed");
    case BC_REG_AIRPLAY_STREAM_STATUS: return text + kAirPlayStatus(b0);
    case BC_REG_ACP_SESSION: return text + kAcpSession(b0);
    // Registers without a decoding still show their two bytes.
    default: return text;
  }
}

std::string BcReg::valueText(uint8_t reg, const uint8_t* data, int length) {
  ValueBytes value(data, length);
  // Must precede isShort, which is fatal for a register that is not in the table.
  if (!isValid(reg)) return kUndefined;
  if (isShort(reg)) {
    if (reg == BC_REG_DRC_CMD) {
      uint8_t key = value.at(0);
      return BcDRC::keyDescription(&key, 1);
    }
    return shortValueText(reg, value.at(0), value.at(1));
  }
  return longValueText(reg, value);
}
