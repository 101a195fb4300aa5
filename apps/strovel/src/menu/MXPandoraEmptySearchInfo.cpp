/*
 * Reports a blank entry and, on OK, steps back to the row that opened the text entry and selects
 * it again. The blank test is offered to callers as a static function.
 */
#include "MXPandoraEmptySearchInfo.h"

#include "ServiceScreen.h"
#include "StreamSession.h"
#include "StreamerEvent.h"

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
// This screen's level and the text entry's level.
constexpr int kLevelsToTheEntryRow = 2;

}  // namespace

MXPandoraEmptySearchInfo::MXPandoraEmptySearchInfo()
    : MXInfo("Error", "You entered a blank string. Please try again.") {
  setButtons(okButton(), theNullButton, theNullButton);
}

bool MXPandoraEmptySearchInfo::isBlank(const std::string& text) {
  // An empty string counts as blank too; " a " does not.
  return text.find_first_not_of(kWhiteSpace) == std::string::npos;
}

void MXPandoraEmptySearchInfo::select(int reqId, StreamSession& session) {
  log("MXPandoraEmptySearchInfo::select(", {reqId});
  MXCommon::select(reqId, session);
}

void MXPandoraEmptySearchInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraEmptySearchInfo::selectItem(", {n, reqId});
  session.popContext(kLevelsToTheEntryRow);
  // The reopened entry gets the request id, so no reply is sent here.
  session.currentContext().selectedMx()->select(reqId, session);
}
