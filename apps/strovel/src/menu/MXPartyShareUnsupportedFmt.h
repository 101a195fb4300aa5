// "Could not share.": the module refused to share content it cannot stream
// to other rooms (High Definition audio, or the module's own service). The
// module is sent Home when the screen opens; OK sends the keypad to Now
// Playing.
#pragma once

#include "MXPartyDialog.h"

class MXPartyShareUnsupportedFmt : public MXPartyDialog {
 public:
  MXPartyShareUnsupportedFmt();
  // Names the module's own service while it is the provider, else High
  // Definition audio.
  void setPrompt(StreamSession& session, const std::string& moduleText) override;
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  // The refusal is only left through OK.
  void goBack(unsigned, int, StreamSession&) override {}
};
