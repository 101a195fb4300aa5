// "Settings": the play-mode menus "Shuffle" and "Repeat".
#pragma once

#include "MXCommon.h"
#include "MXPlayModeRepeatMenu.h"
#include "MXPlayModeShuffleMenu.h"

class MXSettingsMenu : public MXMenu {
 public:
  MXSettingsMenu();
  void select(int reqId, StreamSession& session) override;

 private:
  MXPlayModeShuffleMenu shuffleMenu_;
  MXPlayModeRepeatMenu repeatMenu_;
};
