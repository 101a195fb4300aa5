/*
 * Ends this room's hosting once the prompt is confirmed: the host flag is cleared, the choice is
 * queued for the module, and AirPlay is allowed again last.
 */
#include "MXPartyStop.h"

#include "ServiceScreen.h"
#include "Streamer.h"
#include "StreamerTask.h"

MXPartyStop::MXPartyStop()
    : MXPartyDialog("Stop Sharing?", confirmButton("Stop"), cancelButton(), kDialogLevels) {}

void MXPartyStop::setPrompt(StreamSession& session, const std::string&) {
  // Stored in English: the info is translated when shown.
  text_ = wantsLongPrompts(session) ? "Press OK to stop sharing. Press Back to cancel."
                                    : "Would you like to stop sharing?";
}

void MXPartyStop::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyStop::selectItem(", {n, reqId});
  // A cancel leaves the room as host and AirPlay as it was.
  if (!leaveDialog(n, session)) return;
  Streamer& streamer = theStreamer();
  streamer.setPartyHost(false);
  queueTask(static_cast<int>(StreamerTaskType::SelectAbsoluteItem), session, reqId, 0, 0);
  // The reverse of MXPartyShare, which deals with AirPlay before it queues the task.
  streamer.airPlayBusy(session);
  streamer.airPlayAllow(session);
}
