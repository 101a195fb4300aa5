/*
 * Shows a fixed notice after a refused sign-out and, on OK, moves the session to the levels of the
 * now-playing session.
 */
#include "MXPandoraInvalidLogout.h"

#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"

MXPandoraInvalidLogout::MXPandoraInvalidLogout()
    : MXInfo("Logout Failed", "Pandora is performing system maintenance. Please try again later") {
  setButtons(okButton(), theNullButton, theNullButton);
}

void MXPandoraInvalidLogout::select(int reqId, StreamSession& session) {
  log("MXPandoraInvalidLogout::select(", {reqId});
  MXCommon::select(reqId, session);
}

void MXPandoraInvalidLogout::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraInvalidLogout::selectItem(", {n, reqId});
  // The session takes over these levels before the keypad is answered, so the reply finds it
  // already there.
  session.copyContextList(theStreamer().getNowPlayingSession());
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
