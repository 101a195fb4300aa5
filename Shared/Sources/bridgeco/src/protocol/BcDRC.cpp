/*
 * Translates the codes of the module's remote-control channel into names and builds the byte
 * sequences that operate it. Key names and Pandora errors sit in two maps that stay empty until
 * initTables copies the constant rows in. Service ids and screen ids are searched directly in
 * constant arrays, so those lookups work without set-up. A code that is not found shows in the
 * return value alone. The sequence builders keep no state: they return the bytes in sending order,
 * with ESC closing the jump, search, go-to and counted scroll sequences.
 */
#include "BcDRC.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Built at the first call, so it exists even when start-up code of another file asks for it; a
// plain global might not be constructed yet.
std::map<int, std::string>& keyNames() {
  static std::map<int, std::string> table;
  return table;
}

std::map<int, std::string>& pandoraErrors() {
  static std::map<int, std::string> table;
  return table;
}

struct CodeText {
  int code;
  const char* text;
};

const CodeText kKeyRows[] = {
    {0x1e, "ESC"},
    {0x1f, "Refresh View"},
    {0x21, "Scroll Up N"},
    {0x22, "Scroll Down N"},
    {0x25, "Left Arrow"},
    {0x26, "Scroll UP"},
    {0x27, "Right Arrow"},
    {0x28, "Scroll Down"},
    {0x29, "Enter"},
    {0x2a, "Cancel"},
    {0x2d, "Like"},
    {0x2e, "Dislike"},
    {0x99, "Jump"},
    {0x9a, "GoTo"},
    {0x9b, "Search"},
    {0x9d, "Access Point Mode Start"},
    {0x9e, "Reset Network Settings"},
    {0x9f, "Access Point Mode Stop"},
    {0xac, "Home"},
    {0xb0, "Next"},
    {0xb1, "Previous"},
    {0xb2, "Stop"},
    {0xb3, "Play/Pause"},
    {0xba, "Information"},
    {0xc0, "Repeat (toggle)"},
    {0xc6, "Repeat (discrete)"},
    {0xc7, "Shuffle (discrete)"},
    {0xc8, "Mute (discrete)"},
    {0xdc, "Shuffle (toggle)"},
    {0xde, "AirPlayPrevent"},
    {0xdf, "AirPlayAllow"},
    {0xe1, "AirPlayBusy"},
    {0xe2, "AirPlayAvailable"},
    {0xf1, "Mute (toggle)"},
};

const CodeText kPandoraErrorRows[] = {
    {0, "Internal Server Error."},
    {1, "Pandora is in Maintenance Mode. Please try again later."},
    {12, "Client is restricted because of licensing restricionts."},
    {1000, "Pandora is performing system maintenance. Please try again later."},
    {1003, "User's account has been suspended or disabled."},
    {1005, "Maximum Stations reached."},
};

const CodeText kCbidRows[] = {
    {BC_CBID_NONE, "None"},       {BC_CBID_USB, "USB"},         {BC_CBID_VTUNER, "VTuner"},
    {BC_CBID_DLNA, "DLNA"},       {BC_CBID_SIRIUSXM, "SiriusXM"}, {BC_CBID_LASTFM, "LastFm"},
    {BC_CBID_TUNEIN, "TuneIn"},   {BC_CBID_PANDORA, "Pandora"}, {BC_CBID_PARTY_MODE, "PartyMode"},
};

// Indexed by BcRepeatMode, so the order must follow the enum: 2 gives "single".
const char* const kRepeatModeNames[] = {"off", "all", "single", "toggle"};

// Valid screen ids; the named ones carry their name, the others "".
const CodeText kScreenRows[] = {
    {77, "Network Error"},
    {78, "Assigning Network Address"},
    {79, "Server Error"},
    {80, "Connection Down"},
    {81, "Server Disconnected"},
    {82, "Track Not Found"},
    {83, "File Format Error"},
    {89, "Home Menu"},
    {92, "Station Created"},
    {93, ""},
    {99, ""},
    {102, "Browse View"},
    {122, ""},
    {124, "Internet Radio Inaccessible"},
    {125, "USB Inaccessible"},
    {126, "Media Server Inaccessible"},
    {131, "Unable To Browse"},
    {132, "TuneIn Search"},
    {230, ""},
    {232, ""},
    {233, ""},
    {234, "Pandora Not Available in this country"},
    {250, ""},
    {253, ""},
    {263, ""},
    {302, ""},
    {303, ""},
    {498, ""},
    {499, ""},
};

// Linear search that returns the first row with the code, or null. N is deduced from the array, so
// a new row needs no count changed.
template <size_t N>
const CodeText* findRow(const CodeText (&rows)[N], int code) {
  const CodeText* end = rows + N;
  const CodeText* row =
      std::find_if(rows, end, [code](const CodeText& candidate) { return candidate.code == code; });
  return row == end ? nullptr : row;
}

constexpr unsigned kMaxScrollCount = 255;

