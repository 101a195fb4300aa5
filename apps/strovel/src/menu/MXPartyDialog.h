// The base of the screens that stand in for the module's party dialogs
// (share, stop sharing, leave, and the refusals). The module task sets the
// prompt just before it shows the screen; the keypad's answer becomes a
// choice in the module's dialog, Streamer tasks or an event for the system
// state machine.
#pragma once

#include <string>

#include "MXCommon.h"

class MXPartyDialog : public MXInfo {
 public:
  // The level the module task pushed for the dialog and the screen's own.
  static constexpr int kDialogLevels = 2;
  // The refusals are only left through OK: their Back does nothing.
  static constexpr int kNoBackLevels = 0;

  // Builds the screen with its title, an empty text and its buttons; Back
  // leaves backLevels levels before the one MXCommon leaves.
  MXPartyDialog(const std::string& title, const MXButton& first, const MXButton& second,
                int backLevels);

  // Replaces the text for the session's keypad. moduleText, the first line
  // of the module's own dialog, is not shown.
  virtual void setPrompt(StreamSession& session, const std::string& moduleText) = 0;
  // Back: the dialog's levels, then one level as MXCommon does, answering
  // GoBackStatus. Nothing goes to the module.
  void goBack(unsigned levels, int reqId, StreamSession& session) override;

 protected:
  // Leaves the dialog's levels; true when the keypad chose the confirming
  // row (row 0), after which the screen acts on the module.
  static bool leaveDialog(int n, StreamSession& session);

 private:
  int backLevels_;
};
