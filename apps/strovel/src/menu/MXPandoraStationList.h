// "Station List": takes a signed-in keypad into the module's list of
// Pandora stations, or resumes the last Pandora stream.
#pragma once

#include "MXCommon.h"

class MXPandoraStationList : public MXMenu {
 public:
  MXPandoraStationList();
  // The module's list of stations.
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  void select(int reqId, StreamSession& session) override;
};
