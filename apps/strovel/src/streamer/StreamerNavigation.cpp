// The Streamer's navigation: lists, back, home, jump, item selection and
// page size, each handed to the screen that owns the session's current menu
// or queued for the module. goBack answers at once on most routes and
// repairs a history that no longer fits the top menu.
#include <algorithm>

#include "BcModule.h"
#include "BcReg.h"
#include "Locale.h"
#include "ProductIdentity.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StringUtils.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

// The top menu lists "Now Playing", then "Party" when enabled, then the
// providers: the first provider's row has id 2, or 3 with Party.
constexpr int kFirstProviderRowId = 2;

// The characters the module's jump key takes.
bool isJumpCharacter(unsigned char c) { return c > 33 && c < 126; }

constexpr const char* kJoinPartyTitle = "Join Party";
constexpr const char* kTuneInTitle = "TuneIn";
constexpr const char* kSearchTitle = "Search";

}  // namespace

void Streamer::replyGoBack(int reqId, StreamSession& session) {
  postMsg(session.name(), Msg(StreamerEvent::GoBackStatus, MenuReply_Done, reqId));
}

void Streamer::backToTopMenu(int reqId, StreamSession& session) {
  session.clear();
  replyGoBack(reqId, session);
}

int Streamer::topMenuLine(int mode) const {
  const std::vector<int>& modes = mainMenu_->selectedModes();
  const auto found = std::find(modes.rbegin(), modes.rend(), mode);
  if (found == modes.rend()) return -1;
  const int position = static_cast<int>(modes.rend() - found) - 1;
  return position + kFirstProviderRowId + (isPartyEnabled() ? 1 : 0);
}

int Streamer::mainMenuItemId(int providerMode, StreamSession& session) {
  // The line follows the main-menu table as it is now; a history built
  // before a provider was removed must not select a line that is gone.
  const int id = topMenuLine(providerMode);
  if (id < 1) return -1;
  std::vector<MenuItem> choices;
  session.currentContext().getChoiceList(choices);
  return static_cast<size_t>(id) <= choices.size() ? id : -1;
}

bool Streamer::selectMainMenuItem(int providerMode, StreamSession& session) {
  const int id = mainMenuItemId(providerMode, session);
  if (id < 1) {
    cstreamer << "Streamer::selectMainMenuItem() provider " << providerMode
              << " is not in the top menu" << std::endl;
    return false;
  }
  session.currentContext().selectedItem(static_cast<unsigned>(id - 1));
  return true;
}

void Streamer::getList(unsigned start, unsigned count, int reqId, StreamSession& session) {
  if (session.atTop()) {
    mainMenuScreen()->getList(start, count, reqId, session);
    return;
  }
  MenuExtension* mx = currentMx(session);
  if (mx != this) {
    mx->getList(start, count, reqId, session);
    return;
  }
  queueTask(StreamerTaskType::GetList, session, reqId, static_cast<int>(start),
            static_cast<int>(count));
}

void Streamer::goHome(int reqId, StreamSession& session) {
  MenuExtension* mx = currentMx(session);
  if (mx != this && mx != nullptr) {
    mx->goHome(reqId, session);
    return;
  }
  queueTask(StreamerTaskType::GoHome, session, reqId);
}

void Streamer::jump(char c, int reqId, StreamSession& session) {
  const unsigned char letter = static_cast<unsigned char>(c);
  if (!isJumpCharacter(letter)) {
    cstreamer << "Streamer::jump() refusing character " << static_cast<int>(letter) << std::endl;
    postMsg(session.name(), Msg(StreamerEvent::JumpStatus, MenuReply_Failed, reqId));
    return;
  }
  queueTask(StreamerTaskType::Jump, session, reqId, letter);
}

