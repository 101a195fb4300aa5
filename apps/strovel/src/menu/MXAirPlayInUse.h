// Tells the user that AirPlay streaming blocks other media selections; OK
// sends the keypad home.
#pragma once

#include "MXCommon.h"

class MXAirPlayInUse : public MXInfo {
 public:
  MXAirPlayInUse();
  void select(int reqId, StreamSession& session) override;
  // OK, the screen's one row: a GoHome task, which answers the keypad.
  void selectItem(int n, int reqId, StreamSession& session) override;
};
