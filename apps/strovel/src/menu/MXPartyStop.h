// "Stop Sharing?": the module's dialog for ending the party this room hosts.
#pragma once

#include "MXPartyDialog.h"

class MXPartyStop : public MXPartyDialog {
 public:
  MXPartyStop();
  void setPrompt(StreamSession& session, const std::string& moduleText) override;
  // Stop: the room is no longer host, the module ends the party and AirPlay
  // may stream to the room again.
  void selectItem(int n, int reqId, StreamSession& session) override;
};
