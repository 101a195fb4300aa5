#include "BcModuleStreamerTask.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "BcModule.h"
#include "FatalReport.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "Msg.h"
#include "ProductIdentity.h"
#include "StateMachine.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/BcModuleStreamerTask.cpp");

namespace {

using Type = StreamerTaskType;

const ModuleTaskServices kDefaultServices = {
    [] { return static_cast<StreamSession*>(nullptr); },
    [](StreamSession&) {},
};
ModuleTaskServices services = kDefaultServices;

struct SourceError {
  int code;
  const char* text;
};
const char* const kServerUnreachable =
    "Unable to communicate with Server. Please check network settings and try again.";
const SourceError kSourceErrors[] = {
    {101, "Unable to access server. Please try again or check your network settings."},
    {102, "Media Source is not responding. Please check network settings and try again."},
    {103, "USB device is not attached"},
    {104, kServerUnreachable},
    {105, "Unable to browse content. Please try again."},
    {106, kServerUnreachable},
    {107, "File Format Error."},
    {108, "Track Not Found."},
    {109, "Account can only be used on one device at a time."},
    {110, kServerUnreachable},
    {111, "Content currently not available. Please try again later."},
    {112, "Server maintenance is complete. Press MENU to log back into SiriusXM."},
};

// Stream source codes and the service ids (CBIDs) that open them; the media
// server has no GoTo and is reached with the Home key.
struct SourceCbid {
  unsigned source;
  int cbid;
};
const SourceCbid kSourceCbids[] = {
    {StreamSource_MediaServer, BC_CBID_DLNA},  {StreamSource_InternetRadio, BC_CBID_VTUNER},
    {StreamSource_LastFm, BC_CBID_LASTFM},     {StreamSource_Pandora, BC_CBID_PANDORA},
    {StreamSource_SiriusXM, BC_CBID_SIRIUSXM}, {StreamSource_TuneIn, BC_CBID_TUNEIN},
    {StreamSource_Usb, BC_CBID_USB},           {StreamSource_Party, BC_CBID_PARTY_MODE},
};

// The entry of a source the module can be sent to; null for another code.
const SourceCbid* sourceCbidOf(unsigned sourceCode) {
  for (const SourceCbid& entry : kSourceCbids)
    if (entry.source == sourceCode) return &entry;
  return nullptr;
}

// The titles of our screens as the dictionaries know them (untranslated).
const char* const kOptionsMenus[] = {"Pandora Options", "Rhapsody Options", "TuneIn Options"};
// The system screen that stands between two module levels of a path.
const char* const kCategoriesScreen = "Categories";

const char* const kIpConfig1Names[] = {
    "Networking/IpCfg/Config1/DHCPClient",
    "Networking/IpCfg/Config1/IP",
    "Networking/IpCfg/Config1/Mask",
    "Networking/IpCfg/Config1/DefGW",
    "Networking/IpCfg/Config1/DNSSrv1",
    "Networking/IpCfg/Config1/DNSSrv2",
    "Networking/IpCfg/Config1/Proxy",
    "Networking/IpCfg/Config1/ProxyServer",
    "Networking/IpCfg/Config1/ProxyServerPort",
};

// Jump letters the module takes: printable characters after the blank and
// the exclamation mark, before the tilde.
bool isJumpLetter(unsigned char c) { return c > 33 && c < 126; }

const char* const kBrowseLineZeroOfTheUsbTop = "102.1";
const char* const kPartyNamePrefix = "Party name:";

std::string historyText(const std::vector<unsigned>& history) {
  std::string text;
  for (unsigned id : history) text += std::to_string(id) + " ";
  return text;
}

// Whether the session stands at its top menu with no row chosen there: a
// level opened below it would belong to no row.
bool standsAtUnchosenTopMenu(StreamSession& session) {
  return session.atTop() && session.topContext().selectedChoiceId() == 0;
}

// The position of a module row in its level's choice list: the rows of
// screens first, then the module's rows that are shown.
unsigned choiceIndexOf(const StreamContext& level, unsigned moduleId) {
  unsigned index = static_cast<unsigned>(level.startChoices().size());
  for (const MenuItem& row : level.devChoices())
    if (row.id() < moduleId && !row.filter()) ++index;
  return index;
}

}  // namespace

void STREAMER_InstallModuleTaskServices(const ModuleTaskServices& installed) {
  services = installed;
}

void STREAMER_ResetModuleTaskServices() { services = kDefaultServices; }

