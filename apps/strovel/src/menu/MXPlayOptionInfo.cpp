/*
 * Shows what the module reported about a Pandora option and finds the way out of it. setResult
 * shapes the text and picks the buttons; selectItem later reads the stored text and screen id to
 * choose between the station list and Now Playing. Leaving the options unwinds the keypad's
 * session and then copies its levels to the Streamer's own.
 */
#include "MXPlayOptionInfo.h"

#include <algorithm>
#include <iterator>

#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

// Module texts shown with a closing full stop (exact matches only).
const char* const kTextsWithoutStop[] = {
    "Station deleted, please select a new station",
    "Pandora will play more music like this",
    "This track won't play again on this station",
    "Station Created",
    "Station Saved",
};
constexpr const char* kUnavailableOption = "Context Menu Not Available";
constexpr const char* kUnavailableOptionText = "This option is not currently available.";
// A text holding this tells of a deleted station: OK leads to the list.
constexpr const char* kDeletedStationMark = "please select a new station";

constexpr size_t kMinOptionLevels = 3;
constexpr const char* kCreateStationTitle = "Create New Station";

bool needsFullStop(const std::string& text) {
  return std::find(std::begin(kTextsWithoutStop), std::end(kTextsWithoutStop), text) !=
         std::end(kTextsWithoutStop);
}

}  // namespace

MXPlayOptionInfo::MXPlayOptionInfo() : MXInfo("", "") {}

MXPlayOptionInfo::MXPlayOptionInfo(const std::string& title, const std::string& text)
    : MXInfo(title, text) {}

void MXPlayOptionInfo::setResult(int screenId, const std::string& title, const std::string& text) {
  cmx << "MXPlayOptionInfo::setResult(" << screenId << ", " << title << ", " << text << ")"
      << std::endl;
  std::string shown = text;
  // The match is exact: "Station Saved" becomes "Station Saved.", while a text that already ends
  // in a full stop stays as it is.
  if (needsFullStop(shown)) {
    shown += ".";
  } else if (screenId == kFeedbackScreen && shown == kUnavailableOption) {
    shown = kUnavailableOptionText;
  }
  screenId_ = screenId;
  name_ = title;
  text_ = shown;
  if (screenId == kExplanationScreen) {
    setButtons(okButton(), theNullButton, theNullButton);
  } else {
    // No buttons: the keypad shows the text until the module task moves on.
    buttons_.clear();
  }
}

void MXPlayOptionInfo::goBack(unsigned levels, int reqId, StreamSession& session) {
  log("MXPlayOptionInfo::goBack(", {levels, reqId});
  // The levels argument is only logged, since the distance depends on where the session stands.
  leavePlayOptions(session);
  reply(StreamerEvent::GoBackStatus, reqId, session);
}

void MXPlayOptionInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPlayOptionInfo::selectItem(", {n, reqId});
  // Looks for a part of the text, because setResult may have added a full stop to the
  // deleted-station message.
  if (text_.find(kDeletedStationMark) != std::string::npos) {
    // The GoTo task answers with the station list.
    session.popToTop();
    queueTask(static_cast<int>(StreamerTaskType::GoTo), session, reqId, StreamSource_Pandora, 0);
    return;
  }
  // Only the explanation steps the module back and leaves the option levels; other screen ids just
  // answer with Now Playing.
  if (screenId_ == kExplanationScreen) {
    sendModuleLeftArrow();
    leavePlayOptions(session);
  }
  replyNowPlaying(reqId, session);
}

void MXPlayOptionInfo::leavePlayOptions(StreamSession& session) {
  // Must come before the copy, which would otherwise hand over the option levels too.
  unwindSession(session);
  theStreamer().session().copyContextList(session);
}

void MXPlayOptionInfo::unwindSession(StreamSession& session) {
  // Stops at the station list row, at the station creation title or below three levels. With
  // neither of the first two met, a session of five levels is popped to two, then to one, and the
  // push makes it two again.
  while (session.previousSelectedId() != kStationListRowId &&
         session.contextCount() >= kMinOptionLevels && session.title() != kCreateStationTitle) {
    session.popContext(1);
  }
  session.popContext(1);
  session.pushContext();
}
