/*
 * Turns event ids into printable names for the traces. eventName first picks out the three
 * framework ids, then splits any other id into a signed upper half, the group, and a lower half,
 * the index. Groups 0, 1 and 2 are answered from two constant tables in which the position of a
 * name is its index. Other groups are looked up in a process-wide map that registerEventGroup
 * fills, and the object found there supplies both parts of the text through its virtual methods. A
 * group has to be registered before its events are traced, because an unknown group yields only a
 * placeholder.
 */
#include "HsmEventGroup.h"

#include <map>

#include "FatalReport.h"

namespace {

// Proxy events, by id minus 0x10000 (or 0x20000).
const char* const kProxyEventNames[] = {
    "** NOT DEFINED **", "ZoneStatusOff", "ZoneStatusOn", "ZoneVolumeChange",
    "ZoneCurrentSourceChange", "SystemStatusOff", "SystemStatusOn", "KeypadStatusOff",
    "PeripheralDisplay", "AddressAssign", "PartyModeOff", "PartyModeOn", "PartyModeMaster",
    "SharedSourceIndication", "PowerMgmtOff", "PageOff", "DoorOff", "PageOn", "NVTreeDirtyFlag",
    "NVTreeDelayedWrite", "RetryTimer", "PowerMgmtSenseDelayTimeout", "NumericEntryChange",
    "SendNextDigit", "FavoriteValueTimeout", "AlarmTimerExpired", "OneSecondTmrExpired",
    "SleepTimerTick", "DoNotDisturbIndication", "DNDMasterOff", "DNDMasterOn", "DNDSlaveOff",
    "DNDSlaveOn", "RequestSendSourceMetaData", "SetAndGoQuery", "SetAndGoCommand", "MacroStep",
    "MacroComplete", "SetAndGoTimeout", "SetAndGoSequence", "SmartWakeAudioSenseTmrExpired",
    "SourceSettlingTimeout", "ABusSelectSource", "SourceListChange", "SetAndGoCanceled",
    "PlayChime", "FavSaveTimerExpired", "HomeTheaterTriggerOutTimerExpired", "SendAddressAssign",
    "DoorLatchRelease", "ABusStatusLine", "SubzoneStatus", "ControllerReady", "IsAlive",
    "SemaphoreAvailable", "VideoSenseDelay", "ThrottleTimeout", "DelayTimeout",
    "ImageDownloadComplete", "GetCurrentBankName", "FactoryInit", "ZoneCurrentSourceChangeStatus",
    "AlarmStatus", "ClearDisplay", "KeypadZoneOnOff", "FlashWriteDisable", "DelayedSysFavEvt",
    "ChangeContent", "ProductIdTimeout", "Run", "Stop", "DovelW41_Power", "DovelW41_Version",
    "DovelW41_Station", "DovelW41_PTY", "DovelW41_DLS", "DovelW41_StationDelayComplete",
    "DovelW41_StationBrowseComplete", "DovelW41_StationHold", "PreCachePreset", "ShuffleChange",
    "SimSystemWake", "AlarmKeepAlive", "KM7Standby", "StandbyWake", "AlarmCancel", "IpAddrel",
    "ClientIpStatus", "HostIpStatus", "ZoneMap", "IndexedDisplay", "NowPlaying", "SendKeepAlive",
    "StreamerUnreachable", "LanguageChange", "QioLastNotification", "QioRefreshMMSettings",
    "ResetLastError", "PrimaryZoneOff", "ABusSubzoneIndication", "CancelPrimaryZoneAutomation",
    "DNSQueryResult", "UpdaterRequest", "UpdaterRetry", "UpdaterLoaded", "UpdaterCancel",
    "UpdaterRestart", "DeviceReady", "DynamicScreen", "AlarmClockDisplay", "RefreshSourceSettings",
    "KeypadFound", "ControllerEntryFound", "ControllerVersionRead", "UpdaterExecute",
    "UiKeepAliveModulator", "NextSourceDisplay", "NextSourceSettlingTimeout", "AttachToSource",
    "AccessPoint", "GeneralTimerTimeout", "AddressAssignRetry", "VolumeSync", "RecoveryTimeout",
    "Lock", "NetworkInit", "DevInfo", "VolumeOverride",
};

// Bus events (key codes and bus notifications), by id.
const char* const kBusEventNames[] = {
    "KeyCode_UNASSIGNED", "KeyCode_INPUT_SURR_MODE_1", "KeyCode_INPUT_SURR_MODE_2",
    "KeyCode_INPUT_SURR_MODE_3", "KeyCode_INPUT_SURR_MODE_4", "KeyCode_INPUT_SURR_MODE_5",
    "KeyCode_INPUT_SURR_MODE_6", "KeyCode_INPUT_SURR_MODE_7", "KeyCode_INPUT_SURR_MODE_8",
    "KeyCode_INPUT_SURR_MODE_9", "KeyCode_INPUT_SURR_MODE_10", "KeyCode_VOLUME_UP",
    "KeyCode_VOLUME_DOWN", "KeyCode_MUTE", "KeyCode_CHAN_UP", "KeyCode_CHAN_DOWN", "KeyCode_POWER",
    "KeyCode_ENTER", "KeyCode_PREV_CHAN", "KeyCode_TV_VIDEO", "KeyCode_TV_VCR", "KeyCode_A_B",
    "KeyCode_TV_DVD", "KeyCode_TV_LD", "KeyCode_INPUT", "KeyCode_TV_DSS", "KeyCode_PLAY",
    "KeyCode_STOP", "KeyCode_SEARCH_FORWARD", "KeyCode_SEARCH_REVERSE", "KeyCode_PAUSE",
    "KeyCode_RECORD", "KeyCode_MENU", "KeyCode_MENU_UP", "KeyCode_MENU_DOWN", "KeyCode_MENU_LEFT",
    "KeyCode_MENU_RIGHT", "KeyCode_SELECT", "KeyCode_EXIT", "KeyCode_DISPLAY", "KeyCode_GUIDE",
    "KeyCode_PAGE_UP", "KeyCode_PAGE_DOWN", "KeyCode_DISK", "KeyCode_PLUS_10", "KeyCode_OPEN_CLOSE",
    "KeyCode_RANDOM", "KeyCode_TRACK_FORWARD", "KeyCode_TRACK_REVERSE", "KeyCode_SURROUND_ON_OFF",
    "KeyCode_SURROUND_MODE", "KeyCode_SURROUND_UP", "KeyCode_SURROUND_DOWN", "KeyCode_PIP",
    "KeyCode_PIP_MOVE", "KeyCode_PIP_SWAP", "KeyCode_PROGRAM", "KeyCode_SLEEP", "KeyCode_ON",
    "KeyCode_OFF", "KeyCode_11", "KeyCode_12", "KeyCode_13", "KeyCode_14", "KeyCode_15",
    "KeyCode_16", "KeyCode_BRIGHT", "KeyCode_DIM", "KeyCode_CLOSE", "KeyCode_OPEN",
    "KeyCode_STOP_2", "KeyCode_AM_FM", "KeyCode_CUE", "KeyCode_DISK_UP", "KeyCode_DISK_DOWN",
    "KeyCode_INFO", "KeyCode_EXTERNAL_SOURCE", "KeyCode_LIVE_INTRO", "KeyCode_SETUP_MENU",
    "KeyCode_BACK", "KeyCode_FAVORITE_CHANNEL", "KeyCode_DISPLAY_FORMAT", "KeyCode_SAP",
    "KeyCode_SLOW", "KeyCode_PIP_ON", "KeyCode_PIP_OFF", "KeyCode_PIP_FREEZE", "KeyCode_PIP_INPUT",
    "KeyCode_PIP_CHANNEL_UP", "KeyCode_PIP_CHANNEL_DOWN", "KeyCode_DISCREET_INPUT_1",
    "KeyCode_DISCREET_INPUT_2", "KeyCode_DISCREET_INPUT_3", "KeyCode_DISCREET_INPUT_4",
    "KeyCode_DISCREET_INPUT_5", "KeyCode_DISCREET_INPUT_6", "KeyCode_DISCREET_INPUT_7",
    "KeyCode_DISCREET_INPUT_8", "KeyCode_DISCREET_INPUT_9", "KeyCode_DISCREET_INPUT_10",
    "SETUP_RELEASE", "VOL_UP_RELEASE", "VOL_DN_RELEASE", "PREV_RELEASE", "NEXT_RELEASE",
    "PLUS_RELEASE", "MINUS_RELEASE", "SOURCE_RELEASE", "POWER_RELEASE", "STOP_RELEASE",
    "PAUSE_RELEASE", "F1_RELEASE", "F2_RELEASE", "EXTRA1_RELEASE", "EXTRA2_RELEASE", "PLAY_RELEASE",
    "BANK_RELEASE", "M1_RELEASE", "M2_RELEASE", "M3_RELEASE", "M4_RELEASE", "M5_RELEASE",
    "M6_RELEASE", "TUNERSELECT_RELEASE", "RDS_RELEASE", "STEREOMONO_RELEASE", "SETUP_PRESS",
    "VOL_UP_PRESS", "VOL_DN_PRESS", "PREV_PRESS", "NEXT_PRESS", "PLUS_PRESS", "MINUS_PRESS",
    "SOURCE_PRESS", "POWER_PRESS", "STOP_PRESS", "PAUSE_PRESS", "F1_PRESS", "F2_PRESS",
    "EXTRA1_PRESS", "EXTRA2_PRESS", "PLAY_PRESS", "BANK_PRESS", "M1_PRESS", "M2_PRESS", "M3_PRESS",
    "M4_PRESS", "M5_PRESS", "M6_PRESS", "TUNERSELECT_PRESS", "SETUP_HOLD", "VOL_UP_HOLD",
    "VOL_DOWN_HOLD", "PREV_HOLD", "NEXT_HOLD", "PLUS_HOLD", "MINUS_HOLD", "SOURCE_HOLD",
    "POWER_HOLD", "STOP_HOLD", "PAUSE_HOLD", "F1_HOLD", "F2_HOLD", "EXTRA1_HOLD", "EXTRA2_HOLD",
    "PLAY_HOLD", "BANK_HOLD", "M1_HOLD", "M2_HOLD", "M3_HOLD", "M4_HOLD", "M5_HOLD", "M6_HOLD",
    "TUNERSELECT_HOLD", "RDS_HOLD", "STEREOMONO_HOLD", "CONSTRUCT_OBJECT", "DESTRUCT_OBJECT",
    "EXECUTE_OBJECT", "INCOMING_I2C", "PARSE_TERMINAL_STRING", "SEND_TERMINAL_STRING",
    "DISPLAY_TRACE_LOG", "STEP_STATE_MACHINE", "HOLD_BLOCK", "AUDIO_SIGNAL_SENSED",
    "VIDEO_SIGNAL_SENSED", "PAGE_SIGNAL_SENSED", "THEATER_SIGNAL_SENSED", "SET_MENU_PATH",
    "AQUIRE_NEW_DATA", "REMOTE_CONTROL_KEY_RELEASE", "REMOTE_CONTROL_KEY_HOLD", "SELECT_SOURCE",
    "HOME_THEATER_TRIGGER_STATE_CHANGE", "PAGING_TRIGGER_STATE_CHANGE",
    "SEND_CONTROLER_PORT_ADDRESSES", "SET_STATUS_STATE_TO_ALL_KEYPADS",
    "SET_STATUS_STATE_TO_ALL_A_BUS_KEYPADS", "SET_MAIN_TRIGGER_OUT", "UPDATE_SOURCE_SELECTION",
    "SOURCE_IS_SHARED", "SOURCE_IS_NOT_SHARED", "UPDATE_SYSTEM_ON", "STOP_IR_OUTPUT",
    "UPDATE_ALL_ZONES_POWER_STATE", "UPDATE_ALL_ZONES_PARTY_MODE", "UPDATE_PARTY_MODE_VOLUME",
    "UPDATE_PARTY_MODE_SOURCE", "CLEAR_PARTY_MODE_MASTER", "ABUSIR_SELECT_SOURCE",
    "RETURN_TO_INITAL_MENU", "CONTROLLER_RESTART", "SOURCE_LOCK_CHANGED", "REGISTER_PERIPHERAL",
    "REGISTER_CONTROLLER", "STAND_BY", "RESUME", "UPDATE_CONTROLLER_COUNT", "LEARN_NEW_IR",
    "ZONE_ON_OFF", "ALL_ZONES_ON_OFF", "SET_ZONE_VOLUME", "SEND_CUSTOM_NAMES", "AWAIT_CONFIG_DATA",
    "ENABLE_IR_TRANSMISSION", "LO_DX_BUTTON_RELEASE", "MEM_DIRECT_ENTRY_BUTTON_RELEASE",
    "BANK_DIRECT_ENTRY_BUTTON_RELEASE", "TUNE_DIRECT_ENTRY_BUTTON_RELEASE", "INIT_DISPLAY",
    "SMARTMODULE_PRESENT", "SELECT_SCREEN_1", "SELECT_SCREEN_2", "SELECT_SCREEN_3",
    "SELECT_SCREEN_4", "SELECT_SCREEN_5", "SELECT_SCREEN_6", "SELECT_SCREEN_7", "SELECT_SCREEN_8",
    "SELECT_SCREEN_9", "SELECT_SCREEN_10", "SELECT_SCREEN_11", "SELECT_SCREEN_12",
    "SELECT_SCREEN_13", "SELECT_SCREEN_14", "SELECT_SCREEN_15", "SELECT_SCREEN_16",
    "SELECT_SCREEN_17", "SELECT_SCREEN_18", "SELECT_SCREEN_19", "SELECT_SCREEN_20",
    "SELECT_SCREEN_21", "SELECT_SCREEN_22", "SELECT_SCREEN_23", "SELECT_SCREEN_24",
    "SELECT_SCREEN_25", "SELECT_SCREEN_26", "SELECT_SCREEN_27", "SELECT_SCREEN_28",
    "SELECT_SCREEN_29", "SELECT_SCREEN_30", "SELECT_SCREEN_31", "SELECT_SCREEN_32",
    "SELECT_SCREEN_33", "SELECT_SCREEN_34", "SELECT_SCREEN_35", "SELECT_SCREEN_36",
    "SELECT_SCREEN_37", "SELECT_SCREEN_38", "SELECT_SCREEN_39", "SELECT_SCREEN_40",
    "SELECT_SCREEN_41", "SELECT_SCREEN_42", "SELECT_SCREEN_43", "SELECT_SCREEN_44",
    "SELECT_SCREEN_45", "SELECT_SCREEN_46", "SELECT_SCREEN_47", "SELECT_SCREEN_48",
    "SELECT_SCREEN_49", "SELECT_SCREEN_50", "SELECT_SCREEN_51", "SELECT_SCREEN_52",
    "SELECT_SCREEN_53", "SELECT_SCREEN_54", "SELECT_SCREEN_55", "SELECT_SCREEN_56",
    "SELECT_SCREEN_57", "SELECT_SCREEN_58", "SELECT_SCREEN_59", "SELECT_SCREEN_59A",
    "SELECT_SCREEN_60", "KEYSTROKE", "DND_BUTTON_RELEASE", "NEXT_PREV_BUTTON_HOLD",
    "DS1_BUTTON_PRESS", "DS2_BUTTON_PRESS", "DS1_BUTTON_RELEASE", "DS2_BUTTON_RELEASE",
    "TALK_BUTTON_PRESS", "TALK_BUTTON_RELEASE", "ROOM_LISTEN_SUSPEND", "ROOM_LISTEN_RESUME",
    "CALL_BUTTON_PRESS", "CALL_BUTTON_RELEASE", "HUB_ZONE_SELECT", "HUB_ZONE_SELECT_CLEAR",
    "HUB_DOOR_STRIKE_ACTIVATE", "SET_DEBUG_MODE", "PROGRAMMING_CENTER_SETUP_RELEASE",
    "PROGRAMMING_CENTER_SETUP_HOLD", "STATEMACHINE_STEP", "NEXT_PREV_BUTTON_RELEASE",
    "REGISTER_KEYPAD", "NEXT_PREV_BUTTON_PRESS", "OBJECT_SPECIFIC_EVENT", "Event_SLEEP_TIMER_SET",
    "Event_SYSTEM_FAVORITE_SAVE", "Event_SYSTEM_FAVORITE_RESTORE", "Event_VOLUME_CHANGE",
    "Event_SOURCE_CHANGE", "UI_ADJUST", "UI_BUTTON", "GUI_CONTROL", "HOME_BUTTON_RELEASE",
    "HOME_BUTTON_HOLD", "HOME_BUTTON_PRESS", "MENU_BUTTON_RELEASE", "MENU_BUTTON_HOLD",
    "MENU_BUTTON_PRESS", "SELECT_BUTTON_RELEASE", "SELECT_BUTTON_HOLD", "SELECT_BUTTON_PRESS",
    "TOUCH_RING_ADJUST", "SOURCE_NUMBER_CHANGED", "HOST_CONNECT", "SOURCE_NAME_DOWNLOAD_ACK",
    "LEGACY_ABUS_KEYPAD", "ADDR_ASSIGN_COMPLETED", "DOOR_SIGNAL_SENSED", "DEVICE_RESTART",
    "NEED_FIRMWARE", "BOOT_LOAD", "BOOL_LOAD_CRC", "ERROR", "BENCH_TEST", "ANTENNA_STATUS_CHANGE",
    "SIGNAL_STRENGTH_CHANGE", "SIGNAL_STRENGTH_ASYNC_UPDATE_ENABLE", "END_OF_SAG_RESULTS",
    "NUM_CTRL_ZONES", "TUNER_STATE", "CHANGE_BAUD", "EXECUTE_MACRO", "ADDRESS_CONFIGURED",
    "ALTERNATE_SOURCE_SELECT", "ALARM_CLOCK_STATE_CHANGE", "TIME", "SELF_TEST", "BATTERY_LEVEL",
    "QIFS_UPDATE_REQUEST", "DELETE_DISPLAY_WIDGET", "ADD_DISPLAY_WIDGET", "VIDEO_BUTTON_RELEASE",
    "VIDEO_BUTTON_HOLD", "VIDEO_BUTTON_PRESS", "DVD_BUTTON_RELEASE", "DVD_BUTTON_HOLD",
    "DVD_BUTTON_PRESS", "TV_BUTTON_RELEASE", "TV_BUTTON_HOLD", "TV_BUTTON_PRESS",
    "REMOTE_CONTROL_KEY_PRESS", "RF_RADIO_READY_STATUS", "RF_RADIO_LINK_STATUS",
    "RF_RADIO_NETWORK_STATUS", "DEVICE_RESTART_REPLY", "RFR_STATE_CHANGE", "AUTHORIZE_UPDATE",
    "TIMER_EXPIRED", "ROUTE_ADD", "ROUTE_DELETE", "INIT_REDISPLAY", "POWERMGT_ENABLE",
    "DLR4_KEEPALIVE", "386(not used)", "387(not used)", "388(not used)", "389(not used)",
    "390(not used)", "391(not used)", "392(not used)", "393(not used)", "394(not used)",
    "395(not used)", "396(not used)", "397(not used)", "398(not used)", "399(not used)",
    "400(not used)", "401(not used)", "402(not used)", "403(not used)", "404(not used)",
    "405(not used)", "406(not used)", "407(not used)", "408(not used)", "409(not used)",
    "410(not used)", "411(not used)", "412(not used)", "413(not used)", "414(not used)",
    "415(not used)", "416(not used)", "417(not used)", "418(not used)", "419(not used)",
    "420(not used)", "421(not used)", "422(not used)", "423(not used)", "424(not used)",
    "425(not used)", "426(not used)", "427(not used)", "428(not used)", "429(not used)",
    "430(not used)", "431(not used)", "432(not used)", "433(not used)", "434(not used)",
    "435(not used)", "436(not used)", "437(not used)", "438(not used)", "SYSTEM_BUTTON_RELEASE",
    "SYSTEM_BUTTON_HOLD", "SYSTEM_BUTTON_PRESS", "POST_DEBUG_INFO", "BACKLIGHT_BUTTON_RELEASE",
    "BACKLIGHT_BUTTON_HOLD", "BACKLIGHT_BUTTON_PRESS", "ZONE_CHANGE", "GET_MAC", "SET_MAC_OUI",
    "SET_MAC_ID", "RDS_UPDATE", "CCTV", "PERIPHERAL_ADDRESS", "CHOOSE_ITEM", "RDS_RESET", "NOTIFY",
    "FACTORY_INIT_COMPLETE", "EXECUTE_TEST_MACRO", "ZEF_KM7_CAPABILITIES",
    "HX9_CONFIG_WRITE_ENABLE", "HX9_SET_INPUT_MAP", "HX9_SET_OUTPUT_MAP", "POWER_STANDBY_MODE",
    "SYSTEM_SLEEP", "SYSTEM_WAKE", "SYSTEM_KEEPALIVE", "SESSION_CLEARED", "TEST_HARD_BUTTON",
    "TEST_TOUCH_BUTTON", "IDENTIFY_TOUCH_BUTTON", "MENU_START", "MENU_SELECT", "HARD_BUTTON_DOWN",
    "HARD_BUTTON_UP", "START_SLEEP_TIMER", "ZONE_FAV1_SAVE", "ZONE_FAV1_RESTORE", "ZONE_FAV2_SAVE",
    "ZONE_FAV2_RESTORE", "TUNER_MODE", "ECHO", "ECHO_REPLY", "MM_MAX_ITEMS", "MM_NUM_AVAILABLE",
    "MM_START_ITEM", "LANGUAGE_CHANGE", "REPEAT", "MM_FORMAT", "MM_VERBOSITY", "MM_INDEXMODE",
    "CAPABILITY_REQUEST", "MM_START_CHAR", "ABUS_ALL_ON_OFF", "UPDATER_START", "UPDATER_CANCEL",
    "MM_RATE", "CONTEXT_MENU", "MM_USEFORMS", "REQUEST_NOW_PLAYING", "UI_KEEPALIVE",
    "MM_USE_BLOCK_INFO", "FACTORY_RESET", "ATTACHED_TO_SOURCE", "ACCESS_POINT", "VOLUME_SYNC",
};

// The number of names is also the first index without one. It is an int so that eventName can
// compare it with its int index without mixing signed and unsigned, as the size_t from sizeof
// would.
constexpr int kProxyEventCount = sizeof(kProxyEventNames) / sizeof(kProxyEventNames[0]);
// Taken from the array itself, so the bound used in eventName follows the table when names are
// added.
constexpr int kBusEventCount = sizeof(kBusEventNames) / sizeof(kBusEventNames[0]);
// One lost or extra entry would shift every name after it. A missing comma is enough: C++ joins
// neighbouring string literals, so "Lock" and "NetworkInit" would become one entry, the count
// would drop to 127 and the build would stop here. Two swapped names keep the count and pass
// unnoticed.
static_assert(kProxyEventCount == 128, "one proxy name per index 0 to 127");
// Unused ids keep their place with fillers such as "386(not used)", because removing them would
// move the names behind them: SYSTEM_BUTTON_RELEASE has to stay at 439. A new name goes at the
// end, after VOLUME_SYNC at 504, and raises this number.
static_assert(kBusEventCount == 505, "one bus name per id 0 to 504");

// The map lives inside a function so that it is built on the first call. A group can then be
// registered from the constructor of a static object in another source file, although C++ leaves
// the order of such constructors across files open.
std::map<int, HsmEventGroup*>& registry() {
  static std::map<int, HsmEventGroup*> groups;
  return groups;
}

}  // namespace

