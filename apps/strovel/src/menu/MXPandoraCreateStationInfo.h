// "Create Station": the button-less screen the AddStation task shows while
// the module searches for stations, and when creating the chosen station
// failed. The task moves the keypad on by itself; the screen takes no
// choice.
#pragma once

#include <string>

#include "MXCommon.h"
#include "StrovelCodes.h"

class MXPandoraCreateStationInfo : public MXInfo {
 public:
  static constexpr const char* kMaximumStationsError = "Maximum Stations reached.";

  MXPandoraCreateStationInfo();

  // Shows that the module searches for the text.
  void showSearching(const std::string& searchText, int reqId, StreamSession& session);
  // Shows why the module could not create the station from the result.
  void showResult(int code, const std::string& stationName, int reqId, StreamSession& session);
  // The text the failure of a code shows.
  static std::string resultText(int code, const std::string& stationName);

  // Never offered a choice: a call is a broken invariant.
  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  // Becomes the only row of the session's current level and opens there.
  void show(const std::string& text, int reqId, StreamSession& session);
};
