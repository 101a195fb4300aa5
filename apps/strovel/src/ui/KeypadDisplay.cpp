/*
 * Draws list rows, single fields and the source screen on a keypad by filling a reused DisplayMsg,
 * encoding it into a fixed buffer and sending the bytes to the display's address and port. A list
 * page is encoded whole first, then sent in bursts with waits between them. The source screen
 * functions take metadata and provider mode from the tree and the play state from the streamer
 * view, then send each text through sendMultiFieldDisplay. The message slots are shared by the
 * whole process, so a slot's bytes must be used before the next drawing of the same kind.
 */
#include "KeypadDisplay.h"

#include <memory>

#include "DisplayMsg.h"
#include "FatalReport.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "ProductIdentity.h"
#include "QVPath.h"
#include "QVTree.h"
#include "QuilEvents.h"
#include "QuilSet.h"
#include "StreamSession.h"
#include "StrovelStreams.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/KeypadDisplay.cpp");

namespace {

// The message capacity of every display message, and its output buffer.
constexpr uint32_t kMessageCapacity = 255;
constexpr size_t kOutputSize = 256;

// Rows of a list page go out in bursts of this many before a wait.
constexpr unsigned kRowsPerBurst = 15;

// Field texts longer than this are cut and end in "...".
constexpr size_t kMaxFieldText = 200;
// The three dots bring a cut text back to the limit: 197 + 3 = 200.
constexpr size_t kCutFieldText = 197;

// Party names get a blank after the label the keypads run into the name.
constexpr const char* kPartyNameLabel = "Party name:";
constexpr size_t kPartyNameBlankAt = 11;

constexpr uint16_t kEndOfSagResults = 350;
constexpr int kSourceWordValue = 200;
constexpr size_t kMaxHostNameShown = 20;

// Engine addresses of the broadcasts.
constexpr QuilAddress kDisplayBroadcast = {0, 0, 127};
constexpr uint8_t kKeypadEventController = 119;
constexpr uint8_t kZoneControllerKeypad = 125;

// Metadata and provider variables.
const char* const kChannelName = "6.3.0.1";
const char* const kArtistName = "6.3.0.4";
const char* const kAlbumName = "6.3.0.6";
const char* const kSongName = "6.3.0.7";
const char* const kShuffleModeText = "6.3.0.9";
const char* const kRepeatMode = "6.3.0.18";
const char* const kRating = "6.3.0.19";
const char* const kProviderMode = "6.3.9";

// The session table: one row per keypad of two address ranges, one entry
// per field with these columns.
const char* const kSessionTable = "6.3.1.6.0";
constexpr int kSessionScreenId = 0;
constexpr int kSessionDisplayString = 1;
constexpr int kSessionIndex = 4;
struct KeypadRange {
  int first;
  int last;
};
constexpr KeypadRange kMirroredKeypads[] = {{81, 107}, {129, 137}};

// One process-wide message per kind of drawing, made on first use.
struct MessageSlot {
  // Built by the first get(), so no DisplayMsg is constructed during static initialisation.
  std::unique_ptr<DisplayMsg> message;
  // Holds the bytes of the latest encode only; the next encode of this slot overwrites them.
  uint8_t output[kOutputSize];

