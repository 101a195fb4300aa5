/*
 * Shows a stored message as an info screen; both ways out cut the session's history back to the
 * top before they reply, each with its own status event.
 */
#include "MXServerError.h"

#include "Locale.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "StreamerEvent.h"

MXServerError::MXServerError(const std::string& errorText)
    : MXInfo("Error", ""), errorText_(errorText) {
  setButtons(okButton(), theNullButton, theNullButton);
}

// Translated at each showing, so errorText_ keeps the untranslated message.
const std::string MXServerError::info(StreamSession&) { return tr(errorText_); }

void MXServerError::goBack(unsigned, int reqId, StreamSession& session) {
  log("MXServerError::goBack(", {reqId});
  session.popToTop();
  reply(StreamerEvent::GoBackStatus, reqId, session);
}

void MXServerError::selectItem(int n, int reqId, StreamSession& session) {
  log("MXServerError::selectItem(", {n, reqId});
  session.popToTop();
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
