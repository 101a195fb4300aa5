// "Repeat": the rows "Off", "Single" and "All"; the module's current repeat
// mode is marked "@" each time the menu opens.
#pragma once

#include "MXCommon.h"
#include "MXPlayModeRepeat.h"

class MXPlayModeRepeatMenu : public MXMenu {
 public:
  MXPlayModeRepeatMenu();
  void select(int reqId, StreamSession& session) override;

 private:
  // Marks the one choice and unmarks the others.
  void mark(MXPlayModeRepeat& current);

  MXPlayModeRepeat off_;
  MXPlayModeRepeat single_;
  MXPlayModeRepeat all_;
};
