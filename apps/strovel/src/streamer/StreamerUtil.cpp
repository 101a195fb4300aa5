/*
 * Translates shuffle and repeat settings between text, mode number and control code, pairs a
 * number with its display name, and implements two tree variables whose reads or writes do extra
 * work. The text conversions keep no state and match exactly, but the mode and control directions
 * treat an unknown text differently. The password variable passes a checked write to its task sink
 * before storing a mask, and the build number reloads from its file when read.
 */
#include "StreamerUtil.h"

#include <climits>
#include <fstream>

#include "DevicePath.h"
#include "Locale.h"
#include "QVBytes.h"
#include "StreamerTask.h"
#include "StrovelCodes.h"
#include "cpu.h"
#include "dbstrm.h"

// Anything but the exact "ON" counts as off, so "on" gives ShuffleMode_Off (1), and no line is
// logged.
int STREAMER_ShuffleTextToMode(const std::string& text) {
  return text == kShuffleOnText ? ShuffleMode_On : ShuffleMode_Off;
}

// An unknown text gives RepeatMode_Off here, while STREAMER_RepeatTextToControl takes the same
// text as ALL: "all" becomes mode 0 but control code 18.
int STREAMER_RepeatTextToMode(const std::string& text) {
  if (text == kRepeatAllText) return RepeatMode_All;
  if (text == kRepeatSingleText) return RepeatMode_Single;
  return RepeatMode_Off;
}

std::string STREAMER_ShuffleModeToText(int mode) {
  switch (mode) {
    case ShuffleMode_Off: return kShuffleOffText;
    case ShuffleMode_On: return kShuffleOnText;
    default: return "";
  }
}

std::string STREAMER_RepeatModeToText(int mode) {
  switch (mode) {
    case RepeatMode_Off: return kRepeatOffText;
    case RepeatMode_All: return kRepeatAllText;
    case RepeatMode_Single: return kRepeatSingleText;
    default: return "";
  }
}

int STREAMER_ShuffleTextToControl(const std::string& text) {
  if (text == kShuffleOnText) return StreamerControl_ShuffleOn;
  if (text != kShuffleOffText) {
    cstreamer << "STREAMER_ShuffleTextToControl: unknown shuffle text \"" << text << "\", taken as "
              << kShuffleOffText << std::endl;
  }
  return StreamerControl_ShuffleOff;
}

int STREAMER_RepeatTextToControl(const std::string& text) {
  if (text == kRepeatSingleText) return StreamerControl_RepeatSingle;
  if (text == kRepeatOffText) return StreamerControl_RepeatOff;
  if (text != kRepeatAllText) {
    cstreamer << "STREAMER_RepeatTextToControl: unknown repeat text \"" << text << "\", taken as "
              << kRepeatAllText << std::endl;
  }
  return StreamerControl_RepeatAll;
}

// The result lies in 0 to 255, so different names can share a checksum: a match alone does not
// prove that two names are equal.
int STREAMER_BreadCrumbChecksum(const std::string& text) {
  return CPU_HashStringMasked(text.data(), static_cast<unsigned>(text.size()), 0xFF);
}

NamedValue::NamedValue(const std::map<int, std::string>& names, int initial) : names_(names) {
  set(initial);
}

// A value without a name is still kept, but its text is cleared so that the previous value's name
// does not linger. The lookup uses find because operator[] would add an empty entry to the table.
void NamedValue::set(int value) {
  value_ = value;
  auto found = names_.find(value);
  text_ = found == names_.end() ? std::string() : found->second;
}

// Translation happens on the call, not in set, so the stored text stays the untranslated key. The
// dots depend on the number 2 alone, whatever table the object was given.
std::string NamedValue::text() const {
  std::string shown = tr(text_);
  if (value_ == PlayState_Loading) shown += "...";
  return shown;
}

NamedValue STREAMER_PlayStateValue() {
  return NamedValue({{PlayState_None, ""},
                     {PlayState_Stopped, "STOPPED"},
                     {PlayState_Loading, "Loading"},
                     {PlayState_Play, "Play"},
                     {PlayState_Paused, "PAUSED"}},
                    PlayState_Stopped);
}

namespace {
constexpr int kPasswordFlags = 4;
}  // namespace

QVAirPlayPassword::QVAirPlayPassword(MenuExtension* streamer, StreamSession* session,
                                     TaskSink queue)
    : QVString("", "password", kPasswordFlags, 0, kUnlimitedLength),
      streamer_(streamer),
      session_(session),
      queue_(std::move(queue)) {}

// The result is QV_CHANGED whatever the base class answers, because a new password can leave the
// stored mask looking the same as before.
int QVAirPlayPassword::set(const std::string& value, bool check) {
  if (!check) return QVString::set(value, false);
  queue_(
      StreamerTask(StreamerTaskType::SetAirTunesPasswd, streamer_, session_, 0, 0, 0, value, ""));
  QVString::set(shownValue(value), true);
  return QV_CHANGED;
}

std::string QVAirPlayPassword::shownValue(const std::string& value) const {
  return SecretMask::shown(value);
}

// A write at a later offset is refused, since one call makes one whole password and a tail chunk
// would be sent as a password of its own. With n at 0, p is not read and the password is empty.
int QVAirPlayPassword::set(unsigned char* p, unsigned n, unsigned offset) {
  if (offset != 0) return QV_REJECTED;
  return set(n == 0 ? std::string() : qvbytes::textUpToZero(p, n), true);
}

QVBuildNumberString::QVBuildNumberString(const std::string& value, const std::string& name,
                                         int flags)
    : QVString(value, name, flags, 0, kUnlimitedLength) {}

// Extraction skips leading white space and stops at the next, so a file holding "1234 beta" gives
// "1234". A file that cannot be opened and one holding only blanks both fail the extraction and
// end as "Unknown".
void QVBuildNumberString::refresh() {
  std::ifstream file(devicePath(kFile));
  std::string word;
  if (!(file >> word)) word = kUnknown;
  value_ = word;
}

QVError QVBuildNumberString::get(std::string& value) {
  refresh();
  value = value_;
  return QV_OK;
}

// Later chunks are served from the text loaded at offset 0, so a file that changes in mid-read
// cannot mix two numbers.
unsigned QVBuildNumberString::get(char* p, unsigned n, unsigned offset) {
  if (offset == 0) refresh();
  return QVString::get(p, n, offset);
}
