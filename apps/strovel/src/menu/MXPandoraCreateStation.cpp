/*
 * Presents a text entry for a station search and passes the confirmed text on as an AddStation
 * task through the base class's confirm, which also takes the request id.
 */
#include "MXPandoraCreateStation.h"

#include "FatalReport.h"
#include "StreamerTask.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/MXPandoraCreateStation.cpp");

MXPandoraCreateStation::MXPandoraCreateStation()
    : MXPandoraTextEntry("New Station", "Enter search string", searchResults_) {}

std::string MXPandoraCreateStation::getUserText(unsigned, StreamSession&) {
  const std::string value;
  cmx << "MXPandoraCreateStation::getUserText = " << value << std::endl;
  return value;
}

void MXPandoraCreateStation::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraCreateStation::selectItem(", {n, reqId});
  // The entry has one field, so row 0 is the one valid choice.
  ASSERT_MSG_SHOWN(n == 0, "(n==0)", "selected item must be 0");
  confirm(StreamerTaskType::AddStation, reqId, session);
}
