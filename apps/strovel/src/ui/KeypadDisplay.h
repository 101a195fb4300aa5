// The keypad display sender: one display target on the bus (a keypad, or the
// whole source on all ports) and the operations that draw on it. Every
// drawing fills a DisplayMsg, encodes it and sends the bytes as an
// unacknowledged SET to path 1.1 of the target; bus events go out as EVENT
// frames with path 1.0. The source screen (47) is drawn from the metadata
// variables of the tree and from what the Streamer reports of its play state.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KeypadPause.h"
#include "QuilAddress.h"
#include "StreamerUtil.h"

class MenuItem;
class StreamSession;

// Keypad screens and the fields of the source screen.
constexpr int kSourceScreen = 47;
enum SourceScreenField : int {
  SourceField_Song = 1,
  SourceField_Artist = 2,
  SourceField_Album = 4,
  SourceField_Status = 6,
  SourceField_Channel = 7,
  SourceField_Shuffle = 11,
  SourceField_ModeName = 15,
  SourceField_AlbumArt = 21,
  SourceField_Repeat = 22,
  SourceField_Rating = 23,
};

// Attribute bits of a display item that the sender sets.
enum DisplayAttribute : unsigned {
  DisplayAttr_Inactive = 0,
  DisplayAttr_Hidden = 5,
  DisplayAttr_Current = 26,
  DisplayAttr_Checked = 32,
  DisplayAttr_Active = 33,
};

// What the display sender reads of the Streamer and its module. The program
// hands in an adapter over the real Streamer; tests hand in their own values.
class DisplayStreamerView {
 public:
  virtual ~DisplayStreamerView() = default;
  virtual int playState() const = 0;
  virtual std::string playStateText() const = 0;
  virtual bool isMuted() const = 0;
  virtual std::string nowPlayingParentTitle() const = 0;
  virtual bool canRestore(int mode) const = 0;
  virtual int providerMode() const = 0;
  virtual std::string providerName(int mode) const = 0;
  // The module's Wi-Fi connection status; non-zero in access-point mode.
  virtual int wifiConnectionStatus() const = 0;
  // AirPlay streams on the Streamer's module.
  virtual bool isAirPlayStreaming() const = 0;
  // The mute flag of the process's module proxy.
  virtual bool isModuleMuted() const = 0;
};

class QuilDisplay {
 public:
  QuilDisplay(int controller, int zone, int keypad, int instance, int port);

  const QuilAddress& address() const { return address_; }
  int instance() const { return instance_; }
  int port() const { return port_; }
  // The attribute bit that marks a provider mode; 0 for a mode without one.
  unsigned modeAttribute(int mode) const;

  // Sends count rows of items from firstLine on (downwards with reverse),
  // then the end-of-results event. Fewer items than count send no row. The
  // rows are drawn as they are now; after every 15th row (not the last) the
  // keypad waits a second before the rest goes out.
  void go(int screenId, int firstLine, unsigned count, int firstItem,
          const std::vector<MenuItem>& items, bool reverse, const DisplayStreamerView& streamer,
          const StreamSession& session);
  void SendEndOfSagResultsEvent(bool flag);
  // Event id with d2 and d1 as its two words, to the keypad or (toZone) to
  // the zone's controller keypad 125.
  void event(int id, int d1, int d2, bool toZone);

  // This keypad's waits between parts of what it is sent.
  KeypadPause& pause() { return pause_; }

 private:
  struct ListPage;
  // Sends the page's rows from first on, up to the next wait, and the
  // end-of-results event after the last.
  void sendRows(const std::shared_ptr<const ListPage>& page, unsigned first);

  QuilAddress address_;
  int instance_;
  int port_;
  std::map<int, unsigned> modeAttributes_;
  KeypadPause pause_;
};

// Event id with two zero words to 0:0:127.
void broadcastDisplayEvent(QuilDisplay* ignored, int id, int port);
// Event id with b and a as its two words to 119:0:<display instance>.
void sendKeypadEvent(QuilDisplay& display, int id, int a, int b);
// One editable field; mark hides the text on the keypad.
void sendSingleFieldDisplay(QuilDisplay& display, const std::string& text, int instance, int screen,
                            int field, int byteValue, bool mark);
// One field of a screen; line -1 and wordValue 0 leave those elements out.
// Texts over 200 characters are cut to 197 and "..."; the fields drawn on
// the keypads of the session table are mirrored into it.
void sendMultiFieldDisplay(QuilDisplay& display, const std::string& text, int instance, int screen,
                           int field, int line, const std::vector<int>& attributeBits,
                           int wordValue);
// A field that carries the provider mode's attribute bit.
void sendActiveModeMultiFieldDisplay(QuilDisplay& display, const std::string& text, int instance,
                                     int screen, int field, int mode);
void sendStatusScreen(QuilDisplay& display, const DisplayStreamerView& streamer);
void sendSourceStatus(QuilDisplay& display, const DisplayStreamerView& streamer);
void sendSourceScreen(QuilDisplay& display, const DisplayStreamerView& streamer, bool withStatus);
// Empties the metadata texts the source screen shows.
void clearDisplayTextNodes();
