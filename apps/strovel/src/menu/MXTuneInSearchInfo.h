// "TuneIn Search Info": a TuneIn search that found nothing. The module task
// sets the text; OK leaves the empty result.
#pragma once

#include "MXCommon.h"

class MXTuneInSearchInfo : public MXInfo {
 public:
  MXTuneInSearchInfo();
  void selectItem(int n, int reqId, StreamSession& session) override;
};
