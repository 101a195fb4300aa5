// "Could not share.": the module's share dialog while AirPlay streams, which
// cannot be shared. OK leaves the dialog without telling the module.
#pragma once

#include "MXPartyDialog.h"

class MXPartyShareAirPlay : public MXPartyDialog {
 public:
  MXPartyShareAirPlay();
  void setPrompt(StreamSession& session, const std::string& moduleText) override;
  // OK: leaves the dialog and goes back as the Back key would.
  void selectItem(int n, int reqId, StreamSession& session) override;
};