  DisplayMsg& get() {
    if (!message) message.reset(new DisplayMsg(kMessageCapacity, false));
    return *message;
  }
};
MessageSlot goMessage;
MessageSlot singleFieldMessage;
MessageSlot multiFieldMessage;

// A text a display message can always carry: longer ones are cut and end
// in "...".
std::string fitField(const std::string& text) {
  // A text of 200 bytes stays whole; one of 201 becomes its first 197 and the dots, so the result
  // never exceeds 200.
  return text.size() > kMaxFieldText ? text.substr(0, kCutFieldText) + "..." : text;
}

std::string readText(const char* path) {
  std::string value;
  QVPath qvPath(path);
  // A missing variable reads the same as one that holds an empty text.
  if (theQVTree.exists(qvPath)) theQVTree.get(qvPath, value);
  return value;
}

// The source screen goes by this tree variable, while list rows ask the streamer view for the
// mode. A missing variable gives 0.
int readProviderMode() {
  int value = 0;
  QVPath qvPath(kProviderMode);
  if (theQVTree.exists(qvPath)) theQVTree.get(qvPath, value);
  return value;
}

// A variable that does not exist refuses the write; nothing else to do.
template <typename T>
void writeValue(const std::string& path, const T& value) {
  QVPath qvPath(path);
  if (theQVTree.exists(qvPath)) theQVTree.set(qvPath, value, true);
}

// Encodes the slot's message into its output; the length.
int encode(MessageSlot& slot) {
  int length = 0;
  ASSERT_MSG_SHOWN(slot.get().encode(slot.output, &length) != 0, "0",
                   "DisplayMsg.encode() failed.");
  return length;
}

// Sends encoded bytes as the display's SET.
void sendToDisplay(const uint8_t* bytes, int length, const QuilDisplay& display) {
  QuilAddress target = display.address();
  QUILSET_SendToDefaultPath(bytes, static_cast<uint16_t>(length), &target,
                            static_cast<uint8_t>(display.port()));
}

// Encodes the message and sends it as the display's SET.
int encodeAndSend(MessageSlot& slot, const QuilDisplay& display) {
  const int length = encode(slot);
  sendToDisplay(slot.output, length, display);
  return length;
}

void sendEvent(const QuilAddress& target, int id, int word1, int word2, int port) {
  static const PATH eventPath = {2, {1, 0}};
  QuilPathPair pair = {&eventPath, &eventPath};
  // The record's fields are 16 bits wide, so ids and words beyond that lose their upper bits.
  QuilEvent record = {static_cast<uint16_t>(id), static_cast<uint16_t>(word1),
                      static_cast<uint16_t>(word2)};
  QUILEVENT_SendTo(&pair, &record, 1, static_cast<uint8_t>(port), &target);
}

int sessionRow(int keypad) {
  for (const KeypadRange& range : kMirroredKeypads) {
    // Both ends belong to the range, and rows count from its first address: keypad 83 gives 83 -
    // 81 = row 2.
    if (keypad >= range.first && keypad <= range.last) return keypad - range.first;
  }
  return -1;
}

void mirrorIntoSessionTable(const QuilDisplay& display, const std::string& text, int screen,
                            int field, int line) {
  // Only the keypad part of the address decides; a number outside both ranges leaves the table
  // untouched.
  int row = sessionRow(display.address().keypad);
  if (row < 0) return;
  // For keypad 83 and field 7 this is "6.3.1.6.0.2.7.", and each write adds its column, so the
  // text goes to 6.3.1.6.0.2.7.1.
  std::string entry =
      std::string(kSessionTable) + "." + std::to_string(row) + "." + std::to_string(field) + ".";
  writeValue(entry + std::to_string(kSessionDisplayString), text);
  writeValue(entry + std::to_string(kSessionIndex), line);
  writeValue(entry + std::to_string(kSessionScreenId), screen);
}

void sendSourceField(QuilDisplay& display, const std::string& text, int field, int wordValue = 0) {
  // Line -1 leaves the line out of the message and also keeps source fields out of the session
  // table.
  sendMultiFieldDisplay(display, text, display.instance(), kSourceScreen, field, -1, {}, wordValue);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The attribute bits of one list row.
void setRowAttributes(DisplayMsg& message, const MenuItem& row, const DisplayStreamerView& streamer,
                      const StreamSession& session) {
  // Bits are only added below, never cleared, so the message must be reset before each row or it
  // would carry the marks of the row before.
  const int type = row.type();
  const int providerMode = streamer.providerMode();
  const int playState = streamer.playState();
  if (type == MenuItemType_Info || type == MenuItemType_TextEntry)
    message.setAttribute(DisplayAttr_Inactive, true);
  if (session.atTop()) {
    if (row.mode() != ProviderMode_None) {
      if (!streamer.canRestore(row.mode())) message.setAttribute(DisplayAttr_Inactive, true);
      // The row of the mode in use is marked current and inactive, unless its playback is stopped.
      if (providerMode == row.mode() && playState != PlayState_Stopped) {
        message.setAttribute(DisplayAttr_Inactive, true);
        message.setAttribute(DisplayAttr_Current, true);
      }
    } else if (type == MenuItemType_Menu) {
      message.setAttribute(DisplayAttr_Inactive, true);
    }
    // Depends on the mode alone, whatever the play state. The test for the active bit at the end
    // only withholds its own mark and does not take this one back.
    if (row.isParty() && providerMode == ProviderMode_Party)
      message.setAttribute(DisplayAttr_Active, true);
  } else if (type == MenuItemType_Menu) {
    message.setAttribute(DisplayAttr_Inactive, true);
  }
  if (row.isSelected()) message.setAttribute(DisplayAttr_Current, true);
  if (row.isChecked()) message.setAttribute(DisplayAttr_Checked, true);
  // While playback is stopped, and in these three modes at any time, a row's own active flag is
  // not shown.
  const bool activeHidden =
      playState == PlayState_Stopped || providerMode == ProviderMode_AirPlay ||
      providerMode == ProviderMode_Party || providerMode == ProviderMode_LocalService;
  if (row.isActive() && !activeHidden) message.setAttribute(DisplayAttr_Active, true);
}

}  // namespace

// A list page as it was when asked for: each row's text and encoded message.
struct QuilDisplay::ListPage {
  struct Row {
    std::string text;
    std::vector<uint8_t> message;
  };
  std::vector<Row> rows;
};

QuilDisplay::QuilDisplay(int controller, int zone, int keypad, int instance, int port)
    : address_{static_cast<uint8_t>(controller), static_cast<uint8_t>(zone),
               static_cast<uint8_t>(keypad)},
      instance_(instance),
      port_(port),
      modeAttributes_{{1, 11}, {2, 12}, {3, 13},  {4, 14},  {5, 15},  {6, 16}, {7, 17},
                      {8, 18}, {9, 19}, {10, 20}, {12, 31}, {13, 34}, {14, 35}} {}

unsigned QuilDisplay::modeAttribute(int mode) const {
  // A table and not an offset, because the bits are not evenly spaced: mode 10 gives 20, but mode
  // 12 gives 31. Mode 11 has no entry and gives 0.
  auto found = modeAttributes_.find(mode);
  return found == modeAttributes_.end() ? 0 : found->second;
}

void QuilDisplay::go(int screenId, int firstLine, unsigned count, int firstItem,
                     const std::vector<MenuItem>& items, bool reverse,
                     const DisplayStreamerView& streamer, const StreamSession& session) {
  DEBUG_TO(csag) << "QuilDisplay::go - screenId" << screenId << std::endl;
  // Shared, because the callback of a wait must keep the page alive after this call has returned.
  auto page = std::make_shared<ListPage>();
  // Too few items leave the page empty, and sendRows then sends just the end event. The test also
  // keeps the index into items in range.
  if (items.size() >= count) {
    DisplayMsg& message = goMessage.get();
    const int step = reverse ? -1 : 1;
    for (unsigned i = 0; i < count; ++i) {
      const MenuItem& row = items[reverse ? count - 1 - i : i];
      const int offset = step * static_cast<int>(i);
      message.reset();
      message.setScreen(screenId);
      message.setField(0);
      message.setInstance(instance_);
      message.setLine(firstLine + offset);
      message.setItem(firstItem + offset);
      setRowAttributes(message, row, streamer, session);
      // Translated before it is cut, so the limit applies to the text that is shown.
      message.setText(fitField(tr(row.description())));
      const int length = encode(goMessage);
      // The bytes are copied out, since the next row is encoded into the same output buffer.
      page->rows.push_back({row.description(), {goMessage.output, goMessage.output + length}});
    }
  }
  sendRows(page, 0);
}

void QuilDisplay::sendRows(const std::shared_ptr<const ListPage>& page, unsigned first) {
  const unsigned count = static_cast<unsigned>(page->rows.size());
  for (unsigned i = first; i < count; ++i) {
    const ListPage::Row& row = page->rows[i];
    const int length = static_cast<int>(row.message.size());
    sendToDisplay(row.message.data(), length, *this);
    DEBUG_TO(csag) << "QuilDisplay::go - DisplayMsg: " << row.text << " nBytes: " << length
                   << " id_: " << QUILADDR_Text(address_) << std::endl;
    // The row's index decides: of 20 rows, 0 to 15 go out, then a wait, then 16 to 19. Of 16 rows,
    // index 15 is the last, so there is no wait before the end event.
    const bool endOfBurst = i % kRowsPerBurst == 0 && i != 0 && i != count - 1;
    // False means the wait now runs on the timer and will call sendRows again from the next index,
    // so this call must stop or the rows would go out twice. True means the wait is already over
    // and the loop goes on. The captured this holds because pause_ is a member, whose destructor
    // takes a running wait off the timer.
    if (endOfBurst && !pause_.wait([this, page, i] { sendRows(page, i + 1); })) return;
  }
  // Reached once per page, by the call that sends the last row, or at once for an empty page.
  SendEndOfSagResultsEvent(false);
}

void QuilDisplay::SendEndOfSagResultsEvent(bool flag) {
  DEBUG_TO(csag) << "QuilDisplay::SendEndOfSagResultsEvent" << std::endl;
  // Goes to the broadcast address and not to this keypad alone; of the display only the port is
  // used.
  sendEvent(kDisplayBroadcast, kEndOfSagResults, 0, flag ? 1 : 0, port_);
}

void QuilDisplay::event(int id, int d1, int d2, bool toZone) {
  DEBUG_TO(cui) << "QuilDisplay::event:" << id << " d1:" << d1 << " d2:" << d2 << std::endl;
  QuilAddress target = address_;
  // Controller and zone stay those of this display; only the keypad part is replaced.
  if (toZone) target.keypad = kZoneControllerKeypad;
  sendEvent(target, id, d2, d1, port_);
}

void broadcastDisplayEvent(QuilDisplay*, int id, int port) {
  sendEvent(kDisplayBroadcast, id, 0, 0, port);
}

void sendKeypadEvent(QuilDisplay& display, int id, int a, int b) {
  QuilAddress target = {kKeypadEventController, 0, static_cast<uint8_t>(display.instance())};
  sendEvent(target, id, b, a, display.port());
}

void sendSingleFieldDisplay(QuilDisplay& display, const std::string& text, int instance, int screen,
                            int field, int byteValue, bool mark) {
  // This slot is separate from the multi-field one, and nothing drawn through it reaches the
  // session table.
  DisplayMsg& message = singleFieldMessage.get();
  message.reset();
  message.setInstance(instance);
  message.setScreen(screen);
  message.setField(field);
  message.setByteValue(byteValue);
  message.setText(fitField(text));
  if (mark) message.setAttribute(DisplayAttr_Hidden, true);
  encodeAndSend(singleFieldMessage, display);
}

void sendMultiFieldDisplay(QuilDisplay& display, const std::string& text, int instance, int screen,
                           int field, int line, const std::vector<int>& attributeBits,
                           int wordValue) {
  std::string shown = text;
  DEBUG_TO(cstreamer) << "sendMultiFieldDisplay: screen" << screen << " field:" << field
                      << "length: " << shown.size() << ":" << shown << std::endl;
  // Turns "Party name:Garden" into "Party name: Garden", as the label is 11 characters long. This
  // comes before the cut, so the added blank counts towards the 200.
  if (isPartyEnabled() && contains(shown, kPartyNameLabel) && shown.size() >= kPartyNameBlankAt) {
    shown.insert(kPartyNameBlankAt, " ");
  }
  shown = fitField(shown);

  DisplayMsg& message = multiFieldMessage.get();
  message.reset();
  message.setInstance(instance);
  message.setScreen(screen);
  message.setField(field);
  message.setText(shown);
  if (line != -1) message.setLine(line);
  if (wordValue != 0) message.setWordValue(wordValue);
  for (int bit : attributeBits) message.setAttribute(bit, true);
  encodeAndSend(multiFieldMessage, display);

  // The table gets the text as it was passed in, without the added blank and without the cut.
  if (line != -1) mirrorIntoSessionTable(display, text, screen, field, line);
}

void sendActiveModeMultiFieldDisplay(QuilDisplay& display, const std::string& text, int instance,
                                     int screen, int field, int mode) {
  DEBUG_TO(cui) << "sendActiveModeMultiFieldDisplay: screen" << screen << " field:" << field << ":"
                << text << std::endl;
  std::vector<int> attributes;
  // For ProviderMode_None the field goes out with no attribute at all.
  if (mode != ProviderMode_None)
    attributes.push_back(static_cast<int>(display.modeAttribute(mode)));
  sendMultiFieldDisplay(display, text, instance, screen, field, -1, attributes, 0);
}

void sendStatusScreen(QuilDisplay& display, const DisplayStreamerView&) {
  const int mode = readProviderMode();
  // In every other mode neither the shuffle nor the repeat field is sent.
  if (mode != ProviderMode_Usb && mode != ProviderMode_MediaServer) return;
  sendSourceField(display, readText(kShuffleModeText), SourceField_Shuffle);
  sendSourceField(display, readText(kRepeatMode), SourceField_Repeat);
}

namespace {

std::string airPlayStatus(const DisplayStreamerView& streamer) {
  switch (streamer.playState()) {
    case PlayState_Stopped: return "Waiting for AirPlay.";
    case PlayState_Play:
    case PlayState_Paused:
      // The play state does not tell playing from paused here: both states show "AirPlay" while
      // the module streams unmuted, and "PAUSED" otherwise.
      return streamer.isAirPlayStreaming() && !streamer.isModuleMuted() ? "AirPlay" : "PAUSED";
    // A loading stream gives an empty status, which is still sent and so blanks the field.
    default: return "";
  }
}

std::string localServiceStatus(const DisplayStreamerView& streamer) {
  switch (streamer.playState()) {
    case PlayState_Paused: return "PAUSED";
    case PlayState_Stopped: return "Waiting for Spotify Connect.";
    // Every state other than paused and stopped, loading included, shows the service name.
    default: return "Spotify";
  }
}

std::string partyStatus(const DisplayStreamerView& streamer) {
  static const std::string kPartyModeLabel = "Party mode: ";
  // The label's blank stays in front of the party name.
  constexpr size_t kPartyNameFrom = 11;
  const std::string channel = readText(kChannelName);
  switch (streamer.playState()) {
    case PlayState_Play: return channel;
    case PlayState_Paused: return "PAUSED";
    case PlayState_Stopped:
      // "Party mode: Garden" cut from index 11 leaves " Garden", which gives "Waiting for Garden".
      // The label is 12 characters long, so once it is found substr cannot start past the end.
      return contains(channel, kPartyModeLabel) ? "Waiting for " + channel.substr(kPartyNameFrom)
                                                : "STOPPED";
    default: return "Party mode";
  }
}

}  // namespace

void sendSourceStatus(QuilDisplay& display, const DisplayStreamerView& streamer) {
  const int mode = readProviderMode();
  std::string status;
  // The order is the priority: a non-zero Wi-Fi status hides everything else, mute hides the play
  // state, and only then does the provider mode choose the wording.
  if (streamer.wifiConnectionStatus() != 0) {
    status = "SSID: " + currentHostName().substr(0, kMaxHostNameShown);
  } else if (streamer.isMuted()) {
    status = "MUTED";
  } else if (mode == ProviderMode_AirPlay) {
    status = airPlayStatus(streamer);
  } else if (mode == ProviderMode_LocalService) {
    status = localServiceStatus(streamer);
  } else if (mode == ProviderMode_Party) {
    status = partyStatus(streamer);
  } else {
    switch (streamer.playState()) {
      // Leaves without sending, so the status sent earlier is not replaced while something loads.
      case PlayState_Loading: return;
      case PlayState_Stopped:
      case PlayState_Paused:
        status = streamer.playStateText();
        // sendSourceScreen sends Pandora's channel only while it plays, so when stopped or paused
        // the channel field carries the status instead.
        if (mode == ProviderMode_Pandora) sendSourceField(display, status, SourceField_Channel);
        break;
      default:
        status = streamer.nowPlayingParentTitle();
        // Keeps the status from going out blank when the streamer has no parent title.
        if (status.empty()) status = "Now Playing";
        break;
    }
  }
  sendSourceField(display, status, SourceField_Status);
  // sendSourceScreen sends no channel for AirPlay, so that field gets its text here, and this
  // includes the Wi-Fi and mute texts.
  if (mode == ProviderMode_AirPlay) sendSourceField(display, status, SourceField_Channel);
}

namespace {

struct SourceTexts {
  std::string artist, album, song, channel, rating;

