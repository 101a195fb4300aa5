// Small values of the Streamer that several parts of strovel share: the
// texts, mode numbers and control codes of shuffle and repeat, the named play
// state, the breadcrumb checksum, and two tree variables with behaviour of
// their own (the AirPlay password and the build number).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "QVString.h"
#include "SecretMask.h"

class MenuExtension;
class StreamSession;
class StreamerTask;

// The texts as the module and the tree carry them; compared exactly.
constexpr const char* kShuffleOffText = "OFF";
constexpr const char* kShuffleOnText = "ON";
constexpr const char* kRepeatOffText = "OFF";
constexpr const char* kRepeatSingleText = "SINGLE";
constexpr const char* kRepeatAllText = "ALL";

enum ShuffleMode : int { ShuffleMode_Off = 1, ShuffleMode_On = 2 };
enum RepeatMode : int { RepeatMode_Off = 0, RepeatMode_All = 1, RepeatMode_Single = 2 };

// Control codes of the Streamer's sendControl.
enum StreamerControl : int {
  StreamerControl_None = 0,
  StreamerControl_PlayPause = 1,
  StreamerControl_Stop = 2,
  StreamerControl_Pause = 3,
  StreamerControl_Previous = 4,
  StreamerControl_Next = 5,
  StreamerControl_MuteOff = 6,
  StreamerControl_MuteOn = 7,
  StreamerControl_MuteToggle = 8,
  StreamerControl_ShuffleOn = 15,
  StreamerControl_ShuffleOff = 16,
  StreamerControl_ShuffleToggle = 17,
  StreamerControl_RepeatAll = 18,
  StreamerControl_RepeatSingle = 19,
  StreamerControl_RepeatOff = 20,
  StreamerControl_RepeatToggle = 21,
};

// Play states (d1 of PlayChange).
enum PlayState : int {
  PlayState_None = 0,
  PlayState_Stopped = 1,
  PlayState_Loading = 2,
  PlayState_Play = 3,
  PlayState_Paused = 4,
};

int STREAMER_ShuffleTextToMode(const std::string& text);
int STREAMER_RepeatTextToMode(const std::string& text);
// The empty text for a mode outside the table.
std::string STREAMER_ShuffleModeToText(int mode);
std::string STREAMER_RepeatModeToText(int mode);
// The texts come from the module and from stored values, so a text outside
// the table is taken as the default (shuffle OFF, repeat ALL) with one line
// on "cstreamer".
int STREAMER_ShuffleTextToControl(const std::string& text);
int STREAMER_RepeatTextToControl(const std::string& text);

// The checksum of a breadcrumb element's name: djb2 of the bytes, low 8 bits.
int STREAMER_BreadCrumbChecksum(const std::string& text);

// A number with a name per value.
class NamedValue {
 public:
  NamedValue(const std::map<int, std::string>& names, int initial);
  // The value and its name, the empty text when it has none.
  void set(int value);
  int value() const { return value_; }
  // The name in the current language; value 2 (Loading) adds "...".
  std::string text() const;

 private:
  int value_ = 0;
  std::string text_;
  std::map<int, std::string> names_;
};

// The Streamer's play state: names for 0 to 4, starting at STOPPED.
NamedValue STREAMER_PlayStateValue();

// The password variable of the AirPlay credentials row. A checked write hands
// the password to the module as a SetAirTunesPasswd task and keeps only a
// mask, so the variable never holds the password itself; an unchecked write
// stores its text as it is.
class QVAirPlayPassword : public QVString {
 public:
  static constexpr const char* kMask = SecretMask::kMask;
  using TaskSink = std::function<void(const StreamerTask&)>;

  // The task goes to queue with the Streamer as requester on its own session.
  QVAirPlayPassword(MenuExtension* streamer, StreamSession* session, TaskSink queue);

  using QVString::set;
  int set(const std::string& value, bool check) override;
  // A write over the bus is a checked write of the text up to the first zero
  // byte, so it too leaves only the mask.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  // What a checked write keeps, so a trace of a write shows the mask as a
  // read does.
  std::string shownValue(const std::string& value) const override;

 private:
  MenuExtension* streamer_;
  StreamSession* session_;
  TaskSink queue_;
};

// The build number, read from the board's build-number file on every read.
class QVBuildNumberString : public QVString {
 public:
  static constexpr const char* kFile = "/opt/halvaine/conf/build_number";
  static constexpr const char* kUnknown = "Unknown";

  QVBuildNumberString(const std::string& value, const std::string& name, int flags);

  using QVString::get;
  // The first word of the file, or "Unknown" when there is none; always 0.
  QVError get(std::string& value) override;
  // A bus read takes the number as it stands at its first chunk.
  unsigned get(char* p, unsigned n, unsigned offset) override;

 private:
  void refresh();
};
