/*
 * Asks the user to confirm and, on OK, queues the DeleteStation task. The station name must be set
 * before info is called, since the prompt quotes it.
 */
#include "MXPandoraOptionDeleteStation.h"

#include "FatalReport.h"
#include "Locale.h"
#include "ProductTexts.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"

REPORT_MODULE("apps/strovel/src/MXPandoraOptionDeleteStation.cpp");

MXPandoraOptionDeleteStation::MXPandoraOptionDeleteStation() : MXInfo(kPandoraDeleteStation, "") {
  setButtons(confirmButton("Delete"), cancelButton(), theNullButton);
}

const std::string MXPandoraOptionDeleteStation::info(StreamSession& session) {
  log("MXPandoraOptionDeleteStation::info(");
  // A station named Jazz appears as "Jazz" with its quotes, in either wording.
  const std::string quoted = "\"" + stationName_ + "\"";
  text_ = tr(wantsLongPrompts(session) ? "If you want to delete " + quoted +
                                             ", press OK. If not, press the Back/Prev button."
                                       : "Are you sure that you want to delete " + quoted + "?");
  return text_;
}

void MXPandoraOptionDeleteStation::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraOptionDeleteStation::selectItem(", {n, reqId});
  ASSERT(n == 0);
  // The task is given no station name; stationName_ serves the prompt alone.
  theStreamer().queueTask(StreamerTaskType::DeleteStation, session, reqId);
}
