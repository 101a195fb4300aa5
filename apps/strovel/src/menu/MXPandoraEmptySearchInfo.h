// "Error": a blank station search or station name was entered. OK opens the
// text entry it came from again.
#pragma once

#include <string>

#include "MXCommon.h"

class MXPandoraEmptySearchInfo : public MXInfo {
 public:
  MXPandoraEmptySearchInfo();

  // Nothing is left of the text once every white-space character is gone.
  static bool isBlank(const std::string& text);

  // Answers the request that opened it.
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
};
