// "Sign Out": asks before the Pandora account is signed out. OK queues the
// Logout task; the prompt's wording follows the keypad's display style.
#pragma once

#include "MXCommon.h"

class MXPandoraConfirmLogout : public MXInfo {
 public:
  MXPandoraConfirmLogout();
  const std::string info(StreamSession& session) override;
  // Opens like a menu: the keypad then draws the prompt with its buttons.
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
};