void Streamer::selectItem(int n, int reqId, StreamSession& session) {
  cstreamer << "Streamer::selectItem() n: " << n << " reqID: " << reqId
            << " session: " << session_.name() << std::endl;
  if (session.atTop()) {
    mainMenuScreen()->selectItem(n, reqId, session);
    return;
  }
  MenuExtension* mx = currentMx(session);
  if (mx != this) {
    mx->selectItem(n, reqId, session);
    return;
  }
  // Joining a party while AirPlay streams: the module must first refuse
  // AirPlay, report itself busy to it, then allow it again.
  if (isAirPlayStreaming() && session.title() == tr(kJoinPartyTitle)) {
    queueTask(StreamerTaskType::AirPlayPrevent, session, reqId, n);
    queueTask(StreamerTaskType::AirPlayBusy, session, reqId, n);
    queueTask(StreamerTaskType::AirPlayAllow, session, reqId, n);
  }
  queueTask(StreamerTaskType::SelectAbsoluteItem, session, reqId, n);
}

void Streamer::linesPerPage(unsigned n, int reqId, StreamSession& session) {
  cstreamer << "Streamer::linesPerPage() current: " << session.linesPerPage() << " new: " << n
            << std::endl;
  const bool unchanged = session.linesPerPage() == n;
  session.setLinesPerPage(n);
  // Shorter pages are cut from the module's page on the host.
  if (unchanged || n < kModulePageLines) return;
  cstreamer << "Streamer::linesPerPage() Setting to: " << n << std::endl;
  queueTask(StreamerTaskType::LinesPerPage, session, reqId, static_cast<int>(n));
}

int Streamer::selectedChoiceId(StreamSession& session) {
  return static_cast<int>(session.currentContext().selectedChoiceId());
}

bool Streamer::goBackPandoraRoute(const std::string& bc, int reqId, StreamSession& session) {
  const int line = topMenuLine(ProviderMode_Pandora);
  if (line < 0) return false;
  const std::string s = std::to_string(line);
  if (bc == s + "10") bcModule().drcCmdLeftArrow();
  if (bc.compare(0, s.size() + 3, s + "110") == 0 || bc.compare(0, s.size() + 3, s + "120") == 0) {
    session.popContext(2);
    bcModule().drcCmdLeftArrow();
    replyGoBack(reqId, session);
    return true;
  }
  return false;
}

bool Streamer::goBackTuneInSearchRoute(int reqId, StreamSession& session) {
  if (session.contextCount() < 2 || currentMx(session) != this) return false;
  auto context = session.begin();
  if (context->selected().description() != tr(kTuneInTitle)) return false;
  ++context;
  if (context->selected().description() != tr(kSearchTitle)) return false;
  // A search result cannot be walked back to; back lands on TuneIn's screen.
  session.popToTop();
  if (!selectMainMenuItem(ProviderMode_TuneIn, session)) {
    backToTopMenu(reqId, session);
    return true;
  }
  session.currentContext().selectedMx()->select(reqId, session);
  return true;
}

void Streamer::goBackFromStationList(int reqId, StreamSession& session) {
  if (!isPandoraMode()) {
    session.popContext(1);
    replyGoBack(reqId, session);
  } else if (bcModule().acctIsValid(BC_SERVICE_PANDORA)) {
    queueTask(StreamerTaskType::PandoraStationList, session, reqId);
  } else {
    session.popToTop();
    if (!selectMainMenuItem(ProviderMode_Pandora, session)) {
      backToTopMenu(reqId, session);
      return;
    }
    session.currentContext().selectedMx()->select(reqId, session);
  }
}

void Streamer::goBack(unsigned n, int reqId, StreamSession& session) {
  std::string bc = session_.historyString();
  StringUtils::removeWhitespace(bc);
  cstreamer << "Streamer::goBack() n: " << n << " reqID: " << reqId
            << " session: " << session_.name() << " bc: " << bc << std::endl;
  if (session.atTop()) {
    backToTopMenu(reqId, session);
    return;
  }
  if (isPandoraMode() && goBackPandoraRoute(bc, reqId, session)) return;
  if (goBackTuneInSearchRoute(reqId, session)) return;
  if (session.previousSelectedId() == kStationListRowId) {
    goBackFromStationList(reqId, session);
    return;
  }
  MenuExtension* mx = currentMx(session);
  if (mx == this) {
    session.popContext(1);
    replyGoBack(reqId, session);
  } else {
    mx->goBack(n, reqId, session);
  }
}
