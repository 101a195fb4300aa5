/*
 * Turns the module's SiriusXM account status into a message and leads the user back to the screen
 * that started the login. The status is not passed in: info reads it from the module at each
 * showing, so whoever opens this screen must have the status in place first. OK unwinds the
 * session's history by two levels and selects again whatever entry is chosen there.
 */
#include "MXSiriusInvalidLogin.h"

#include "BcModule.h"
#include "BcReg.h"
#include "Locale.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

namespace {

// By account status, 0 to 29; status 0 (signed in) never shows this screen.
const char* const kStatusTexts[] = {
    "Unknown error. Please contact your Halvaine Installer.",
    "General Error (SiriusXM). Please contact your Halvaine Installer.",
    "Unknown Error (SiriusXM). Please contact your Halvaine Installer.",
    "Invalid Device (SiriusXM). Please contact your Halvaine Installer.",
    "Service Not Found (SiriusXM). Please contact your Halvaine Installer.",
    "Upgrade Required (SiriusXM). Please contact your Halvaine Installer.",
    "Missing Parameter Error (SiriusXM). Please contact your Halvaine Installer.",
    "Service Unavailable (SiriusXM). Please contact your Halvaine Installer.",
    "Firmware Update Required (SiriusXM). Please contact your Halvaine Installer.",
    "Invalid Device ID (SiriusXM). Please contact your Halvaine Installer.",
    "Device Temporarily Unavailable (SiriusXM). Please try again later.",
    "Device Disabled (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication Required (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication password is incorrect (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication Failed (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication session has expired (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication (SiriusXM): Invalid Sequence Error. Please contact your Halvaine Installer.",
    ("Authentication (SiriusXM): Bad Session Error. If this persists, please contact Halvaine "
     "Technical Support."),
    "Password expired (SiriusXM). Please contact your Halvaine Installer.",
    "Invalid Client Certificate (SiriusXM). Please contact your Halvaine Installer.",
    "Insufficient Authentication Level Error (SiriusXM). Please contact your Halvaine Installer.",
    "Services Login Required. Please contact your Halvaine Installer.",
    "The Username and Password are not valid. Please try again or contact SiriusXM to subscribe.",
    "External Authorization Required (SiriusXM). Please contact your Halvaine Installer.",
    "Channel Lineup Out Of Date (SiriusXM). Please contact your Halvaine Installer.",
    "Radio Authentication Failure (SiriusXM). Please contact your Halvaine Installer.",
    "Free SiriusXM trial expired. Please contact SiriusXM to subscribe.",
    "Unable to Login. Please contact SiriusXM support.",
    "Unable to Login. Please contact SiriusXM support.",
    "Unable to Login (SiriusXM). You have exceeded the maximum daily logins.",
};
// Derived from the table, so the bound in statusText follows when a text is added. A text's
// position is its status, so new ones belong at the end.
constexpr unsigned kStatusCount = sizeof kStatusTexts / sizeof kStatusTexts[0];

}  // namespace

MXSiriusInvalidLogin::MXSiriusInvalidLogin() : MXInfo("Login Failed", "") {
  setButtons(okButton(), theNullButton, theNullButton);
}

std::string MXSiriusInvalidLogin::statusText(int status) {
  // A negative status is a large unsigned one: unknown as well.
  const unsigned code = static_cast<unsigned>(status);
  // Status 22 gives the text about an invalid user name and password; 30 and -1 both fall outside
  // the 30 entries and give entry 0.
  return kStatusTexts[code < kStatusCount ? code : 0];
}

const std::string MXSiriusInvalidLogin::info(StreamSession&) {
  log("MXSiriusInvalidLogin::info(");
  BcModule* module = theBcModule();
  // Without a module the status counts as 0, which gives the unknown-error text.
  const int status = module ? module->acctStatus(BC_SERVICE_SIRIUSXM) : 0;
  return tr(statusText(status));
}

void MXSiriusInvalidLogin::select(int reqId, StreamSession& session) {
  log("MXSiriusInvalidLogin::select(", {reqId});
  // The level is opened before the reply, so a keypad that asks for the info on receiving the
  // reply already finds this screen current. MXSiriusMain::login calls this directly when a field
  // is empty.
  MenuExtension::select(reqId, session);
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}

void MXSiriusInvalidLogin::selectItem(int n, int reqId, StreamSession& session) {
  log("MXSiriusInvalidLogin::selectItem(", {n, reqId});
  // One level is this screen's own and the other is the form's. What remains is the level in which
  // the SiriusXM entry was chosen, so its selected item is the form's screen. The pop has to come
  // before currentContext() is read.
  session.popContext(2);
  const MenuItem& selected = session.currentContext().selected();
  if (selected.hasNoScreen()) {
    // The history was shorter than the screens expect: stay on the level
    // that is left instead of leaving the keypad waiting.
    reply(StreamerEvent::SelectItemStatus, reqId, session);
    return;
  }
  // Selecting the screen again, instead of only replying, makes it rebuild its rows for the
  // account status of this moment. The answer to the keypad is left to that screen, so nothing is
  // replied here.
  MenuExtension* screen = selected.mx();
  screen->select(reqId, session);
}
