#include "MXPandoraAcctInactiveInfo.h"

#include "BcModule.h"
#include "BcReg.h"
#include "PandoraAccount.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "dbstrm.h"

namespace {

// The id of the top-menu row that opens the provider's entry screen; -1 when
// the top menu has none.
int topMenuRowOf(int providerMode, StreamSession& session) {
  std::vector<MenuItem> rows;
  session.topContext().getChoiceList(rows);
  for (const MenuItem& row : rows) {
    if (row.mode() == providerMode) return static_cast<int>(row.id());
  }
  return -1;
}

}  // namespace

MXPandoraAcctInactiveInfo::MXPandoraAcctInactiveInfo()
    : MXInfo("Inactive Account", BC_PandoraInactiveAccountText()) {
  setButtons(okButton(), theNullButton, theNullButton);
}

void MXPandoraAcctInactiveInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraAcctInactiveInfo::selectItem(", {n, reqId});
  theBcModule()->acctStatus(BC_SERVICE_PANDORA, kPandoraCredentialsInvalid);
  session.popToTop();
  const int row = topMenuRowOf(ProviderMode_Pandora, session);
  if (row < 1) {
    // Pandora has left the top menu meanwhile: the keypad shows the top.
    cmx << "MXPandoraAcctInactiveInfo::selectItem() Pandora is not in the top menu" << std::endl;
    reply(StreamerEvent::SelectItemStatus, reqId, session);
    return;
  }
  session.currentContext().selectedItem(static_cast<unsigned>(row - 1));
  session.currentContext().selectedMx()->select(reqId, session);
}
