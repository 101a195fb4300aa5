/*
 * Puts progress and failure texts of a station search on the keypad. Both public show functions
 * build their text and pass it to show, which installs this same screen as the session's row and
 * opens it, so one object serves both stages.
 */
#include "MXPandoraCreateStationInfo.h"

#include "BcDRC.h"
#include "FatalReport.h"
#include "Locale.h"
#include "StreamSession.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/MXPandoraCreateStationInfo.cpp");

MXPandoraCreateStationInfo::MXPandoraCreateStationInfo() : MXInfo("Create Station", "") {}

std::string MXPandoraCreateStationInfo::resultText(int code, const std::string& stationName) {
  const std::string error = BcDRC::pandoraErrorText(code);
  // The maintenance text stands alone, without the station's name.
  if (code == kMaintenanceCode) return error;
  // This compares text, so the constant must match the wording of pandoraErrorText exactly, or the
  // general message below appears instead.
  if (error == kMaximumStationsError) return "I'm sorry but you may only create 100 stations.";
  std::string text = "Failed to create station \"" + stationName + "\".";
  // A code without a text of its own leaves just the first sentence, such as: Failed to create
  // station "Jazz".
  if (!error.empty()) text += " " + error;
  return text;
}

void MXPandoraCreateStationInfo::showSearching(const std::string& searchText, int reqId,
                                               StreamSession& session) {
  cmx << "MXPandoraCreateStationInfo::showSearching(" << name() << ", " << searchText << ", "
      << reqId << ")" << std::endl;
  show("Searching for Stations that match \"" + searchText + "\"", reqId, session);
}

void MXPandoraCreateStationInfo::showResult(int code, const std::string& stationName, int reqId,
                                            StreamSession& session) {
  log("MXPandoraCreateStationInfo::showResult(", {code, reqId});
  show(resultText(code, stationName), reqId, session);
}

void MXPandoraCreateStationInfo::show(const std::string& text, int reqId, StreamSession& session) {
  buttons_.clear();
  setText(text);
  StreamContext& context = session.currentContext();
  context.addStartChoice(MenuItem(0, name(), this), -1);
  // The row must be chosen before selectedMx() can lead back to this screen.
  context.selectedItem(0);
  context.selectedMx()->select(reqId, session);
}

void MXPandoraCreateStationInfo::selectItem(int n, int reqId, StreamSession&) {
  log("MXPandoraCreateStationInfo::selectItem(", {n, reqId});
  ASSERT_MSG(false, "Called selectItem on an auto-transition INFO screen!");
}
