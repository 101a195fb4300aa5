// The SiriusXM "Logout" row: asks before the account is signed out.
#pragma once

#include "MXCommon.h"

class MXSiriusConfirmLogout : public MXInfo {
 public:
  MXSiriusConfirmLogout();

  // The long prompt for keypads of display style 1, else the short question.
  const std::string info(StreamSession& session) override;
  void select(int reqId, StreamSession& session) override;
  // OK: queues the Logout task, returns the keypad to the top menu and stops
  // SiriusXM playback when it is the source.
  void selectItem(int n, int reqId, StreamSession& session) override;
};
