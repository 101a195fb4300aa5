/*
 * On OK, drops two levels of the session's history and moves the module back with a left arrow
 * before replying.
 */
#include "MXTuneInSearchInfo.h"

#include "ServiceScreen.h"
#include "StreamSession.h"

MXTuneInSearchInfo::MXTuneInSearchInfo() : MXInfo("TuneIn Search Info", "") {
  setButtons(okButton(), theNullButton, theNullButton);
}

void MXTuneInSearchInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXTuneInSearchInfo::selectItem(", {n, reqId});
  session.popContext(2);
  sendModuleLeftArrow();
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