const ModuleTaskServices& STREAMER_ModuleTaskServices() { return services; }

std::string STREAMER_SourceErrorText(int code) {
  for (const SourceError& error : kSourceErrors)
    if (error.code == code) return error.text;
  return "Unknown";
}

BcModuleStreamerTask::BcModuleStreamerTask(std::vector<std::string>* subscribers,
                                           BcModule* bcModule, StreamerTaskProc* taskProc)
    : ModuleStreamerTask(subscribers, bcModule, taskProc) {
  ipConfig1Names_.assign(std::begin(kIpConfig1Names), std::end(kIpConfig1Names));
}

BcModuleStreamerTask::~BcModuleStreamerTask() {}

// ---------------------------------------------------------------- helpers

void BcModuleStreamerTask::logOperation(const char* name) {
  DEBUG_TO(cstrmtask) << "BcModuleStreamerTask::" << name << "()" << std::endl;
}

void BcModuleStreamerTask::reply(int event, int status) { request().answer(event, status); }

void BcModuleStreamerTask::finish(int event, int status) {
  reply(event, status);
  taskDone();
}

bool BcModuleStreamerTask::ended() const { return type() == Type::None; }

int BcModuleStreamerTask::listPosition() const { return bcModule()->currentListPos(); }

bool BcModuleStreamerTask::cannotReach(unsigned target) const {
  int position = listPosition();
  int highest = bcModule()->listPosMax();
  if (position < 0) return true;
  return highest >= 0 && target > static_cast<unsigned>(highest);
}

void BcModuleStreamerTask::copySessionContexts(StreamSession& from, StreamSession& to) {
  to.copyContextList(from);
}

void BcModuleStreamerTask::refreshSessionList() {
  pSession()->popToTop();
  pSession()->pushContext();
  cacheChoices();
}

StreamSession* BcModuleStreamerTask::getNowPlayingSession() { return services.nowPlayingSession(); }

StreamSession* BcModuleStreamerTask::streamerSession() { return STREAMER_TaskServices().session(); }

// MENU also ends what the now-playing screen said of a stale list.
void BcModuleStreamerTask::openTopMenu(StreamSession& session) {
  setListStale(false);
  ModuleStreamerTask::openTopMenu(session);
}

void BcModuleStreamerTask::setListStale(bool stale) {
  StreamSession* nowPlaying = getNowPlayingSession();
  if (nowPlaying != nullptr) nowPlaying->setListStale(stale);
  if (stale) taskProc()->post(Msg(StreamerEvent::StaleMenuList, 0, 0));
}

bool BcModuleStreamerTask::isOptionsMenu(const MenuExtension* mx) {
  if (mx == nullptr) return false;
  return std::find(std::begin(kOptionsMenus), std::end(kOptionsMenus), mx->untranslatedName()) !=
         std::end(kOptionsMenus);
}

void BcModuleStreamerTask::updateNowPlaying(StreamSession& session) {
  services.updateNowPlaying(session);
}

StreamSession* BcModuleStreamerTask::taskSession() const {
  return sessionOrNull() != nullptr ? sessionOrNull() : lastSession();
}

// ------------------------------------------------------------------ hooks

bool BcModuleStreamerTask::processListPosition() {
  logOperation("processListPosition");
  if (pandoraRetrievingStationsError()) return true;
  if (reconciling_ != 1 && type() != Type::GoBack && type() != Type::None) cacheChoices();
  if (step_ != 0) execute();
  return step_ == 0;
}

void BcModuleStreamerTask::processSourceError(int code) {
  logOperation("processSourceError");
  StreamSession* last = taskSession();
  DEBUG_TO(cstrmtask) << " 0x" << std::hex << code << std::dec << " (" << code << ")"
                      << "uiName: " << (last == nullptr ? std::string() : last->name())
                      << std::endl;
  bcModule()->drcCmdHome();
  if (last == nullptr) {
    // No task has run yet: nobody to show a screen to.
    Msg error(StreamerEvent::ErrorMsg, code, 0);
    error.sData = tr(STREAMER_SourceErrorText(code));
    taskProc()->post(error);
    taskDone();
    forgetModulePath();
    return;
  }
  StreamSession& session = *last;
  session.popToTop();
  updateNowPlaying(session);
  bool siriusConnection = bcModule()->isSiriusXMService() && (code == 110 || code == 106);
  if (siriusConnection || session.kind() != StreamSession::Kind::Keypad) {
    Msg error(StreamerEvent::ErrorMsg, code, 0);
    error.sData = tr(STREAMER_SourceErrorText(code));
    taskProc()->post(error);
  } else {
    showErrorScreen(session, code, reqID());
  }
  taskDone();
  // After the task's end, which leaves a walking task's path in the
  // Streamer's session: the module went Home.
  forgetModulePath();
}

