// "Login Failed": tells why the module refused the Pandora account. OK opens
// the sign-in form again, empty.
#pragma once

#include "MXCommon.h"

class MXPandoraInvalidLogin : public MXInfo {
 public:
  MXPandoraInvalidLogin();
  // The module's text for the account status of the moment.
  const std::string info(StreamSession& session) override;
  // Opens like a menu, answering the request that opened it, instead of
  // drawing an info screen.
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
};
