// The carrier of the module's party messages (the party is full, the
// content cannot be shared): the module task fills it before showing it.
// OK and Back both return; OK sends the keypad to Now Playing.
#pragma once

#include <string>

#include "MXCommon.h"

class MXPartyInfo : public MXInfo {
 public:
  MXPartyInfo();

  // The message's screen id, title and text (already translated); the
  // screen gets its OK button.
  void setInfo(int screenId, const std::string& title, const std::string& text);
  int screenId() const { return screenId_; }

  void selectItem(int n, int reqId, StreamSession& session) override;
  void goBack(unsigned levels, int reqId, StreamSession& session) override;

 private:
  int screenId_ = 0;
};