// The error screen on a level of its own below the session's current one;
// OK and Back on it lead to the top level.
void BcModuleStreamerTask::showErrorScreen(StreamSession& session, int code, int reqId) {
  MXServerError& errorScreen = serviceScreens_.serverError;
  errorScreen.setErrorText(tr("Error") + " " + std::to_string(code) + "\r\n" +
                           tr(STREAMER_SourceErrorText(code)));
  session.pushContext();
  StreamContext& context = session.currentContext();
  context.addStartChoice(MenuItem(0, tr("Error"), &errorScreen), -1);
  context.selectedItem(0).mx()->select(reqId, session);
}

void BcModuleStreamerTask::showBrowseFailed(StreamSession& session, int reqId) {
  showErrorScreen(session, kSourceErrorBrowse, reqId);
}

// ------------------------------------------------------------ list walking

bool BcModuleStreamerTask::adjustLinesPerPage() {
  // A page beyond what the register carries asks for the most it carries,
  // so the comparison settles. A forgotten module page size
  // (kUnknownLinesPerPage) matches no page, so it is always written.
  const int wanted = static_cast<int>(std::min(pSession()->linesPerPage(), kMaxModuleLines));
  const int current = bcModule()->linesPerPage();
  int next = current;
  if (current != wanted) {
    if (wanted >= static_cast<int>(kModuleLines)) {
      next = wanted;
    } else if (current != static_cast<int>(kModuleLines)) {
      next = kModuleLines;
    }
  }
  if (next == current) {
    DEBUG_TO(cstrmtask) << "  No adjustment. Stay at " << current << std::endl;
    return false;
  }
  DEBUG_TO(cstrmtask) << "  adjust from " << current << " to " << next << std::endl;
  bcModule()->reg73_drcLines(static_cast<uint8_t>(next));
  step_ = 1;
  return true;
}

void BcModuleStreamerTask::scroll(const std::vector<MenuItem>& page) {
  const long long position = listPosition();
  const long long highest = bcModule()->listPosMax();
  const long long lines = pSession()->linesPerPage();
  long long target = page.empty() ? currentContext().startChoice() : page.back().id();
  long long d = target - position + 1;
  if (d < 0 && lines <= 39) d += lines - static_cast<long long>(kModuleLines);
  if (d == 0) d = kModuleLines;
  if (d > 0) {
    d += std::max(lines - 1, 39LL);
    if (highest >= 0 && position + d > highest) d = highest - position;
    if (d > 255) d = 255;
  }
  // Without a position, or at the end of a list that no longer holds the
  // lines wanted (it shrank), no scroll brings them: the browse fails
  // instead of scrolling in place until the time-out.
  if (position < 0 || d == 0) {
    DEBUG_TO(cstrmtask) << " list position " << position << " of " << highest << " cannot reach "
                        << target << std::endl;
    processSourceError(kSourceErrorBrowse);
    return;
  }
  // A walk toward the lines wanted never comes back to where it started;
  // one that does has the module's window wrong and would go round until
  // the time-out, every list position restarting it. It is a miss, as
  // doSelect's second one is.
  const std::pair<int, int> start(static_cast<int>(position), bcModule()->linesPerPage());
  if (std::find(scrollStarts_.begin(), scrollStarts_.end(), start) != scrollStarts_.end()) {
    DEBUG_TO(cstrmtask) << " scroll from list position " << position << " again (module page "
                        << start.second << "): the scroll goes round" << std::endl;
    processSourceError(kSourceErrorBrowse);
    return;
  }
  scrollStarts_.push_back(start);
  step_ = 1;
  DEBUG_TO(cstrmtask) << " scroll " << d << std::endl;
  bcModule()->scrollLines(static_cast<int>(d));
}

