/*
 * Asks the user to confirm and, on OK, queues the Logout task, so the screen itself changes no
 * credentials. The prompt is rebuilt at each info call.
 */
#include "MXPandoraConfirmLogout.h"

#include "BcReg.h"
#include "FatalReport.h"
#include "Locale.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"

REPORT_MODULE("apps/strovel/src/MXPandoraConfirmLogout.cpp");

namespace {

// What the Logout task overwrites the module's credentials with.
constexpr const char* kNoCredential = "------";

}  // namespace

MXPandoraConfirmLogout::MXPandoraConfirmLogout() : MXInfo("Sign Out", "") {
  setButtons(okButton(), cancelButton(), theNullButton);
}

const std::string MXPandoraConfirmLogout::info(StreamSession& session) {
  log("MXPandoraConfirmLogout::info(");
  text_ =
      tr(wantsLongPrompts(session)
             ? "If you want to Sign Out of Pandora, press OK. If not, press the Back/Prev button."
             : "Are you sure that you want to Sign Out of Pandora?");
  return text_;
}

// Calls MXCommon::select directly and so bypasses MXInfo::select, which would have the keypad draw
// a plain info screen.
void MXPandoraConfirmLogout::select(int reqId, StreamSession& session) {
  log("MXPandoraConfirmLogout::select(", {reqId});
  MXCommon::select(reqId, session);
}

void MXPandoraConfirmLogout::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraConfirmLogout::selectItem(", {n, reqId});
  // Row 0 is the one choice that means signing out.
  ASSERT(n == 0);
  theStreamer().queueTask(StreamerTaskType::Logout, session, reqId, BC_SERVICE_PANDORA, 0,
                          kNoCredential, kNoCredential);
  // Posted straight after queueing, without waiting for the task, so it reports progress and not a
  // result.
  Msg signingOut(StreamerEvent::InfoTextChange, 1, reqId);
  signingOut.sData = tr("Signing out") + "...";
  postMsg(session.name(), signingOut);
}
