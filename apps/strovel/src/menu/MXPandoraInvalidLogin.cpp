/*
 * Shows the module's reason for a refused Pandora login, fetched when the text is asked for rather
 * than stored in the screen. OK returns to the top level and selects its chosen row again.
 */
#include "MXPandoraInvalidLogin.h"

#include "BcModule.h"
#include "BcReg.h"
#include "Locale.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

MXPandoraInvalidLogin::MXPandoraInvalidLogin() : MXInfo("Login Failed", "") {
  setButtons(okButton(), theNullButton, theNullButton);
}

const std::string MXPandoraInvalidLogin::info(StreamSession&) {
  log("MXPandoraInvalidLogin::info(");
  BcModule* module = theBcModule();
  // Without a module the notice has no text.
  return module ? tr(module->acctStatusInfo(BC_SERVICE_PANDORA)) : std::string();
}

void MXPandoraInvalidLogin::select(int reqId, StreamSession& session) {
  log("MXPandoraInvalidLogin::select(", {reqId});
  MXCommon::select(reqId, session);
}

void MXPandoraInvalidLogin::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraInvalidLogin::selectItem(", {n, reqId});
  // The top level's chosen row is the Pandora entry, which reopens its form.
  session.popToTop();
  // The reopened screen receives the request id, so no reply is sent here.
  session.currentContext().selectedMx()->select(reqId, session);
}
