// The numbers that several of strovel's parts must agree on: its own proxy
// events, the module's item, control and error codes it uses, the keypad
// screen's fields and attribute bits, and a few shared limits. Each is
// defined here once; the header depends on nothing else of strovel.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "QuilAddress.h"

// ---- Proxy events ----

// The tree holds changes not yet written to the NV file, and the deferred
// write of them is due.
constexpr int kNVTreeDirtyFlag = 0x10012;
constexpr int kNVTreeDelayedWrite = 0x10013;

// ---- Bus ----

// The controller's keypad number and its address, which strovel's events to
// the controller go to.
constexpr uint8_t kControllerKeypad = 127;
constexpr QuilAddress kControllerAddress = {0, 0, kControllerKeypad};

// ---- Module tasks and events ----

// Items of the GetWiFiCfg and SetWiFiCfg tasks and of the WiFi event.
enum WiFiItem : int {
  kWiFiConnection = 1,
  kWiFiNetworkMode = 2,
  kWiFiProfile = 3,
  kWiFiActiveProfile = 4,
  kWiFiNetworkStatus = 5,
  kWiFiSsid = 6,
  kWiFiSecurity = 7,
  kWiFiCipher = 8,
  kWiFiPassPhrase = 9,
  kWiFiSiteSurvey = 10,
  kWiFiJbconnectSsid = 11,
};
// SetWiFiCfg's item 1 starts or stops the access point.
constexpr int kSetAccessPoint = 1;

// StreamerControl codes.
constexpr int kControlStop = 2;
constexpr int kControlMuteOff = 6;

// InfoScreenDone d1: the owner goes back a level, or to now playing.
constexpr int kInfoDoneBack = 1;
constexpr int kInfoDoneNowPlaying = 3;

// Provider mode of content from the module's Spotify service.
constexpr int kSpotifyContentMode = 14;

// The module's source error for a server it lost or cannot reach.
constexpr int kSourceErrorServerLost = 106;

// Pandora's error code of its maintenance.
constexpr int kMaintenanceCode = 1000;

// The module's message view explaining the playing track.
constexpr int kExplanationScreen = 233;

// Lines of one page of a module list.
constexpr int kModulePageLines = 40;

// The top-menu row id of the station list: a menu it opens is left by its own
// route, and unwinding the menus stops there.
constexpr unsigned kStationListRowId = 3;

// The mark before the play id in a stored breadcrumb.
constexpr const char* kPlayIdMark = "pid=";
constexpr size_t kPlayIdMarkLength = 4;

// ---- Keypad screen ----

// Fields of the screen title and the help text.
constexpr int kTitleField = 15;
constexpr int kHelpField = 16;

// Attribute bits of texts, notices and screen bounds.
constexpr int kAttrTextStart = 23;
constexpr int kAttrTextEnd = 24;
constexpr int kAttrNotice = 25;
constexpr int kAttrScreenEnd = 27;
constexpr int kAttrScreenStart = 29;

// ---- Limits ----

// A text length that cuts nothing.
constexpr unsigned kUnlimitedLength = INT_MAX;

// Characters of the host name that the device name and the module's
// JBCONNECT SSID take (a 20-byte buffer holds them with the terminating zero).
constexpr size_t kHostNameLimit = 19;
