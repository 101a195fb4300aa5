/*
 * Does the level counting for the party dialogs: an answer leaves the dialog's two levels, Back a
 * number fixed by each screen.
 */
#include "MXPartyDialog.h"

#include "StreamSession.h"

MXPartyDialog::MXPartyDialog(const std::string& title, const MXButton& first,
                             const MXButton& second, int backLevels)
    : MXInfo(title, ""), backLevels_(backLevels) {
  setButtons(first, second, theNullButton);
}

bool MXPartyDialog::leaveDialog(int n, StreamSession& session) {
  // Pops before n is looked at, so a cancelled dialog is left too.
  session.popContext(kDialogLevels);
  return n == 0;
}

void MXPartyDialog::goBack(unsigned levels, int reqId, StreamSession& session) {
  session.popContext(backLevels_);
  MXCommon::goBack(levels, reqId, session);
}
