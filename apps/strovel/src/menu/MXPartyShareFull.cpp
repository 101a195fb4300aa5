/*
 * Explains that no party session is free and keeps the keypad on the screen until OK answers with
 * Now Playing. Unlike the dialogs that call leaveDialog, it pops no level itself.
 */
#include "MXPartyShareFull.h"

#include "Locale.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamerEvent.h"

MXPartyShareFull::MXPartyShareFull()
    : MXPartyDialog("Could not share.", okButton(), theNullButton, kNoBackLevels) {}

void MXPartyShareFull::setPrompt(StreamSession&, const std::string&) {
  text_ = tr(
      "I'm sorry, there are no party sessions available.\n"
      "You can create up to two parties, with up to four rooms participating in each party at any "
      "given time.\n"
      "To create a new party, stop sharing from one of the other rooms by selecting Party->Stop "
      "Sharing.");
}

void MXPartyShareFull::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyShareFull::selectItem(", {n, reqId});
  // Row 0 is OK; a different row leaves the screen as it is.
  if (n != 0) return;
  replyNowPlaying(reqId, session);
}