bool BcModuleStreamerTask::doSelect(const MenuItem& item) {
  int position = listPosition();
  if (position < 0) {
    // A view without a list position: the cursor cannot be found.
    DEBUG_TO(cstrmtask) << " -- no list position to select " << item.id() << std::endl;
    processSourceError(kSourceErrorBrowse);
    return selected_;
  }
  if (item.id() == static_cast<unsigned>(position)) {
    DEBUG_TO(cstrmtask) << " -- selecting " << item.id() << ", " << item.description() << std::endl;
    if (reconciling_ != 1) {
      selected_ = 1;
      pSession()->pushContext();
    }
    bool partyName = isPartyEnabled() && bcModule()->viewCbid() == BC_CBID_PARTY_MODE &&
                     item.description().find(kPartyNamePrefix) != std::string::npos;
    if (item.isPlayable() || partyName) bcModule()->setCurrentServiceId(bcModule()->viewCbid());
    bcModule()->drcCmdRightArrow();
    scrolled_ = 0;
  } else if (scrolled_) {
    processSourceError(kSourceErrorBrowse);
    scrolled_ = 0;
  } else {
    int d = static_cast<int>(item.id()) - position;
    DEBUG_TO(cstrmtask) << " -- scroll " << d << std::endl;
    bcModule()->scrollLines(d);
    scrolled_ = 1;
  }
  return selected_;
}

void BcModuleStreamerTask::forgetModulePath() {
  StreamSession* mirror = streamerSession();
  if (mirror != nullptr) mirror->clear();
}

void BcModuleStreamerTask::abandonWalk(const std::string& why) {
  DEBUG_TO(cstrmtask) << "BcModuleStreamerTask::reconcile() " << why
                      << ": the module no longer shows the keypad's list: top menu" << std::endl;
  processSourceError(kSourceErrorBrowse);
}

BcModuleStreamerTask::RowPlace BcModuleStreamerTask::placeOnModulePage(const MenuItem& row,
                                                                       MenuItem& found) {
  const int position = listPosition();
  // Without a position doSelect fails the browse, as it always has.
  if (position < 0) return RowPlace::NotShown;
  StreamContext page(pSession());
  cacheModulePage(page);
  bool ownLineShown = false;
  const MenuItem* nearest = nullptr;
  const auto distance = [&row](const MenuItem& line) {
    return line.id() > row.id() ? line.id() - row.id() : row.id() - line.id();
  };
  for (const MenuItem& line : page.devChoices()) {
    if (line.id() == row.id()) ownLineShown = true;
    if (line.filter() || line.description() != row.description()) continue;
    if (nearest == nullptr || distance(line) < distance(*nearest)) nearest = &line;
  }
  if (nearest != nullptr) {
    found = *nearest;
    return nearest->id() == row.id() ? RowPlace::Here : RowPlace::Moved;
  }
  // The cursor's line is always on the page, and one scroll toward the
  // row's line brings it there.
  const bool atOwnLine = static_cast<unsigned>(position) == row.id();
  return ownLineShown || atOwnLine || scrolled_ ? RowPlace::Gone : RowPlace::NotShown;
}

BcModuleStreamerTask::RowPlace BcModuleStreamerTask::rowOnModule(size_t level, MenuItem& row) {
  MenuItem found;
  const RowPlace place = placeOnModulePage(row, found);
  if (place == RowPlace::Gone) {
    showChangedList(level, row);
  } else if (place == RowPlace::Moved) {
    DEBUG_TO(cstrmtask) << " row " << row.id() << " \"" << row.description()
                        << "\" is the module's row " << found.id() << " now" << std::endl;
    StreamContext& list = *(pSession()->begin() + static_cast<std::ptrdiff_t>(level));
    list.forgetModuleList();
    cacheModulePage(list);
    row = list.selectedItem(choiceIndexOf(list, found.id()));
    // A scroll toward the row's old line was no miss of the row found.
    scrolled_ = 0;
  }
  return place;
}

void BcModuleStreamerTask::showChangedList(size_t level, const MenuItem& row) {
  StreamSession& session = *pSession();
  DEBUG_TO(cstrmtask) << "BcModuleStreamerTask::" << StreamerTask::typeName(type())
                      << " Menu list has changed, cannot find row " << row.id() << " \""
                      << row.description() << "\": the module's list is shown" << std::endl;
  session.popContext(static_cast<int>(session.contextCount() - 1 - level));
  StreamContext& list = session.currentContext();
  list.forgetModuleList();
  list.setStartChoice(0);
  cacheChoices();
  // The module stands on that list with nothing chosen in it, whatever
  // the task: the next walk goes on from there.
  StreamSession* mirror = streamerSession();
  if (mirror != nullptr && mirror != &session) mirror->copyContextList(session);
  taskProc()->post(Msg(StreamerEvent::StaleMenuList, 0, 0));
  // A page asked for is the first of the list as it is now; a choice or a
  // jump was not made.
  const int status = type() == Type::GetList ? MenuReply_Done : MenuReply_Failed;
  finish(StreamerTask::statusReplyOf(type()), status);
}