  void readAll() {
    artist = readText(kArtistName);
    album = readText(kAlbumName);
    song = readText(kSongName);
    channel = readText(kChannelName);
    rating = readText(kRating);
  }
};

// Services that send "artist - title" as one song text.
bool splitsSongText(int mode) {
  return mode == ProviderMode_VTuner || mode == ProviderMode_TuneIn || mode == ProviderMode_Party;
}

// The two texts the module puts in the song while nothing plays show in the
// user's language.
void translateIdleSong(SourceTexts& texts, int mode) {
  static const char* const kPleaseSelect = "Please make a selection.";
  static const char* const kCouldNotPlay = "Could not play last selection.";
  if (mode == ProviderMode_AirPlay || mode == ProviderMode_Party ||
      mode == ProviderMode_LocalService)
    return;
  // An empty song counts as nothing selected. The English text serves both for the comparison and
  // as the key for tr(), so a changed wording must match what the module writes.
  if (texts.song.empty() || texts.song == kPleaseSelect) {
    texts.song = tr(kPleaseSelect);
  } else if (texts.song == kCouldNotPlay) {
    texts.song = tr(kCouldNotPlay);
  }
}

SourceTexts readSourceTexts(int mode, int playState) {
  static const std::string kSeparator = " - ";
  SourceTexts texts;
  switch (playState) {
    case PlayState_Play: {
      texts.readAll();
      // Splits at the first separator: "A - B - C" gives artist "A" and song "B - C". The artist
      // read from the tree is replaced; without a separator both texts stay as read.
      size_t separator = texts.song.find(kSeparator);
      if (splitsSongText(mode) && separator != std::string::npos) {
        texts.artist = texts.song.substr(0, separator);
        texts.song = texts.song.substr(separator + kSeparator.size());
      }
      break;
    }
    case PlayState_Paused:
      // For these two, artist, album, song and rating stay empty, so sendSourceScreen blanks those
      // fields and shows the rating as "UNKNOWN".
      if (mode == ProviderMode_SiriusXM || mode == ProviderMode_VTuner) {
        texts.channel = readText(kChannelName);
      } else {
        texts.readAll();
      }
      break;
    case PlayState_None:
    case PlayState_Stopped:
      texts.readAll();
      translateIdleSong(texts, mode);
      break;
    // Loading leaves all texts empty, so old metadata does not stay on the screen.
    default: break;
  }
  return texts;
}

}  // namespace

void sendSourceScreen(QuilDisplay& display, const DisplayStreamerView& streamer, bool withStatus) {
  const int mode = readProviderMode();
  SourceTexts texts = readSourceTexts(mode, streamer.playState());

  sendActiveModeMultiFieldDisplay(display, streamer.providerName(mode), display.instance(),
                                  kSourceScreen, SourceField_ModeName, mode);
  if (mode == ProviderMode_Usb) {
    // Without a song text, the channel text fills both the song and the channel field.
    if (texts.song.empty()) texts.song = texts.channel;
    sendSourceField(display, texts.channel, SourceField_Channel);
  } else if (mode == ProviderMode_Pandora) {
    // In the other states the channel field is left to sendSourceStatus, which puts the status
    // there when stopped or paused.
    if (streamer.playState() == PlayState_Play)
      sendSourceField(display, texts.channel, SourceField_Channel);
  } else if (mode != ProviderMode_AirPlay) {
    sendSourceField(display, texts.channel, SourceField_Channel);
  }
  // Empty texts are sent too, so that they replace what an earlier drawing left in the field.
  sendSourceField(display, texts.song, SourceField_Song, kSourceWordValue);
  sendSourceField(display, texts.artist, SourceField_Artist, kSourceWordValue);
  sendSourceField(display, texts.album, SourceField_Album, kSourceWordValue);
  sendSourceField(display, texts.rating.empty() ? "UNKNOWN" : texts.rating, SourceField_Rating,
                  kSourceWordValue);

  // Without the status, an AirPlay screen gets no channel field from this call, nor does a Pandora
  // screen that is not playing.
  if (withStatus) sendSourceStatus(display, streamer);
  sendStatusScreen(display, streamer);
}

void clearDisplayTextNodes() {
  // Changes the tree variables only and sends nothing to a keypad; a later sendSourceScreen shows
  // the result. Shuffle, repeat and provider mode keep their values.
  for (const char* path : {kChannelName, kArtistName, kAlbumName, kSongName, kRating}) {
    writeValue(path, std::string());
  }
}
