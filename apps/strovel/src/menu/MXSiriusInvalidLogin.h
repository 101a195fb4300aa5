// The SiriusXM "Login Failed" screen: tells why the account could not sign
// in, by the status the module last reported, and leads back to the form.
#pragma once

#include <string>

#include "MXCommon.h"

class MXSiriusInvalidLogin : public MXInfo {
 public:
  MXSiriusInvalidLogin();

  // The text of an account status; 0 and any status it does not know give
  // the unknown-error text.
  static std::string statusText(int status);

  // The text of the status the module last reported, translated.
  const std::string info(StreamSession& session) override;
  // Opens the level and replies SelectItemStatus; the keypad then asks for
  // the info.
  void select(int reqId, StreamSession& session) override;
  // OK: back two levels and open again the screen selected there (after a
  // failed login, the SiriusXM form).
  void selectItem(int n, int reqId, StreamSession& session) override;
};
