// The module task's message views: the module reports errors, confirmations
// and prompts as message screens (a screen id and a text). Connection and
// media errors become numbered source errors; Pandora, TuneIn and party
// messages go to their flows; the user's acknowledgement of the info screen
// a message produced tidies the session; and a message view that blocks a
// GoTo is left first.
//
// Everything here is the module's word: an unknown or unexpected screen gets
// one log line and the unknown-error answer, never a stop of the program.
#include <ostream>
#include <string>

#include "BcDRC.h"
#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "Msg.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

using Type = StreamerTaskType;

struct ScreenError {
  unsigned screenId;
  int code;
};
// Screen 82 is reported as 102 and screen 131 as 102 too.
const ScreenError kScreenErrors[] = {
    {79, 104},  {80, 110},  {81, 106},  {82, 102},  {83, 107},  {124, 109},
    {125, 103}, {126, 101}, {131, 102}, {302, 111}, {303, 112},
};

const char* const kUnknownError = "Unknown Error";
// Texts that make screens 79 and 83 Pandora and party messages.
const char* const kSubscriptionErrorText = "Pandora Subscription Error";
const char* const kSharedContentText = "This content can't be shared";

// PlayChange after a station was created: Loading, with the delay mark.
constexpr int kPlayStateLoading = 2;
constexpr int kCreatedPlayChangeMark = 800;

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool isPandoraPrompt(const BcMsgView& view) {
  return view.isPandoraRename() || view.isPandoraSearchWaiting();
}

// The number after the first "." of a screen id text ("102.3" gives 3);
// 0 without one.
int levelsOf(const std::string& screenIdText) {
  const size_t dot = screenIdText.find('.');
  if (dot == std::string::npos) return 0;
  int levels = 0;
  for (size_t i = dot + 1; i < screenIdText.size() && screenIdText[i] >= '0' &&
                           screenIdText[i] <= '9' && levels <= BcModuleStreamerTask::kMaxGoBackKeys;
       ++i)
    levels = levels * 10 + (screenIdText[i] - '0');
  return levels;
}

}  // namespace

int BcModuleStreamerTask::msgViewScreenToEvent() const {
  for (const ScreenError& entry : kScreenErrors)
    if (entry.screenId == msgView_.screenId()) return entry.code;
  cstrmtask << "BcModuleStreamerTask::msgViewScreenToEvent() Unsupported screenId "
            << msgView_.screenId() << std::endl;
  return 0;
}

void BcModuleStreamerTask::leaveMessage(int code) {
  bcModule()->drcCmdLeftArrow();
  Msg error(StreamerEvent::ErrorMsg, code, 0);
  error.sData = code == 0 ? kUnknownError : tr(STREAMER_SourceErrorText(code));
  taskProc()->post(error);
}

void BcModuleStreamerTask::unknownMessage(const std::string& why) {
  cstrmtask << "BcModuleStreamerTask::processMsgView() " << why << std::endl;
  leaveMessage(0);
}

void BcModuleStreamerTask::processMsgView(unsigned screenId, const std::string& text) {
  logOperation("processMsgView");
  cstrmtask << "screenId: " << screenId << ", (" << BcDRC::screenIdText(static_cast<int>(screenId))
            << ")  msgStr: " << text << std::endl;
  msgView_.set(screenId, text);
  if (!msgView_.isValid()) {
    unknownMessage("Invalid screen ID " + std::to_string(screenId));
    return;
  }
  BcModule& module = *bcModule();
  switch (screenId) {
    case 78: break;
    case 79:
      if (msgView_.isStationCreateFailed() || text == kSubscriptionErrorText) {
        pandoraMsg();
      } else {
        processSourceError(msgViewScreenToEvent());
      }
      break;
    case 80:
    case 81:
    case 125:
    case 131:
    case 302:
    case 303: processSourceError(msgViewScreenToEvent()); break;
    case 82:
    case 126: leaveMessage(msgViewScreenToEvent()); break;
    case 83:
      if (contains(text, kSharedContentText)) {
        partyMsg();
      } else {
        leaveMessage(msgViewScreenToEvent());
      }
      break;
    case 92:
      if (module.viewCbid() == BC_CBID_TUNEIN) {
        tuneinMsg();
      } else if (module.viewCbid() == BC_CBID_PANDORA) {
        pandoraMsg();
      } else {
        unknownMessage("Unsupported screenId " + std::to_string(screenId));
      }
      break;
    case 93:
    case 99:
    case 132: tuneinMsg(); break;
    case 124:
      if (msgView_.isSiriusUnauthorized()) processSourceError(msgViewScreenToEvent());
      break;
    case 230:
    case 232:
    case 233:
    case 234:
    case 250:
    case 253:
    case 263:
    case 498: pandoraMsg(); break;
    case 499:
      if (msgView_.isPartyFull()) {
        partyMsg();
      } else {
        pandoraMsg();
      }
      break;
    default: leaveMessage(0); break;
  }
}

