/*
 * Shows a fixed one-button notice; OK drops the session to its top level and answers the request
 * directly, since no other screen is opened to do so.
 */
#include "MXPandoraInvalidCountry.h"

#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "StreamerEvent.h"

MXPandoraInvalidCountry::MXPandoraInvalidCountry()
    : MXInfo("", "Sorry, Pandora is not available in this country") {
  setButtons(okButton(), theNullButton, theNullButton);
}

void MXPandoraInvalidCountry::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraInvalidCountry::selectItem(", {n, reqId});
  session.popToTop();
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
