// The streaming module's register catalogue: for each register number its
// name (as the packet logs print it), whether it is short (two data bytes) or
// long (length-counted data), and which way its value travels; plus the code
// tables of register values and the texts that decode a value for the logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct BcRegInfo {
  std::string name;
  uint8_t size;    // BcReg::kShort or BcReg::kLong
  uint8_t access;  // bits BcReg::kToModule and BcReg::kFromModule
};

// Register numbers the code names.
enum BcRegister : uint8_t {
  BC_REG_READ_ALL = 0,
  BC_REG_DEVICE_STATUS = 17,
  BC_REG_IMAGE_VERSION = 37,
  BC_REG_BSL_VERSION = 38,
  BC_REG_CNE_VERSION = 39,
  BC_REG_HCR_CTL = 40,
  BC_REG_HCR_STATUS = 41,
  BC_REG_LANGUAGE = 47,
  BC_REG_NETWORK_STATUS = 50,
  BC_REG_MAC_ADDRESS = 51,
  BC_REG_ACTIVE_IP_PROFILE = 53,
  BC_REG_SELECTED_PROFILE = 54,
  BC_REG_DHCP_CLIENT = 55,
  BC_REG_IP_ADDRESS = 56,
  BC_REG_NETWORK_MASK = 57,
  BC_REG_DEFAULT_GATEWAY = 58,
  BC_REG_DNS_SERVER_1 = 62,
  BC_REG_DNS_SERVER_2 = 63,
  BC_REG_HOST_CMD = 64,
  BC_REG_CNE = 69,
  BC_REG_DRC_UPDATE = 70,
  BC_REG_DRC = 71,
  BC_REG_DRC_CMD = 72,
  BC_REG_DRC_LINES = 73,
  BC_REG_CURR_STREAM_TITLE = 75,
  BC_REG_CURR_STREAM_URL = 76,
  BC_REG_CURR_MIME_TYPE = 77,
  BC_REG_PLAY_STREAM_TITLE = 78,
  BC_REG_PLAY_STREAM_URL = 79,
  BC_REG_PLAY_MIME_TYPE = 80,
  BC_REG_STREAM_FILE_TYPE = 81,
  BC_REG_DEVICE_NAME = 88,
  BC_REG_ACTIVE_WIFI_PROFILE = 90,
  BC_REG_SELECTED_WIFI_PROFILE = 91,
  BC_REG_WIFI_SECURITY = 92,
  BC_REG_WIFI_IBSS = 93,
  BC_REG_WIFI_SSID = 94,
  BC_REG_WEP_KEY_INDEX = 96,
  BC_REG_WEP_KEY_0 = 97,
  BC_REG_WEP_KEY_3 = 100,
  BC_REG_WPA_CIPHER = 101,
  BC_REG_WPA_PASS_PHRASE = 102,
  BC_REG_WIFI_SITE_SURVEY = 104,
  BC_REG_WIFI_SITE_SURVEY_RESULTS = 105,
  BC_REG_WIFI_CNXN_STATUS = 106,
  BC_REG_WIFI_CONTROL = 107,
  BC_REG_DEV_ATTACH_STATUS = 122,
  BC_REG_SERVICE_CMD = 208,
  BC_REG_FILE_TRANSFER = 209,
  BC_REG_UPNP_GET_SORT_CAPS = 215,
  BC_REG_PATH_RECOVERY_BROWSE = 220,
  BC_REG_PATH_RECOVERY_BROWSE_STATUS = 221,
  BC_REG_PATH_RECOVERY_PLAY = 222,
  BC_REG_PATH_RECOVERY_PLAY_STATUS = 223,
  BC_REG_AIRTUNES_SERVICE = 226,
  BC_REG_AIRPLAY_STREAM_STATUS = 227,
  BC_REG_ACP_SESSION = 229,
  BC_REG_ACP_ACCESS = 230,
  BC_REG_INACTIVITY_TIMEOUT = 232,
  BC_REG_WHA_ZONE_CONTROL_SETTINGS = 236,
  BC_REG_WHA_ZONE_CONTROL_STATUS = 237,
  BC_REG_SPOTIFY = 249,
  BC_REG_SPOTIFY_PLAYBACK_STATUS = 250,
};

// Services of register 208 "ServiceCmd" with account status codes.
enum BcService : int {
  BC_SERVICE_PANDORA = 2,
  BC_SERVICE_SIRIUSXM = 5,
};

class BcReg {
 public:
  static constexpr uint8_t kShort = 1;
  static constexpr uint8_t kLong = 2;
  static constexpr uint8_t kToModule = 1;    // the host writes it
  static constexpr uint8_t kFromModule = 2;  // the module sends it
  static constexpr uint8_t kBothWays = kToModule | kFromModule;

  // Fills the table (and the DRC code tables) once; a second call is fatal
  // (unless BcReg_Reset came between).
  static void init();
  // Calls of init since the start or the last BcReg_Reset.
  static int initCount();

  static bool isValid(uint8_t reg);
  // These three are fatal for a register not in the table.
  static uint8_t access(uint8_t reg);
  static uint8_t size(uint8_t reg);
  static const BcRegInfo& info(uint8_t reg);
  static bool isShort(uint8_t reg);
  static bool isLong(uint8_t reg);

  static bool isValidLanguage(int code);
  // Fatal for an invalid code.
  static std::string languageCode(int code);
  // "Undefined" for an invalid code.
  static std::string languageName(int code);

  static bool isValidServiceCmdSiriusStatus(uint8_t code);
  static bool isValidServiceCmdPandoraStatus(uint8_t code);
  static std::string siriusStatusText(uint8_t code);
  static std::string pandoraStatusText(uint8_t code);
  static std::string serviceStatusText(int service, uint8_t code);

  // A CnE path or persistent-parameter key whose value is a secret.
  static bool isSecretCnePath(const std::string& path);

  // "(0x)[ B0 B1 ] " and the register's decoding of the two bytes.
  static std::string shortValueText(uint8_t reg, uint8_t b0, uint8_t b1);
  // The decoded value printed after the register name in packet logs; reads
  // no byte at or past length (missing bytes count as 0). Keys, pass phrases
  // and passwords print as secretText.
  static std::string valueText(uint8_t reg, const uint8_t* data, int length);
  // What a log shows of a secret of that many bytes: "****" and the length.
  static std::string secretText(size_t length);
  // Registers whose whole value is a secret (WEP keys, WPA pass phrase).
  static bool isSecretRegister(uint8_t reg);
  // Registers whose value a log shows only knowing the packet's context:
  // the secret registers, and the CnE and service-command registers, whose
  // entries may be passwords. A log that cannot tell hides their values.
  static bool mayCarrySecret(uint8_t reg);

 private:
  static std::map<uint8_t, BcRegInfo>& table();
  static int initCount_;

  friend void BcReg_Reset();
};

// Both tables empty and init not yet called, as at start-up, so the next
// init fills them again. For a process that runs the program's parts more
// than once (a test binary).
void BcReg_Reset();