void BcModuleStreamerTask::processMsgViewDone() {
  logOperation("processMsgViewDone");
  cstrmtask << "screenId: " << msgView_.screenId() << "  msgStr: [" << msgView_.text() << "]"
            << std::endl;
  BcModule& module = *bcModule();
  if (isPandoraPrompt(msgView_)) return;
  if (msgView_.isPandoraNotAvailable()) module.drcCmdStop();
  if (msgView_.isEmpty()) return;
  StreamSession* last = taskSession();
  if (last == nullptr) {
    msgView_.clear();
    return;
  }
  StreamSession& session = *last;
  if (session.contextCount() <= 1) {
    const bool stationDone = msgView_.isStationSaved() || msgView_.isStationCreated();
    msgView_.clear();
    if (stationDone)
      postTo(session.name(), Msg(StreamerEvent::InfoScreenDone, kInfoDoneNowPlaying, 0));
    return;
  }
  // A screen with soft buttons answers the keypad itself.
  const MenuItem& shown = (session.end() - 2)->selected();
  if (!shown.hasNoScreen() && !shown.mx()->buttons().empty()) {
    msgView_.clear();
    return;
  }
  int done = kInfoDoneBack;
  StreamSession* nowPlaying = getNowPlayingSession();
  if (msgView_.isScreen250()) {
    if (nowPlaying != nullptr && nowPlaying != &session) copySessionContexts(*nowPlaying, session);
    done = kInfoDoneNowPlaying;
  } else {
    session.popContext(2);
    if (session.currentContext().selected().type() == MenuItemType_NowPlaying) {
      cstrmtask << " -- selectedType is NowPlaying so pushing context" << std::endl;
      session.pushContext();
    }
  }
  if (msgView_.isPandoraOptionsUnavailable() || msgView_.isFeedbackNotAllowed()) {
    cstrmtask << " -- is Pandora Not Available Msg, scrid=" << module.browseScreenIdText()
              << std::endl;
    if (nowPlaying != nullptr && nowPlaying != &session) copySessionContexts(*nowPlaying, session);
    if (type() == Type::RenameStation) {
      module.drcCmdInformation();
      taskDone();
    } else if (!module.isPlayView()) {
      const std::string screenId = module.browseScreenIdText();
      if (screenId.find('.') != std::string::npos) {
        int levels = levelsOf(screenId);
        // The module's text decides the count; a level count beyond any
        // menu depth is cut so the keys stay few.
        if (levels > kMaxGoBackKeys) levels = kMaxGoBackKeys;
        cstrmtask << " -- Sending drcGoBack() " << levels << " times" << std::endl;
        for (int i = 0; i < levels; ++i) module.drcCmdLeftArrow();
      }
    }
  }
  if (msgView_.isStationCreated()) {
    taskDone();
    taskProc()->post(Msg(StreamerEvent::PlayChange, kPlayStateLoading, kCreatedPlayChangeMark));
  }
  if (msgView_.isFavoriteAdded() || msgView_.isScreen93() || msgView_.isScreen99() ||
      msgView_.isStationSaved() || msgView_.isStationCreated())
    done = kInfoDoneNowPlaying;
  msgView_.clear();
  StreamSession* own = streamerSession();
  if (own != nullptr && own != &session) copySessionContexts(session, *own);
  cstrmtask << " -- posting InfoScreenDone to " << session.name() << std::endl;
  postTo(session.name(), Msg(StreamerEvent::InfoScreenDone, done, 0));
}

void BcModuleStreamerTask::msgViewBail() {
  logOperation("msgViewBail");
  BcModule& module = *bcModule();
  if (!module.isMsgView()) {
    cstrmtask << " Not in MsgView." << std::endl;
    taskDone();
    return;
  }
  if (isPandoraPrompt(module.msgView())) {
    cstrmtask << " Stuck in Pandora Rename Station Screen. Sending GoHome." << std::endl;
    module.drcCmdHome();
  } else {
    step_ = 1;
  }
}
