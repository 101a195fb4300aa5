// "Could not share.": the module refused to share because every party
// session is taken. OK sends the keypad to Now Playing.
#pragma once

#include "MXPartyDialog.h"

class MXPartyShareFull : public MXPartyDialog {
 public:
  MXPartyShareFull();
  void setPrompt(StreamSession& session, const std::string& moduleText) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  // The refusal is only left through OK.
  void goBack(unsigned, int, StreamSession&) override {}
};
