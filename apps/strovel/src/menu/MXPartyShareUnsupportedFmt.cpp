/*
 * Tells the keypad why the current content cannot be shared, choosing the wording from the
 * Streamer's provider mode. Opening the screen also sends the module Home, so OK has only to
 * answer with Now Playing.
 */
#include "MXPartyShareUnsupportedFmt.h"

#include "BcModule.h"
#include "Locale.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

MXPartyShareUnsupportedFmt::MXPartyShareUnsupportedFmt()
    : MXPartyDialog("Could not share.", okButton(), theNullButton, kNoBackLevels) {}

void MXPartyShareUnsupportedFmt::setPrompt(StreamSession&, const std::string&) {
  // The mode is read once, when the prompt is set; the text does not follow a later change of
  // provider.
  text_ = tr(theStreamer().providerMode() == ProviderMode_LocalService
                 ? "I'm sorry, Spotify content cannot be shared.\n"
                   "If you would like to start a new party session, please select different "
                   "content."
                 : "I'm sorry, High Definition audio cannot be shared.\n"
                   "If you would like to start a new party session, please select different "
                   "content.");
}

void MXPartyShareUnsupportedFmt::select(int reqId, StreamSession& session) {
  log("MXPartyShareUnsupportedFmt::select(", {reqId});
  // Without a module the Home command is skipped and the screen still opens.
  if (BcModule* module = theBcModule()) module->drcCmdHome();
  MXInfo::select(reqId, session);
}

void MXPartyShareUnsupportedFmt::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyShareUnsupportedFmt::selectItem(", {n, reqId});
  if (n != 0) return;
  replyNowPlaying(reqId, session);
}