void BcModuleStreamerTask::walkSelect() {
  StreamSession* mirror = streamerSession();
  const size_t level = mirror->contextCount() - 1;
  const RowPlace place = rowOnModule(level, reconcileItem_);
  if (place == RowPlace::Gone) return;
  // The mirror's copy of the level follows the session's, so the walk goes
  // on below the row found.
  if (place == RowPlace::Moved) mirror->copyContexts(*pSession(), level + 1);
  doSelect(reconcileItem_);
  if (ended())
    DEBUG_TO(cstrmtask) << "BcModuleStreamerTask::reconcile() row " << reconcileItem_.id() << " \""
                        << reconcileItem_.description()
                        << "\" not found: the module no longer shows the keypad's list: top menu"
                        << std::endl;
}

bool BcModuleStreamerTask::reconcile() {
  logOperation("reconcile");
  StreamSession& session = *pSession();
  StreamSession* mirror = streamerSession();
  if (synced_ != 1) {
    DEBUG_TO(cstrmtask) << " not synced" << std::endl;
    // What the module answers while it is walked is not the session's list.
    reconciling_ = 1;
    if (session.atTop() || mirror == nullptr || mirror == &session) {
      synced_ = 1;
    } else if (scrolled_) {
      walkSelect();
    } else {
      std::vector<unsigned> ui = session.history();
      std::vector<unsigned> bc = mirror->history();
      if (!bc.empty() && mirror->selectedType() == MenuItemType_NowPlaying) bc.pop_back();
      if (ui == bc) {
        synced_ = 1;
      } else {
        DEBUG_TO(cstrmtask) << " uiHistory: " << historyText(ui) << std::endl
                            << " bcHistory: " << historyText(bc) << std::endl;
        size_t same = 0;
        while (same < ui.size() && same < bc.size() && ui[same] == bc[same]) ++same;
        // A mirror whose top level carries no GoTo knows no source list the
        // module shows: it forgot the path (the module went Home, or out of
        // reach) or was never walked.
        const bool sourceUnknown = mirror->topContext().bcCmd().cmd() != BcNavCmd::eBcCmd_GoTo;
        const bool otherBranch = sourceUnknown || ui.front() != bc.front() ||
                                 same + 1 < bc.size() || ui.size() < bc.size();
        const BcNavCmd& command = session.topContext().bcCmd();
        if (otherBranch && command.cmd() != BcNavCmd::eBcCmd_GoTo) {
          abandonWalk("no GoTo leads to the session's source (" + command.toString() + ")");
        } else if (otherBranch && sourceCbidOf(command.source()) == nullptr) {
          abandonWalk("the module has no source " + std::to_string(command.source()));
        } else if (otherBranch) {
          DEBUG_TO(cstrmtask) << command.toString() << std::endl;
          goToSource(command.source());
          mirror->copyContexts(session, 1);
        } else {
          mirror->copyContexts(session, same + 1);
          if (session.contextCount() == mirror->contextCount()) {
            synced_ = 1;
          } else {
            reconcileItem_ = mirror->currentContext().selected();
            MenuExtension* owner = reconcileItem_.hasNoScreen() ? nullptr : reconcileItem_.mx();
            if (owner == nullptr || owner == pStreamer()) {
              DEBUG_TO(cstrmtask) << " select item: " << reconcileItem_.description() << std::endl;
              walkSelect();
            } else if (owner->untranslatedName() == kCategoriesScreen) {
              taskProc()->post(Msg(StreamerEvent::ListPosition, 0, 0));
            } else {
              owner->select(reqID(), session);
            }
          }
        }
      }
    }
  }
  if (ended()) return true;
  reconciling_ = synced_ != 1;
  step_ = (type() == Type::GoBack || synced_ != 1) ? 1 : 0;
  return reconciling_;
}

