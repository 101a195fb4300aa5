// The module's TuneIn search: the keypad types a search text, which becomes
// a TuneInSearch task; Back and Home leave the search for the TuneIn list.
#pragma once

#include "MXCommon.h"

class MXTuneInSearch : public MXTextEntry {
 public:
  MXTuneInSearch();

  // Opens the entry level with the results row.
  void select(int reqId, StreamSession& session) override;
  // The typed text is confirmed: the search task answers the keypad.
  void selectItem(int n, int reqId, StreamSession& session) override;
  // Back to the TuneIn top list, through the module.
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;

 private:
  // The levels of the module's search view below the TuneIn list.
  static constexpr int kSearchLevels = 3;

  MXMenu resultsMenu_;
};