// One step is a single key byte. Other counts become count key, count, ESC: 3 up gives 0x21 0x03
// 0x1e, and 300 is cut to 255 because the count must fit one byte. A count of 0 also takes the
// three-byte form.
std::vector<uint8_t> scrollKeys(unsigned count, uint8_t singleKey, uint8_t countKey) {
  if (count == 1) return {singleKey};
  return {countKey, static_cast<uint8_t>(std::min(count, kMaxScrollCount)), BC_KEY_ESC};
}

}  // namespace

const char* const BcDRC::kUnknownText = "??";

// Assigning through the index overwrites, so a repeated call leaves the same contents rather than
// duplicates.
void BcDRC::initTables() {
  for (const CodeText& row : kKeyRows) keyNames()[row.code] = row.text;
  for (const CodeText& row : kPandoraErrorRows) pandoraErrors()[row.code] = row.text;
}

void BcDRC::clearTables() {
  keyNames().clear();
  pandoraErrors().clear();
}

bool BcDRC::isValidKey(int code) { return keyNames().count(code) != 0; }

std::string BcDRC::keyName(int code) {
  auto found = keyNames().find(code);
  return found == keyNames().end() ? kUnknownText : found->second;
}

std::string BcDRC::keyDescription(const uint8_t* data, int /*count*/) {
  char hex[8];
  snprintf(hex, sizeof hex, "0x%02X", data[0]);
  return std::string(hex) + " - " + keyName(data[0]);
}

bool BcDRC::isValidCBID(int id) { return findRow(kCbidRows, id) != nullptr; }

std::string BcDRC::cbidText(int id) {
  const CodeText* row = findRow(kCbidRows, id);
  return row ? row->text : kUnknownText;
}

bool BcDRC::isValidRepeatMode(int mode) { return mode >= BC_REPEAT_OFF && mode <= BC_REPEAT_TOGGLE; }

std::string BcDRC::repeatModeText(int mode) {
  return isValidRepeatMode(mode) ? kRepeatModeNames[mode] : kUnknownText;
}

bool BcShuffleMode::isValid(int mode) { return mode >= Off && mode <= Toggle; }

bool BcDRC::isValidScreenId(int id) { return findRow(kScreenRows, id) != nullptr; }

std::string BcDRC::screenIdText(int id) {
  const CodeText* row = findRow(kScreenRows, id);
  return row ? row->text : kUnknownText;
}

std::string BcDRC::pandoraErrorText(int code) {
  auto found = pandoraErrors().find(code);
  return found == pandoraErrors().end() ? std::string() : found->second;
}

std::vector<uint8_t> BcDRC::jumpKeys(uint8_t character) { return {BC_KEY_JUMP, character, BC_KEY_ESC}; }

// A prefix of 0 means none and is left out. Text "ab" without a prefix gives 0x9b 0x7a 0x61 0x62
// 0x1e; an empty text still sends the marker and the closing ESC.
std::vector<uint8_t> BcDRC::searchKeys(const std::string& text, uint8_t prefix) {
  std::vector<uint8_t> keys{BC_KEY_SEARCH};
  if (prefix != 0) keys.push_back(prefix);
  keys.push_back(BC_KEY_SEARCH_TEXT);
  keys.insert(keys.end(), text.begin(), text.end());
  keys.push_back(BC_KEY_ESC);
  return keys;
}

std::vector<uint8_t> BcDRC::goToKeys(uint8_t cbid) { return {BC_KEY_GOTO, cbid, BC_KEY_ESC}; }

std::vector<uint8_t> BcDRC::scrollUpKeys(unsigned count) {
  return scrollKeys(count, BC_KEY_SCROLL_UP, BC_KEY_SCROLL_UP_N);
}

std::vector<uint8_t> BcDRC::scrollDownKeys(unsigned count) {
  return scrollKeys(count, BC_KEY_SCROLL_DOWN, BC_KEY_SCROLL_DOWN_N);
}

std::vector<uint8_t> BcDRC::repeatModeKeys(int mode) {
  static const uint8_t kModeLetters[] = {'N', 'A', 'R'};
  // Toggle must be handled before the lookup: it is a valid mode, but its value 3 lies past the
  // three letters.
  if (mode == BC_REPEAT_TOGGLE) return {BC_KEY_REPEAT_TOGGLE};
  if (!isValidRepeatMode(mode)) return {};
  return {BC_KEY_REPEAT_DISCRETE, kModeLetters[mode]};
}

// The discrete key takes its argument as an ASCII digit, so On sends 0xc7 0x31. Toggle is a key of
// its own without an argument.
std::vector<uint8_t> BcDRC::shuffleModeKeys(int mode) {
  switch (mode) {
    case BcShuffleMode::Off: return {BC_KEY_SHUFFLE_DISCRETE, '0'};
    case BcShuffleMode::On: return {BC_KEY_SHUFFLE_DISCRETE, '1'};
    case BcShuffleMode::Toggle: return {BC_KEY_SHUFFLE_TOGGLE};
    default: return {};
  }
}

std::vector<uint8_t> BcDRC::muteKeys(bool on) { return {BC_KEY_MUTE_DISCRETE, static_cast<uint8_t>(on ? '1' : '0')}; }
