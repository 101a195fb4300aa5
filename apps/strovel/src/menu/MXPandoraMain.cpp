/*
 * Serves as Pandora's entry in the top menu, acting as a sign-in form or as the way into the
 * station list, depending on the module's account status. select picks between the country notice,
 * the signed-in path and the form. selectItem checks the status again, because it can change while
 * a screen is open, and then queues the choice, rebuilds the form or signs in. The form's rows
 * tell later calls which screen the session stands on. Slow work is queued as tasks that carry the
 * request id.
 */
#include "MXPandoraMain.h"

#include "BcModule.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "Locale.h"
#include "MenuSystemServices.h"
#include "Msg.h"
#include "PandoraAccount.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/MXPandoraMain.cpp");

namespace {

constexpr const char* kTitle = "Pandora";
constexpr const char* kUserNameHelp = "Enter your Username";
constexpr const char* kPasswordHelp = "Enter your Password";
constexpr const char* kCheckingCredentials = "Checking Credentials";

}  // namespace

MXPandoraMain::MXPandoraMain(const QVPath& userNamePath, const QVPath& passwordPath)
    : MXCommon(kTitle), userNamePath_(userNamePath), passwordPath_(passwordPath) {
  // help_, userText_ and hidden_ run in parallel, user name first and password second, so a new
  // field needs an entry in each.
  help_ = {kUserNameHelp, kPasswordHelp};
  verboseHelp_ = std::string("To create an account, please visit ") + kPandoraAccountAddress + ".";
  userText_ = {"", ""};
  hidden_ = {false, true};
}

bool MXPandoraMain::isLoggedIn() {
  BcModule* module = theBcModule();
  // Without a module the account counts as signed out, so callers on the signed-in path may use
  // the module pointer.
  return module != nullptr && module->acctStatus(BC_SERVICE_PANDORA) == kPandoraSignedIn;
}

int MXPandoraMain::type() { return isLoggedIn() ? MenuItemType_Menu : MenuItemType_TextEntry; }

int MXPandoraMain::mode() { return ProviderMode_Pandora; }

void MXPandoraMain::getList(unsigned start, unsigned count, int reqId, StreamSession& session) {
  log("MXPandoraMain::getList(", {start, count, reqId});
  MenuExtension::getList(start, count, reqId, session);
}

void MXPandoraMain::markGoToPandora(StreamSession& session) {
  session.currentContext().setBcCmd(BcNavCmd::eBcCmd_GoTo, StreamSource_Pandora, "", "");
}

void MXPandoraMain::select(int reqId, StreamSession& session) {
  log("MXPandoraMain::select(", {reqId});
  // Typed text does not outlive a reopening: both fields start empty.
  clearUserText();
  resetStart();
  if (!theStreamer().isPandoraAvailable()) {
    // The module said Pandora is not offered in this country: from then on
    // the row only shows that notice.
    markGoToPandora(session);
    add(&invalidCountry_, 1);
    MenuExtension::select(reqId, session);
    // The notice is opened at once as the chosen row of the new level, so the keypad does not stop
    // at a list with one entry.
    session.currentContext().selectedItem(0);
    session.currentContext().selectedMx()->select(reqId, session);
  } else if (isLoggedIn()) {
    selectSignedIn(reqId, session);
  } else {
    markGoToPandora(session);
    add(&stationList_, 1);
    // showsSignInForm and signIn find this row by FormRow_LoginFailed, so the order of the two
    // rows must not change.
    add(&invalidLogin_, 1);
    MXCommon::select(reqId, session);
  }
}

void MXPandoraMain::selectSignedIn(int reqId, StreamSession& session) {
  Streamer& streamer = theStreamer();
  BcModule* module = theBcModule();
  // Any one of the three is enough for GoTo: Pandora already plays, nothing can be restored, or a
  // restore is still pending. What follows therefore runs with a restorable service and no restore
  // under way.
  if (module->isPlayingPandora() || !streamer.canRestore(ProviderMode_Pandora) ||
      MENU_IsServiceRestorePending()) {
    // The GoTo task answers the keypad once the module shows the list.
    streamer.queueTask(StreamerTaskType::GoTo, session, reqId, StreamSource_Pandora);
    return;
  }
  // Unlike on the GoTo path, the keypad is answered here, before playback is resumed.
  replyNowPlaying(reqId, session);
  // A paused Pandora is resumed in place by queued tasks, first the view and then the controls;
  // otherwise the stored service is restored.
  if (module->isPausedPandora()) {
    streamer.queueTask(StreamerTaskType::GoToPlayView, session, reqId);
    streamer.queueTask(StreamerTaskType::SendControl, session, reqId, StreamerControl_PlayPause);
    streamer.queueTask(StreamerTaskType::SendControl, session, reqId, StreamerControl_MuteOff);
  } else {
    MENU_RestoreService(ProviderMode_Pandora, session);
  }
}

bool MXPandoraMain::showsSignInForm(StreamSession& session) {
  std::vector<MenuItem> rows;
  session.currentContext().getChoiceList(rows);
  // The size is tested first, as a station list can be shorter than the form.
  return rows.size() > FormRow_LoginFailed && rows[FormRow_LoginFailed].mx() == &invalidLogin_;
}

void MXPandoraMain::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraMain::selectItem(", {n, reqId});
  if (isLoggedIn()) {
    theStreamer().getNowPlayingSession().setListStale(false);
    // Signed in, n is a position in the module's list, so the choice goes on as a task.
    theStreamer().queueTask(StreamerTaskType::SelectAbsoluteItem, session, reqId, n);
    return;
  }
  if (!showsSignInForm(session)) {
    // The module dropped the account while the station list was shown:
    // leave the list and offer the sign-in form again.
    cmx << "MXPandoraMain::selectItem() no longer signed in, back to the sign-in form" << std::endl;
    // The list's level is removed first, because select builds the form in the level that is then
    // current.
    session.popContext(1);
    select(reqId, session);
    return;
  }
  signIn(n, reqId, session);
}

void MXPandoraMain::signIn(int n, int reqId, StreamSession& session) {
  ASSERT_MSG_SHOWN(n == 0, "(n==0)", "selected item must be 0");
  const std::string userName = userText_[Field_UserName];
  const std::string password = userText_[Field_Password];
  if (userName.empty() || password.empty()) {
    session.currentContext().selectedItem(FormRow_LoginFailed);
    // The status is set before the notice opens, because the notice takes its text from the
    // module's account status. One empty field is enough to end here, and no Login task is queued.
    theBcModule()->acctStatus(BC_SERVICE_PANDORA, kPandoraCredentialsInvalid);
    invalidLogin_.select(reqId, session);
    return;
  }
  cmx << "MXPandoraMain::selectItem() signing in as " << userName << std::endl;
  Streamer& streamer = theStreamer();
  // An earlier restore point is dropped before Login is queued, so that it is not resumed after
  // the new sign-in.
  streamer.clearServiceRestore(ProviderMode_Pandora);
  streamer.queueTask(StreamerTaskType::Login, session, reqId, BC_SERVICE_PANDORA, 0, userName,
                     password);
  Msg checking(StreamerEvent::HelpTextChange, 1, reqId);
  checking.sData = tr(kCheckingCredentials) + "...";
  // This message shows progress while the Login task, which holds the request id, is outstanding.
  postMsg(session.name(), checking);
}
