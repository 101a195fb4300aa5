// The top level of the sessions that tests and fuzz targets make without a
// Streamer: the screen, as the program's top menu, selected into the
// session (a plain screen gives the rows of its START and END lists), or
// one empty level while there is no screen.
#pragma once

#include "MenuExtension.h"
#include "StreamSession.h"

class TestTopLevel : public TopLevel {
 public:
  explicit TestTopLevel(MenuExtension* screen = nullptr) : screen_(screen) {}

  void openTopLevel(StreamSession& session) override {
    if (screen_ != nullptr) screen_->select(0, session);
  }
  // The sessions open screen's level from their next clear on.
  void setScreen(MenuExtension* screen) { screen_ = screen; }

 private:
  MenuExtension* screen_;
};
