#include "MXPartyShareAirPlay.h"

#include "Locale.h"
#include "ServiceScreen.h"

namespace {
// Back leaves one level more than MXCommon does; OK leaves the dialog
// first and then goes back the same way.
constexpr int kBackLevels = 1;
}  // namespace

MXPartyShareAirPlay::MXPartyShareAirPlay()
    : MXPartyDialog("Could not share.", okButton(), theNullButton, kBackLevels) {}

void MXPartyShareAirPlay::setPrompt(StreamSession&, const std::string&) {
  text_ =
      tr("I'm sorry. Due to licensing restrictions, it is not possible to share AirPlay content.\n"
         "To start sharing, please select a different content type.");
}

void MXPartyShareAirPlay::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyShareAirPlay::selectItem(", {n, reqId});
  if (!leaveDialog(n, session)) return;
  goBack(0, reqId, session);
}
