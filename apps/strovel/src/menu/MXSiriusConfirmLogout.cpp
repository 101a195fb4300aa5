/*
 * Asks for confirmation and on OK starts a logout that runs as a queued task. The session is back
 * at the top menu, with a progress notice posted to it, without waiting for the task's outcome.
 */
#include "MXSiriusConfirmLogout.h"

#include "BcReg.h"
#include "FatalReport.h"
#include "Locale.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StreamerUtil.h"

REPORT_MODULE("apps/strovel/src/MXSiriusConfirmLogout.cpp");

namespace {
// The module wants some text in both account fields of a logout.
constexpr const char* kLogoutFiller = "------";
}  // namespace

MXSiriusConfirmLogout::MXSiriusConfirmLogout() : MXInfo("Logout", "") {
  setButtons(okButton(), cancelButton(), theNullButton);
}

const std::string MXSiriusConfirmLogout::info(StreamSession& session) {
  // Chosen anew on each call, because the wording depends on the session that asks.
  text_ =
      wantsLongPrompts(session)
          ? tr("If you want to logout of SiriusXM, press OK. If not, press the Back/Prev button.")
          : tr("Are you sure that you want to logout of SiriusXM?");
  return text_;
}

void MXSiriusConfirmLogout::select(int reqId, StreamSession& session) {
  log("MXSiriusConfirmLogout::select(", {reqId});
  MXCommon::select(reqId, session);
}

void MXSiriusConfirmLogout::selectItem(int n, int reqId, StreamSession& session) {
  log("MXSiriusConfirmLogout::selectItem(", {n, reqId});
  // OK is button 0, the only one expected to arrive here.
  ASSERT(n == 0);
  queueTask(static_cast<int>(StreamerTaskType::Logout), session, reqId, BC_SERVICE_SIRIUSXM, 0,
            kLogoutFiller, kLogoutFiller);
  session.popToTop();
  Msg notice(StreamerEvent::InfoTextChange, MenuReply_Done, 0);
  notice.sData = tr("Logging out") + "...";
  postMsg(session.name(), notice);
  Streamer& streamer = theStreamer();
  // Sent only while SiriusXM is the streamer's mode, so that a logout does not stop another
  // source.
  if (streamer.isSiriusMode()) streamer.sendControl(StreamerControl_Stop, reqId, session);
}
