// Code tables of the DRC channel (display remote control) to the streaming
// module: the key codes written to register 72, the content-browser service
// ids, repeat and shuffle modes, message-view screen ids and the Pandora
// service's error texts.
//
// Every code that the name operations take may come from the module, so an
// unknown one gives the unknown text instead of stopping the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Key codes of register 72 "DRC Cmd".
enum BcDrcKey : uint8_t {
  BC_KEY_ESC = 0x1e,
  BC_KEY_REFRESH_VIEW = 0x1f,
  BC_KEY_SCROLL_UP_N = 0x21,
  BC_KEY_SCROLL_DOWN_N = 0x22,
  BC_KEY_LEFT_ARROW = 0x25,
  BC_KEY_SCROLL_UP = 0x26,
  BC_KEY_RIGHT_ARROW = 0x27,
  BC_KEY_SCROLL_DOWN = 0x28,
  BC_KEY_ENTER = 0x29,
  BC_KEY_CANCEL = 0x2a,
  BC_KEY_LIKE = 0x2d,
  BC_KEY_DISLIKE = 0x2e,
  BC_KEY_SEARCH_TEXT = 0x7a,  // inside the search sequence, before the text
  BC_KEY_JUMP = 0x99,
  BC_KEY_GOTO = 0x9a,
  BC_KEY_SEARCH = 0x9b,
  BC_KEY_AP_MODE_START = 0x9d,
  BC_KEY_RESET_NETWORK = 0x9e,
  BC_KEY_AP_MODE_STOP = 0x9f,
  BC_KEY_HOME = 0xac,
  BC_KEY_NEXT = 0xb0,
  BC_KEY_PREVIOUS = 0xb1,
  BC_KEY_STOP = 0xb2,
  BC_KEY_PLAY_PAUSE = 0xb3,
  BC_KEY_INFORMATION = 0xba,
  BC_KEY_REPEAT_TOGGLE = 0xc0,
  BC_KEY_REPEAT_DISCRETE = 0xc6,
  BC_KEY_SHUFFLE_DISCRETE = 0xc7,
  BC_KEY_MUTE_DISCRETE = 0xc8,
  BC_KEY_SHUFFLE_TOGGLE = 0xdc,
  BC_KEY_AIRPLAY_PREVENT = 0xde,
  BC_KEY_AIRPLAY_ALLOW = 0xdf,
  BC_KEY_AIRPLAY_BUSY = 0xe1,
  BC_KEY_AIRPLAY_AVAILABLE = 0xe2,
  BC_KEY_MUTE_TOGGLE = 0xf1,
};

// The module's content-browser ids.
enum BcCbid : int {
  BC_CBID_NONE = 0,
  BC_CBID_USB = 1,
  BC_CBID_VTUNER = 3,
  BC_CBID_DLNA = 4,
  BC_CBID_RHAPSODY = 14,
  BC_CBID_SIRIUSXM = 18,
  BC_CBID_LASTFM = 23,
  BC_CBID_TUNEIN = 24,
  BC_CBID_PANDORA = 26,
  BC_CBID_PARTY_MODE = 29,
  // Set by the module proxy for streams that no content browser serves.
  BC_CBID_SPOTIFY = 254,
  BC_CBID_AIRPLAY = 255,
};

enum BcRepeatMode : int {
  BC_REPEAT_OFF = 0,
  BC_REPEAT_ALL = 1,
  BC_REPEAT_SINGLE = 2,
  BC_REPEAT_TOGGLE = 3,
};

// Shuffle modes: 1 off, 2 on, 3 toggle (0 is no mode).
struct BcShuffleMode {
  enum Mode : int { Off = 1, On = 2, Toggle = 3 };
  static bool isValid(int mode);
};

// Screen ids of the message view that have names.
enum BcScreenId : int {
  BC_SCREEN_NETWORK_ERROR = 77,
  BC_SCREEN_ASSIGNING_ADDRESS = 78,
  BC_SCREEN_SERVER_ERROR = 79,
  BC_SCREEN_CONNECTION_DOWN = 80,
  BC_SCREEN_SERVER_DISCONNECTED = 81,
  BC_SCREEN_TRACK_NOT_FOUND = 82,
  BC_SCREEN_FILE_FORMAT_ERROR = 83,
  BC_SCREEN_HOME_MENU = 89,
  BC_SCREEN_STATION_CREATED = 92,
  BC_SCREEN_BROWSE_VIEW = 102,
  BC_SCREEN_IRADIO_INACCESSIBLE = 124,
  BC_SCREEN_USB_INACCESSIBLE = 125,
  BC_SCREEN_MEDIA_SERVER_INACCESSIBLE = 126,
  BC_SCREEN_UNABLE_TO_BROWSE = 131,
  BC_SCREEN_TUNEIN_SEARCH = 132,
  BC_SCREEN_PANDORA_NOT_IN_COUNTRY = 234,
};

class BcDRC {
 public:
  // The name of an unknown key, service, mode or screen.
  static const char* const kUnknownText;

  // Fills the key-name and error-text tables; the register table's
  // initialisation calls it. Until then both are empty.
  static void initTables();
  // Both tables empty again (the register table's reset calls it).
  static void clearTables();

  static bool isValidKey(int code);
  // "??" for a code that is not in the table.
  static std::string keyName(int code);
  // "0x" + the first byte in two upper-case hex digits + " - " + its name.
  static std::string keyDescription(const uint8_t* data, int count);

  static bool isValidCBID(int id);
  static std::string cbidText(int id);
  static bool isValidRepeatMode(int mode);
  static std::string repeatModeText(int mode);
  static bool isValidScreenId(int id);
  // Empty for a valid id without a name.
  static std::string screenIdText(int id);
  // Empty for a code without a text.
  static std::string pandoraErrorText(int code);

  // Key sequences: each element is one write of register 72. The caller
  // checks its arguments; an invalid mode gives an empty sequence.
  static std::vector<uint8_t> jumpKeys(uint8_t character);
  // The caller pauses after each text byte (they follow BC_KEY_SEARCH_TEXT).
  static std::vector<uint8_t> searchKeys(const std::string& text, uint8_t prefix);
  static std::vector<uint8_t> goToKeys(uint8_t cbid);
  // Counts above 255 are sent as 255.
  static std::vector<uint8_t> scrollUpKeys(unsigned count);
  static std::vector<uint8_t> scrollDownKeys(unsigned count);
  static std::vector<uint8_t> repeatModeKeys(int mode);
  static std::vector<uint8_t> shuffleModeKeys(int mode);
  static std::vector<uint8_t> muteKeys(bool on);
};
