// The result of adding or removing a TuneIn favourite (the rate key on a
// TuneIn stream). OK returns the keypad to the browse position of the stream
// that plays.
#pragma once

#include "MXCommon.h"

class MXTuneInFavoriteInfo : public MXInfo {
 public:
  MXTuneInFavoriteInfo();

  // The info code (d1) of the InfoScreen message that announces a result.
  static int infoId() { return kInfoId; }

  // Each replaces the title and the text.
  void setAdded();
  void setRemoved();
  void setError();

  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  static constexpr int kInfoId = 5;

  void setResult(const char* title, const char* text);
};
