/*
 * Asks before this room becomes a party host; once confirmed, it sets the host flag, deals with
 * AirPlay and then queues the choice for the module.
 */
#include "MXPartyShare.h"

#include "Locale.h"
#include "ServiceScreen.h"
#include "Streamer.h"
#include "StreamerTask.h"

MXPartyShare::MXPartyShare()
    : MXPartyDialog("Start Sharing?", confirmButton("Share"), cancelButton(), kDialogLevels) {}

void MXPartyShare::setPrompt(StreamSession& session, const std::string&) {
  // Each prompt is translated as one string, so its wording and line breaks together form the key
  // that tr looks up.
  text_ = tr(wantsLongPrompts(session)
                 ? "Press OK to start sharing. Press Back to cancel.\n"
                   "You can join this party from another room by selecting Party->Join Party.\n"
                   "Please note that due to licensing restrictions, AirPlay streaming to this "
                   "device will be disabled while sharing."
                 : "Would you like to start sharing?\n"
                   "You can join this party from another room by selecting Party->Join Party.\n"
                   "Please note that due to licensing restrictions, AirPlay streaming to this "
                   "device will be disabled while sharing.");
}

void MXPartyShare::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyShare::selectItem(", {n, reqId});
  // On cancel the levels are already popped, and neither the host flag nor AirPlay is touched.
  if (!leaveDialog(n, session)) return;
  Streamer& streamer = theStreamer();
  streamer.setPartyHost(true);
  // Both AirPlay calls come before the task is queued, so the module is not asked to start the
  // party first.
  streamer.airPlayPrevent(session);
  streamer.airPlayBusy(session);
  queueTask(static_cast<int>(StreamerTaskType::SelectAbsoluteItem), session, reqId, 0, 0);
}
