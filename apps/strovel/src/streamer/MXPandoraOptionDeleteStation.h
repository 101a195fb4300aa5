// "Delete Station": asks before the playing Pandora station is deleted.
// Delete queues the DeleteStation task; the prompt quotes the station and
// its wording follows the keypad's display style.
#pragma once

#include <string>

#include "MXCommon.h"

class MXPandoraOptionDeleteStation : public MXInfo {
 public:
  MXPandoraOptionDeleteStation();

  void setStationName(const std::string& name) { stationName_ = name; }
  const std::string info(StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  std::string stationName_;
};