void BcModuleStreamerTask::addAndSelectMenuItem(const std::string& description,
                                                MenuExtension* screen) {
  StreamSession& session = *taskSession();
  DEBUG_TO(cstrmtask) << "BcModuleStreamerTask::addAndSelectMenuItem()"
                      << "  mx: " << screen->name() << "    desc: " << description << std::endl;
  ASSERT_MSG(!session.contextList().empty(), " -- context list is empty! " << session.info());
  ASSERT_MSG(session.currentContext().size() == 0, " -- context is not empty! " << session.info());
  StreamContext& context = session.currentContext();
  context.addStartChoice(MenuItem(0, description, screen), -1);
  context.selectedItem(0).mx()->select(reqID(), session);
}

void BcModuleStreamerTask::goToSource(unsigned sourceCode) {
  pSession()->topContext().setBcCmd(BcNavCmd::eBcCmd_GoTo, sourceCode, "", "");
  const SourceCbid* found = sourceCbidOf(sourceCode);
  ASSERT_MSG(found != nullptr, "Unsupported Mode " << sourceCode);
  step_ = 1;
  if (found->cbid == BC_CBID_DLNA) {
    bcModule()->drcCmdHome();
  } else {
    bcModule()->drcCmdGoTo(found->cbid);
  }
}

// -------------------------------------------------------- browse operations

void BcModuleStreamerTask::getList() {
  logOperation("getList");
  DEBUG_TO(cstrmtask) << " start:" << d1() << " numChoices:" << d2() << std::endl;
  StreamContext& context = currentContext();
  if (d1() >= context.size()) {
    DEBUG_TO(cstrmtask) << "Start Choice " << d1() << " >= max choices of " << context.size()
                        << std::endl;
    processSourceError(kSourceErrorBrowse);
    return;
  }
  context.setStartChoice(d1());
  std::vector<MenuItem> page;
  if (context.getPage(page)) {
    finish(StreamerEvent::GetListStatus);
    return;
  }
  // The module's answers are cached into the session's list: it shows that
  // list before its page is fitted and scrolled.
  if (reconcile() || adjustLinesPerPage()) return;
  scroll(page);
}

// Home is the session's new top level, the top menu: its rows are the
// sources and settings, the row of what plays marked again.
void BcModuleStreamerTask::goHome() {
  logOperation("goHome");
  openTopMenu(*pSession());
  finish(StreamerEvent::GoHomeStatus);
}

void BcModuleStreamerTask::goBack() {
  logOperation("goBack");
  StreamSession& session = *pSession();
  if (bcModule()->isUsbView() && !bcModule()->usbPresent() &&
      bcModule()->browseScreenIdText() != kBrowseLineZeroOfTheUsbTop) {
    processSourceError(kSourceErrorUsbNotAttached);
    return;
  }
  if (selected_ == 1) {
    finish(StreamerEvent::GoBackStatus);
    return;
  }
  // A level reached without a row chosen above it (a GoTo) is the module's.
  const bool chosen = !session.atTop() && !(session.end() - 2)->selected().hasNoScreen();
  MenuExtension* mx = chosen ? currentMx(session) : pStreamer();
  if (mx != pStreamer()) {
    mx->goBack(d1(), reqID(), session);
    if (isOptionsMenu(mx)) {
      taskDone();
    } else {
      taskProc()->post(Msg(StreamerEvent::ListPosition, 0, 0));
    }
    return;
  }
  if (!reconcile()) {
    session.popContext(1);
    bcModule()->drcCmdLeftArrow();
    step_ = 1;
    selected_ = 1;
  }
}

