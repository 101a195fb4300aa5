// "Logout Failed": Pandora refused to sign out during maintenance. OK takes
// the keypad back to what plays now.
#pragma once

#include "MXCommon.h"

class MXPandoraInvalidLogout : public MXInfo {
 public:
  MXPandoraInvalidLogout();
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
};
