/*
 * Presents one top-menu entry as a list or as a login form, depending on the account status, which
 * is read from the module on each call and never cached. The status can therefore change between
 * select, which builds the rows, and selectItem, which acts on them, and selectItem checks for
 * that. Typed fields go straight into the tree through setUserText, and login reads them back from
 * there. Login itself is a queued task; only missing credentials are refused on the spot.
 */
#include "MXSiriusMain.h"

#include "BcModule.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "Locale.h"
#include "MenuSystemServices.h"
#include "Msg.h"
#include "QVSecretString.h"
#include "QVTree.h"
#include "ServiceScreen.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/MXSiriusMain.cpp");

namespace {

constexpr int kSignedIn = 0;
// Statuses of a refused login: the form starts empty again.
constexpr int kLoginRequired = 21;
constexpr int kCredentialsInvalid = 22;

int siriusStatus() {
  BcModule* module = theBcModule();
  // With no module the account counts as signed out, so the form is shown, with empty fields.
  return module ? module->acctStatus(BC_SERVICE_SIRIUSXM) : kLoginRequired;
}

}  // namespace

MXSiriusMain::MXSiriusMain(const QVPath& userNamePath, const QVPath& passwordPath)
    : MXCommon("SiriusXM"), userNamePath_(userNamePath), passwordPath_(passwordPath) {
  help_ = {tr("Enter your Username"), tr("Enter your Password")};
  hidden_ = {false, true};
  verboseHelp_ = tr(std::string("To create an account, please visit ") + kWebSite + ".");
  setButtons(okButton(), cancelButton(), theNullButton);
}

bool MXSiriusMain::isLoggedIn() { return siriusStatus() == kSignedIn; }

// Evaluated on every call, so the same entry changes from form to list once the module reports the
// account signed in.
int MXSiriusMain::type() {
  log("MXSiriusMain::type(");
  return isLoggedIn() ? MenuItemType_Menu : MenuItemType_TextEntry;
}

int MXSiriusMain::mode() {
  log("MXSiriusMain::mode(");
  return ProviderMode_SiriusXM;
}

const QVPath& MXSiriusMain::fieldPath(unsigned index) const {
  ASSERT_MSG_SHOWN(index == kUserNameField || index == kPasswordField, "0",
                   "index is out of range");
  return index == kUserNameField ? userNamePath_ : passwordPath_;
}

void MXSiriusMain::setUserText(unsigned index, const std::string& text, StreamSession&) {
  // The typed password never reaches the logs.
  cmx << "MXSiriusMain::setUserText(" << name() << ", " << index << ")" << std::endl;
  theQVTree.set(fieldPath(index), text, true);
}

std::string MXSiriusMain::getUserText(unsigned index, StreamSession&) {
  const QVPath& path = fieldPath(index);
  const int status = siriusStatus();
  std::string value;
  // After a refused login the stored text stays in the tree but is not offered; value remains
  // empty.
  if (status != kLoginRequired && status != kCredentialsInvalid) {
    theQVTree.getUnmasked(path, value);
  }
  const bool secret = index == kPasswordField && !value.empty();
  cmx << "MXSiriusMain::getUserText =" << (secret ? QVSecretString::kMask : value) << std::endl;
  return value;
}

// The tests that keep the user on the menu: SiriusXM already plays, there is nothing to restore,
// or a restore is still pending. Only when all three fail does select restore the service.
bool MXSiriusMain::opensMenu() {
  BcModule* module = theBcModule();
  if (module && module->isPlayingSiriusXM()) return true;
  if (!theStreamer().canRestore(ProviderMode_SiriusXM)) return true;
  return MENU_IsServiceRestorePending();
}

void MXSiriusMain::select(int reqId, StreamSession& session) {
  log("MXSiriusMain::select(", {reqId});
  resetStart();
  if (isLoggedIn()) {
    if (!opensMenu()) {
      // The keypad is answered before the restore starts, and no level is opened, so the history
      // stays as it was.
      replyNowPlaying(reqId, session);
      MENU_RestoreService(ProviderMode_SiriusXM, session);
      return;
    }
    add(&channelList_, 1);
    add(&confirmLogout_, 1);
  } else {
    // The form's level has rows too: login selects row 1, the failed-login screen, when a field is
    // empty.
    add(&channelList_, 1);
    add(&invalidLogin_, 1);
  }
  // Has to come before MXCommon::select opens the new level: the command belongs to the level in
  // which SiriusXM was chosen.
  session.currentContext().setBcCmd(BcNavCmd::eBcCmd_GoTo, StreamSource_SiriusXM, "", "");
  MXCommon::select(reqId, session);
}

void MXSiriusMain::selectItem(int n, int reqId, StreamSession& session) {
  log("MXSiriusMain::selectItem(", {n, reqId});
  ASSERT_MSG_SHOWN(n <= 1, "(n<=1)", "selected item out of range");
  if (isLoggedIn()) {
    queueTask(static_cast<int>(StreamerTaskType::SelectAbsoluteItem), session, reqId,
              static_cast<unsigned>(n), 0);
    return;
  }
  // Signed out now, but the keypad still shows the list from before, so n is a row of that list
  // and not the form's OK. Without this test, choosing "Categories" (0) would start a login and
  // "Logout" (1) would fail the assertion below.
  if (showsSignedInList(session)) {
    reopen(reqId, session);
    return;
  }
  ASSERT_MSG_SHOWN(n == 0, "(n==0)", "selected item must be 0");
  login(reqId, session);
}

bool MXSiriusMain::showsSignedInList(StreamSession& session) const {
  for (const MenuItem& row : session.currentContext().startChoices()) {
    // Only the signed-in branch of select adds the logout row, so its presence tells how the level
    // was built. Comparing addresses works because the row's screen is a member of this object.
    if (!row.hasNoScreen() && row.mx() == &confirmLogout_) return true;
  }
  return false;
}

void MXSiriusMain::reopen(int reqId, StreamSession& session) {
  // Removes the outdated list's level first; otherwise select would open the form on top of it.
  session.popContext(1);
  select(reqId, session);
}

void MXSiriusMain::login(int reqId, StreamSession& session) {
  std::string userName;
  std::string password;
  theQVTree.getUnmasked(userNamePath_, userName);
  theQVTree.getUnmasked(passwordPath_, password);
  if (userName.empty() || password.empty()) {
    // Marks the failed-login row as chosen in the form's level before that screen opens its own
    // level on top.
    session.currentContext().selectedItem(kLoginFailedRow);
    if (BcModule* module = theBcModule()) {
      // No login was attempted, so the module has no refusal to report. Setting status 22 here
      // makes the screen show the text about an invalid user name and password, and makes the form
      // start empty afterwards.
      module->acctStatus(BC_SERVICE_SIRIUSXM, kCredentialsInvalid);
    }
    invalidLogin_.select(reqId, session);
    return;
  }
  cmx << "   logging in with USERNAME: " << userName << std::endl;
  queueTask(static_cast<int>(StreamerTaskType::Login), session, reqId, BC_SERVICE_SIRIUSXM, 0,
            userName, password);
  // Only a progress text for the keypad; the request reqId is left to the Login task.
  Msg notice(StreamerEvent::HelpTextChange, MenuReply_Done, 0);
  notice.sData = tr("Checking Credentials") + "...";
  postMsg(session.name(), notice);
}