void BcModuleStreamerTask::goTo() {
  logOperation("goTo");
  DEBUG_TO(cstrmtask) << " d1_=" << d1() << "   d2_=" << d2() << "   s1_=" << string1()
                      << std::endl;
  StreamSession& session = *pSession();
  if (step_ != 1) {
    // A restore by URL chooses its service's row in the top menu of the
    // session as it queues this GoTo, whose list opens below that row. The
    // session is a keypad's, whose keys go on meanwhile: Back or MENU takes
    // over the now-playing history, which the restore cleared, and the
    // session stands at its top menu again with no row chosen. The GoTo
    // then ends there, answering the keypad.
    if (d2() == kGoToPlayId && standsAtUnchosenTopMenu(session)) {
      finish(StreamerEvent::SelectItemStatus);
      return;
    }
    session.pushContext();
    goToSource(d1());
    return;
  }
  std::vector<MenuItem> page;
  if (d2() == 0) {
    if (currentContext().getPage(page)) {
      finish(StreamerEvent::SelectItemStatus);
    } else if (!adjustLinesPerPage()) {
      scroll(page);
    }
    return;
  }
  ASSERT_MSG(d2() == kGoToPlayId, "Invalid view!");
  StreamContext& context = currentContext();
  std::vector<MenuItem> choices;
  context.getChoiceList(choices);
  const std::string& playId = string1();
  MenuItem found;
  const bool playsFound = !playId.empty() && context.findByPlayId(playId, found) &&
                          found.id() >= 1 && found.id() <= choices.size();
  if (playsFound) {
    context.selectedItem(found.id() - 1);
    context.curPlayId(playId);
  } else if (playId.empty() || context.haveAllDevChoices() || cannotReach(listPosition() + 1)) {
    // No play id, or every row the module can show is cached: the list opens
    // on its first row.
    if (choices.empty()) {
      finish(StreamerEvent::SelectItemStatus, MenuReply_Failed);
      return;
    }
    context.selectedItem(0);
  } else {
    long long count = scrolled_ ? kNextSearchScroll : kFirstSearchScroll;
    long long room = static_cast<long long>(bcModule()->listPosMax()) - listPosition();
    if (bcModule()->listPosMax() >= 0 && count > room) count = room;
    scrolled_ = 1;
    bcModule()->drcCmdScrollDown(static_cast<unsigned>(count));
    return;
  }
  // The row of that play id is what plays, and the now-playing level
  // follows it. A first row taken for want of one may be a folder: it is
  // not marked playing, and the stream's stored path does not lead to it.
  if (playsFound) context.curPlayId(context.selectedChoiceId());
  session.pushContext();
  if (playsFound) updateNowPlaying(session);
  if (currentContext().getPage(page)) {
    DEBUG_TO(cstrmtask) << " sending SelectItemStatus to " << session.name() << std::endl;
    finish(StreamerEvent::SelectItemStatus);
  } else if (!adjustLinesPerPage()) {
    scroll(page);
  }
}

void BcModuleStreamerTask::jump() {
  logOperation("jump");
  const unsigned char letter = static_cast<unsigned char>(d1() & 0xff);
  StreamContext& context = currentContext();
  const bool walking = reconciling_ == 1;
  if (step_ != 1 || walking) {
    if (!walking) {
      DEBUG_TO(cstrmtask) << " to \"" << letter << "\"" << std::endl;
      if (!isJumpLetter(letter)) {
        // The module takes no such letter: refused here, not sent.
        DEBUG_TO(cstrmtask) << " letter " << static_cast<unsigned>(letter)
                            << " is not one the module jumps to" << std::endl;
        finish(StreamerEvent::JumpStatus, MenuReply_Failed);
        return;
      }
      if (context.jump(static_cast<char>(letter))) {
        finish(StreamerEvent::JumpStatus);
        return;
      }
    }
    // The module jumps in the list it shows: the session's, once walked there.
    if (reconcile()) return;
    bcModule()->drcCmdJump(static_cast<char>(letter));
    step_ = 1;
    return;
  }
  int position = listPosition();
  if (position < 1) {
    DEBUG_TO(cstrmtask) << " the module reported no list position" << std::endl;
    finish(StreamerEvent::JumpStatus, MenuReply_Failed);
    return;
  }
  if (!scrolled_) {
    context.setStartChoice(static_cast<unsigned>(position - 1));
    // The session may have moved to a list that knows the letter already
    // while the module looked for it; that list keeps its own entry.
    if (!context.isJumpCached(static_cast<char>(letter)))
      context.cacheJump(static_cast<char>(letter), static_cast<unsigned>(position));
  }
  if (context.havePage()) {
    finish(StreamerEvent::JumpStatus);
    return;
  }
  if (cannotReach(static_cast<unsigned>(position) + 1)) {
    // The list ends at the cursor: nothing more will come.
    finish(StreamerEvent::JumpStatus, MenuReply_Failed);
    return;
  }
  bcModule()->drcCmdScrollDown(scrolled_ ? kNextSearchScroll : kFirstSearchScroll);
  scrolled_ = 1;
}

MXPartyDialog* BcModuleStreamerTask::partyDialog() {
  BcModule& module = *bcModule();
  ModuleTaskScreens& screens = serviceScreens_;
  if (module.isPartyShareDialog()) {
    return module.isAirPlayStreaming() ? static_cast<MXPartyDialog*>(&screens.partyShareAirPlay)
                                       : &screens.partyShare;
  }
  if (module.isPartyShareFullDialog()) return &screens.partyShareFull;
  if (module.isPartyShareUnsupportedDialog()) return &screens.partyShareUnsupportedFmt;
  if (module.isPartyStopSharingDialog()) return &screens.partyStop;
  if (module.isPartyLeaveDialog()) return &screens.partyLeave;
  return nullptr;
}

