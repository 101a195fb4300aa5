// "Start Sharing?": the module's dialog for making this room a party host.
#pragma once

#include "MXPartyDialog.h"

class MXPartyShare : public MXPartyDialog {
 public:
  MXPartyShare();
  void setPrompt(StreamSession& session, const std::string& moduleText) override;
  // Share: the room becomes host and AirPlay is kept off the room before
  // the module starts the party.
  void selectItem(int n, int reqId, StreamSession& session) override;
};
