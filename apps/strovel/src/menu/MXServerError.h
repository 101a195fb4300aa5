// Shows an error message, typically a module source error, under the title
// "Error". OK and Back both leave it for the top menu.
#pragma once

#include <string>

#include "MXCommon.h"

class MXServerError : public MXInfo {
 public:
  explicit MXServerError(const std::string& errorText);

  // Set by the owner before each showing.
  void setErrorText(const std::string& text) { errorText_ = text; }

  // The message in the current language.
  const std::string info(StreamSession& session) override;
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  std::string errorText_;
};
