/*
 * Collects a search text and hands it to the module as a task, keeping the session's history in
 * step with the module's own search view. Leaving by Back or Home first sends the module a left
 * arrow, then drops the search levels.
 */
#include "MXTuneInSearch.h"

#include "Locale.h"
#include "ServiceScreen.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "dbstrm.h"

namespace {
constexpr unsigned kSearchField = 0;
}  // namespace

MXTuneInSearch::MXTuneInSearch()
    : MXTextEntry("TuneIn Search", "Enter search string"),
      resultsMenu_(tr("TuneIn Search Results")) {
  // Creates the single field, so userText_[kSearchField] is valid even if nothing is typed.
  userText_.assign(1, std::string());
}

void MXTuneInSearch::select(int reqId, StreamSession& session) {
  log("MXTuneInSearch::select(", {reqId});
  resetStart();
  add(&resultsMenu_, 1);
  MXCommon::select(reqId, session);
}

void MXTuneInSearch::selectItem(int n, int reqId, StreamSession& session) {
  cmx << "MXTuneInSearch::selectItem(" << n << ", " << reqId << ")" << std::endl;
  // Two levels go and a fresh one is added: from depth 5 to 3, then 4.
  session.popContext(2);
  session.pushContext();
  queueTask(static_cast<int>(StreamerTaskType::TuneInSearch), session, reqId, 0, 0,
            userText_[kSearchField]);
}

void MXTuneInSearch::goBack(unsigned levels, int reqId, StreamSession& session) {
  log("MXTuneInSearch::goBack(", {levels, reqId});
  sendModuleLeftArrow();
  session.popContext(kSearchLevels);
  // The GoTo task takes over the request here, whereas goHome replies itself.
  queueTask(static_cast<int>(StreamerTaskType::GoTo), session, reqId, StreamSource_TuneIn, 0);
}

void MXTuneInSearch::goHome(int reqId, StreamSession& session) {
  log("MXTuneInSearch::goHome(", {reqId});
  sendModuleLeftArrow();
  session.popContext(kSearchLevels);
  reply(StreamerEvent::GoBackStatus, reqId, session);
}
