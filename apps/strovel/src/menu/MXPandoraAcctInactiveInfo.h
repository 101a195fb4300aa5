// "Inactive Account": the Pandora subscription has ended. OK marks the
// account signed out and opens the Pandora sign-in form from the top menu.
#pragma once

#include "MXCommon.h"

class MXPandoraAcctInactiveInfo : public MXInfo {
 public:
  MXPandoraAcctInactiveInfo();
  void selectItem(int n, int reqId, StreamSession& session) override;
};
