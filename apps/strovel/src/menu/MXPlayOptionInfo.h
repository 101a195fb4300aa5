// The result of a Pandora play option or station operation as the module
// reports it: rating feedback, the explanation of the playing track, a
// created, renamed or deleted station, and the module's refusals. The module
// task fills it with setResult and shows it; leaving it unwinds the session
// out of the play-option menus.
#pragma once

#include <string>

#include "MXCommon.h"
#include "StrovelCodes.h"

class MXPlayOptionInfo : public MXInfo {
 public:
  // The module's play-option feedback.
  static constexpr int kFeedbackScreen = 499;

  MXPlayOptionInfo();
  MXPlayOptionInfo(const std::string& title, const std::string& text);

  // Takes the module's message: its screen id decides the buttons (OK on
  // the explanation, none otherwise) and a few texts are put in shape.
  void setResult(int screenId, const std::string& title, const std::string& text);
  int screenId() const { return screenId_; }

  // Back unwinds the play-option menus and replies.
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  // OK: back to the station list after a deleted station, otherwise to Now
  // Playing.
  void selectItem(int n, int reqId, StreamSession& session) override;

  // Unwinds a session out of the Pandora option menus and hands the result
  // to the Streamer's own session.
  static void leavePlayOptions(StreamSession& session);
  // The same without the hand-over: back to the station list, the station
  // creation or the last levels, one more level popped, an empty level on
  // top.
  static void unwindSession(StreamSession& session);

 private:
  int screenId_ = 0;
};
