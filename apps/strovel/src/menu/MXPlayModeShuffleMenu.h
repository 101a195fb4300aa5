// "Shuffle": the rows "Off" and "On"; the module's current shuffle mode is
// marked "@" each time the menu opens.
#pragma once

#include "MXCommon.h"
#include "MXPlayModeShuffle.h"

class MXPlayModeShuffleMenu : public MXMenu {
 public:
  MXPlayModeShuffleMenu();
  void select(int reqId, StreamSession& session) override;

 private:
  MXPlayModeShuffle off_;
  MXPlayModeShuffle on_;
};
