// "Leave Party?": the module's dialog for leaving the party this room joined.
#pragma once

#include "MXPartyDialog.h"

class MXPartyLeave : public MXPartyDialog {
 public:
  MXPartyLeave();
  void setPrompt(StreamSession& session, const std::string& moduleText) override;
  // Leave: confirms on the module and tells the system state machine.
  void selectItem(int n, int reqId, StreamSession& session) override;
};