// Used when a group class does not override it. An override must not return null, since eventName
// builds a std::string from the result; the text need only live until that copy is made.
const char* HsmEventGroup::name() const { return "Group"; }

std::string HsmEventGroup::eventName(uint16_t) const { return "???"; }

// The key is the signed number that eventName gets from the upper 16 bits: a group registered as 3
// serves ids 0x30000 to 0x3FFFF, and ids with the top bit set need a negative key. Only keys from
// -32768 to 32767 can ever match. Registering 0, 1 or 2 changes no name, because eventName answers
// those from its tables before it looks in the map.
void registerEventGroup(int group, HsmEventGroup* eventGroup) {
  // Checked on entry because eventName later calls through the stored pointer without testing it.
  ASSERT_VALID_PTR(eventGroup);
  // emplace leaves an existing entry untouched, where an assignment through operator[] would
  // replace it. The result is dropped, so the caller is not told when the number was already
  // taken.
  registry().emplace(group, eventGroup);
}

// Each path returns a non-null string, so a trace can print the result directly. Id 11 is group 0,
// index 11, and gives "KeyCode_VOLUME_UP"; id 0x10003 is group 1, index 3, and gives
// "ZoneVolumeChange". The placeholders differ by the step that found no name, which tells a reader
// of the trace whether the index or the whole group was unknown.
const char* eventName(int event) {
  // These ids match START, ENTER and EXIT in Msg and must be caught before the split: -1 would
  // otherwise become group -1, index 0xFFFF, and go to the registry. An unlisted negative id does
  // take that way, so -4 is group -1, index 0xFFFC.
  switch (event) {
    case -1: return "start";
    case -2: return "enter";
    case -3: return "exit";
    default: break;
  }
  // The shift keeps the sign on the usual compilers, and by rule since C++20, so the group runs
  // from -32768 to 32767 and agrees with the signed keys of the registry.
  const int group = event >> 16;
  // Masking gives 0 to 65535 even for a negative id, so the table lookups below need only an upper
  // bound.
  const int index = event & 0xFFFF;
  // Both proxy groups share one table, so the text does not tell them apart: 0x10003 and 0x20003
  // print the same name. Index 127 is the last with a name, and 0x10080, index 128, already gives
  // the placeholder.
  if (group == 1 || group == 2) return index < kProxyEventCount ? kProxyEventNames[index] : "ProxyEvent ???";
  // In group 0 the index equals the id itself. Ids 505 to 65535 lie past the table and get the
  // placeholder.
  if (group == 0) return index < kBusEventCount ? kBusEventNames[index] : "QuilEvent ???";

  // find is used because operator[] would insert a null pointer for an unknown group, and the
  // calls below would then go through it.
  auto found = registry().find(group);
  if (found == registry().end()) return "??? ???";
  // Traces print the name right away, so one buffer for the composed text will do.
  static std::string composed;
  // The cast loses nothing, as index already fits 16 bits. The buffer is static because the
  // returned pointer has to outlive this call.
  composed = std::string(found->second->name()) + " " + found->second->eventName(static_cast<uint16_t>(index));
  // Two registered events named in one output expression would both refer to this buffer. A caller
  // that needs two such names at once copies the first into a std::string.
  return composed.c_str();
}
