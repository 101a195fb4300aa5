/*
 * Shows a translated one-button notice and turns its single row into a queued GoHome task. The
 * task carries the request id, so selectItem sends no reply itself.
 */
#include "MXAirPlayInUse.h"

#include "FatalReport.h"
#include "Locale.h"
#include "ServiceScreen.h"
#include "StreamerTask.h"

REPORT_MODULE("apps/strovel/src/MXAirPlayInUse.cpp");

MXAirPlayInUse::MXAirPlayInUse()
    : MXInfo(tr("AirPlay In Use"),
             tr("To make another media selection, please discontinue AirPlay streaming.")) {
  setButtons(okButton(), theNullButton, theNullButton);
}

void MXAirPlayInUse::select(int reqId, StreamSession& session) {
  log("MXAirPlayInUse ::select(", {reqId});
  MXInfo::select(reqId, session);
}

void MXAirPlayInUse::selectItem(int n, int reqId, StreamSession& session) {
  log("MXAirPlayInUse ::selectItem(", {n, reqId});
  // With one button, a row other than 0 is a broken invariant.
  ASSERT(n == 0);
  queueTask(static_cast<int>(StreamerTaskType::GoHome), session, reqId, 0, 0);
}
