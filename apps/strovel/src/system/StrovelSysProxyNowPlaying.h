// What the system machine's states share: the metadata variables of 6.3.0
// they write and the texts they show in them, and the bus events and source
// errors more than one state names.
#pragma once

#include <string>

#include "Locale.h"
#include "QVPath.h"
#include "QVTree.h"
#include "StrovelCodes.h"

namespace sysproxy {

inline const QVPath kChannelName("6.3.0.1");
inline const QVPath kArtistName("6.3.0.4");
inline const QVPath kAlbumName("6.3.0.6");
inline const QVPath kSongName("6.3.0.7");
inline const QVPath kShuffleText("6.3.0.9");
inline const QVPath kAlbumCoverUrl("6.3.0.16");
inline const QVPath kRepeatText("6.3.0.18");
inline const QVPath kProviderMode("6.3.9");

// Bus events: a zone's ON key, and a keypad's display drawn anew.
constexpr int kBusKeyOn = 0x3a;
constexpr int kBusInitDisplay = 0xe6;
// The ON's variant that only switches the zone on.
constexpr const char* kNoRestore = "noRestore";

// Beside kSourceErrorServerLost, the module's source error for a server it
// cannot reach (the network notice, SiriusXM's retry loop).
constexpr int kSourceErrorServerUnreachable = 110;

// Tree writes with or without the variable's own checks.
constexpr bool kChecked = true;
constexpr bool kUnchecked = false;

// Compared as written (untranslated) where a state reads them back.
constexpr const char* kPleaseSelect = "Please make a selection.";
constexpr const char* kCouldNotPlay = "Could not play last selection.";
constexpr const char* kStopped = "STOPPED";
// Between artist and song in a radio stream's song text.
constexpr const char* kArtistSeparator = " - ";

// A text variable of the tree; empty when it cannot be read.
inline std::string readText(const QVPath& path) {
  std::string value;
  theQVTree.get(path, value);
  return value;
}

// "Loading..." in the current language.
inline std::string loadingText() { return tr("Loading") + "..."; }

}  // namespace sysproxy
