// The notice that Pandora is not offered in this country. OK returns the
// keypad to the top menu.
#pragma once

#include "MXCommon.h"

class MXPandoraInvalidCountry : public MXInfo {
 public:
  MXPandoraInvalidCountry();
  void selectItem(int n, int reqId, StreamSession& session) override;
};
