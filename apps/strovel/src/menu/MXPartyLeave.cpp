#include "MXPartyLeave.h"

#include "MenuSystemServices.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

MXPartyLeave::MXPartyLeave()
    : MXPartyDialog("Leave Party?", confirmButton("Leave"), cancelButton(), kDialogLevels) {}

void MXPartyLeave::setPrompt(StreamSession& session, const std::string&) {
  // Stored in English: the info is translated when shown.
  text_ = wantsLongPrompts(session) ? "Press OK to leave party. Press Back to cancel."
                                    : "Would you like to leave this party?";
}

void MXPartyLeave::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyLeave::selectItem(", {n, reqId});
  if (!leaveDialog(n, session)) return;
  // The module's answer to the choice answers the keypad.
  queueTask(static_cast<int>(StreamerTaskType::SelectAbsoluteItem), session, reqId, 0, 0);
  MENU_PostToSystem(Msg(StreamerEvent::PartyLeave, 0, 0));
}