bool BcModuleStreamerTask::replaceModuleDialog() {
  BcModule& module = *bcModule();
  StreamSession& session = *pSession();
  const bool association = module.isTuneInAccountAssociation();
  MXPartyDialog* dialog = association ? nullptr : partyDialog();
  if (!association && dialog == nullptr) return false;
  session.pushContext();
  MenuExtension* shown = dialog;
  if (association) {
    serviceScreens_.tuneInAcctAssociationInfo.setAssociation(module.browseLineText(0));
    shown = &serviceScreens_.tuneInAcctAssociationInfo;
  } else {
    dialog->setPrompt(session, module.browseLineText(0));
  }
  addAndSelectMenuItem(shown->name(), shown);
  taskDone();
  return true;
}

void BcModuleStreamerTask::selectItem() {
  logOperation("selectItem");
  DEBUG_TO(cstrmtask) << " -- selected_ = " << (selected_ ? "true" : "false")
                      << " -- d1_       =  " << d1() << std::endl;
  StreamSession& session = *pSession();
  BcModule& module = *bcModule();
  if (module.isUsbView() && !module.usbPresent()) {
    processSourceError(kSourceErrorUsbNotAttached);
    return;
  }
  std::vector<MenuItem> page;
  if (selected_ == 1) {
    if (adjustLinesPerPage()) return;
    if (session.selectedType() == MenuItemType_NowPlaying) {
      updateNowPlaying(session);
      if (module.isPlaying()) STREAMER_TaskServices().setPlayState(kPlayStatePlay);
      processCurrentPlayId(module.curPlayId());
      finish(StreamerEvent::SelectItemStatus);
      return;
    }
    if (replaceModuleDialog()) return;
    if (currentContext().getPage(page)) {
      finish(StreamerEvent::SelectItemStatus);
    } else if (!adjustLinesPerPage()) {
      scroll(page);
    }
    return;
  }
  if (step_ == 0) {
    StreamContext& context = currentContext();
    std::vector<MenuItem> choices;
    context.getChoiceList(choices);
    if (d1() >= choices.size()) {
      // The list is shorter than the keypad believes (it shrank since).
      DEBUG_TO(cstrmtask) << " -- choice " << d1() << " beyond the " << choices.size()
                          << " of the list" << std::endl;
      finish(StreamerEvent::SelectItemStatus, MenuReply_Failed);
      return;
    }
    chosenItem_ = context.selectedItem(d1());
    DEBUG_TO(cstrmtask) << " -- selecting " << chosenItem_.id() << ", " << chosenItem_.description()
                        << std::endl;
    if (!chosenItem_.hasNoScreen() && chosenItem_.mx() != pStreamer()) {
      chosenItem_.mx()->select(reqID(), session);
      taskDone();
      return;
    }
  }
  if (reconcile() || adjustLinesPerPage()) return;
  if (rowOnModule(session.contextCount() - 1, chosenItem_) == RowPlace::Gone) return;
  const MenuItem item = chosenItem_;
  bool playsNow = item.isPlayable() && item.isActive();
  if (playsNow && module.isPlaying()) {
    session.pushContext();
    finish(StreamerEvent::SelectItemStatus);
    return;
  }
  if (playsNow && module.isPausedPandora()) {
    session.pushContext();
    reply(StreamerEvent::SelectItemStatus);
    module.drcCmdInformation();
    module.drcCmdPlayPause();
    taskDone();
    return;
  }
  const bool entered = doSelect(item);
  if (ended()) return;
  step_ = 1;
  if (entered && item.isPlayable()) {
    // The module needs a second on a row that starts to play before it
    // takes the mute-off key; its answers meanwhile wait for the next step.
    playable_ = 1;
    pauseThen([this] {
      bcModule()->drcCmdMuteOff();
      STREAMER_TaskServices().setPlayState(kPlayStateNone);
    });
  }
}

void BcModuleStreamerTask::linesPerPage() {
  logOperation("linesPerPage");
  if (step_ == 1) {
    taskDone();
    return;
  }
  unsigned lines = std::min(std::max(d1(), static_cast<uint32_t>(kModuleLines)), kMaxModuleLines);
  bcModule()->reg73_drcLines(static_cast<uint8_t>(lines));
  step_ = 1;
}
