// What the display sender reads of the Streamer, as plain values a test sets.
#pragma once

#include <string>
#include <vector>

#include "KeypadDisplay.h"
#include "StreamerUtil.h"

// Answers the display sender's questions from public fields, so a test assigns a field and the
// next call returns it. The fields are independent: changing state leaves stateText as it was, and
// mode does not affect providerName, which builds its text from the number it is given.
struct FakeStreamerView : DisplayStreamerView {
  int state = PlayState_Play;
  std::string stateText = "STOPPED";
  bool muted = false;
  std::string parentTitle;
  std::vector<int> unrestorable;
  int mode = 0;
  int wifi = 0;
  bool airPlayStreaming = false;
  bool moduleMuted = false;

  int playState() const override { return state; }
  std::string playStateText() const override { return stateText; }
  bool isMuted() const override { return muted; }
  std::string nowPlayingParentTitle() const override { return parentTitle; }
  // An empty list lets every mode be restored; with {3}, mode 3 is refused and 4 accepted.
  bool canRestore(int m) const override {
    for (int u : unrestorable)
      if (u == m) return false;
    return true;
  }
  int providerMode() const override { return mode; }
  std::string providerName(int m) const override { return "Provider" + std::to_string(m); }
  int wifiConnectionStatus() const override { return wifi; }
  bool isAirPlayStreaming() const override { return airPlayStreaming; }
  bool isModuleMuted() const override { return moduleMuted; }
};
