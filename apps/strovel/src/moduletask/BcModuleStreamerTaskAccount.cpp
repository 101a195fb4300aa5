// The module task's account operations: the module keeps the Pandora and
// SiriusXM credentials and logs the device in and out through its ServiceCmd
// register. AccountStatus checks the stored account, Login stores new
// credentials and answers with the screen for the result, Logout clears the
// account. The module link caches each answer; the operations read it.
//
// Credentials never reach a log: a user name at most, a password by its
// length.
#include <ostream>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "BcReg.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "Msg.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "dbstrm.h"

namespace {

// Account status codes of the module that these operations read or set.
constexpr int kPandoraSuccess = 0;
constexpr int kPandoraInvalidLogin = 2;
constexpr int kPandoraReadOnlyMode = 6;
constexpr int kSiriusLoginRequired = 21;

// Written in place of credentials to clear them; a Pandora user name that is
// empty or this placeholder is no account.
const char* const kPandoraNoCredential = "---NullValue---";
const char* const kSiriusNoCredential = "-----";
// Pandora's AccountStatus gives up after the login and one status request.
constexpr unsigned kMaxAccountRounds = 2;
// The entry of the top menu whose screen the Pandora logout opens.
const char* const kPandoraScreen = "Pandora";

bool isAccountService(uint32_t service) {
  return service == BC_SERVICE_PANDORA || service == BC_SERVICE_SIRIUSXM;
}

}  // namespace

void BcModuleStreamerTask::accountStatus() {
  logOperation("accountStatus");
  cstrmtask << "ServiceType: " << d1() << std::endl;
  BcModule& module = *bcModule();
  if (module.wifiState().cnxnStatus() != 0) {
    taskDone();
    return;
  }
  if (d1() == BC_SERVICE_PANDORA) {
    pandoraAccountStatus();
    return;
  }
  if (step_ == 0) {
    module.reg208_serviceCmdStatusRead(static_cast<int>(d1()));
    step_ = 1;
    return;
  }
  finish(StreamerEvent::SelectItemStatus);
}

void BcModuleStreamerTask::pandoraAccountStatus() {
  BcModule& module = *bcModule();
  if (checkCredentials_) {
    if (step_ == 0) {
      cstrmtask << " Checking credentials" << std::endl;
      module.reg208_serviceCmdUserNameRead(BC_SERVICE_PANDORA);
      step_ = 1;
      return;
    }
    const std::string user = module.acctUsername(BC_SERVICE_PANDORA);
    if (user.empty() || user == kPandoraNoCredential) {
      cstrmtask << " Credentials are default values, force login." << std::endl;
      module.acctStatus(BC_SERVICE_PANDORA, kPandoraInvalidLogin);
      finish(StreamerEvent::SelectItemStatus);
      return;
    }
    cstrmtask << " Credentials not default values, check account status." << std::endl;
    checkCredentials_ = false;
  }
  step_ = 1;
  ++accountRounds_;
  if (accountRounds_ > kMaxAccountRounds ||
      module.acctStatus(BC_SERVICE_PANDORA) == kPandoraSuccess) {
    reply(StreamerEvent::SelectItemStatus);
    checkCredentials_ = true;
    taskDone();
    accountRounds_ = 0;
  } else if (accountRounds_ == 1) {
    module.reg208_serviceCmdLogin(BC_SERVICE_PANDORA);
  } else {
    module.reg208_serviceCmdStatusRead(BC_SERVICE_PANDORA);
  }
}

void BcModuleStreamerTask::login() {
  logOperation("login");
  const int service = static_cast<int>(d1());
  const std::string& user = string1();
  const std::string& password = string2();
  BcModule& module = *bcModule();
  StreamSession& session = *pSession();
  if (step_ == 0) {
    cstrmtask << "  [" << user << "] service " << service << ", password of " << password.size()
              << " characters" << std::endl;
    if (!isAccountService(d1())) {
      cstrmtask << "  service " << service << " has no account; task ends" << std::endl;
      taskDone();
      return;
    }
    if (user.empty() || password.empty()) {
      // The module takes no empty credential: such a login cannot succeed.
      cstrmtask << "  [" << user << "] -- a credential is empty" << std::endl;
      loginInvalid(session);
      return;
    }
    module.reg208_serviceCmdUserName(service, user);
    module.reg208_serviceCmdPassword(service, password);
    module.reg208_serviceCmdStatusRead(service);
    step_ = 1;
    return;
  }
  if (session.contextCount() < 2) {
    // The screens that asked are gone: neither result has a screen to show.
    cstrmtask << "  Lost the server." << std::endl;
    processSourceError(kSourceErrorServerLost);
    return;
  }
  if (module.acctIsValid(service)) {
    cstrmtask << "  [" << user << "] -- Credentials are valid" << std::endl;
    loginValid(session);
  } else {
    cstrmtask << "  [" << user << "] -- Credentials are NOT valid" << std::endl;
    loginInvalid(session);
  }
}

void BcModuleStreamerTask::loginValid(StreamSession& session) {
  std::vector<MenuItem> choices;
  currentContext().getChoiceList(choices);
  if (choices.empty()) {
    cstrmtask << "  no result screen in " << session.name() << std::endl;
    taskDone();
    return;
  }
  currentContext().selectedItem(0);
  session.popContext(1);
  const MenuItem& shown = session.currentContext().selected();
  if (!shown.hasNoScreen()) shown.mx()->select(reqID(), session);
  taskDone();
}

void BcModuleStreamerTask::loginInvalid(StreamSession& session) {
  std::vector<MenuItem> choices;
  currentContext().getChoiceList(choices);
  if (choices.size() < 2) {
    cstrmtask << "  no failure screen in " << session.name() << std::endl;
    taskDone();
    return;
  }
  const MenuItem failed = currentContext().selectedItem(1);
  if (!failed.hasNoScreen() && failed.mx() != pStreamer()) failed.mx()->select(reqID(), session);
  taskDone();
}

void BcModuleStreamerTask::logout() {
  logOperation("logout");
  cstrmtask << "ServiceType: " << d1() << std::endl;
  if (d1() == BC_SERVICE_PANDORA) {
    pandoraLogout();
  } else if (d1() == BC_SERVICE_SIRIUSXM) {
    siriusLogout();
  } else {
    cstrmtask << " no account for the service; the task waits for its time-out" << std::endl;
  }
}

void BcModuleStreamerTask::pandoraLogout() {
  BcModule& module = *bcModule();
  if (step_ == 0) {
    module.reg208_serviceCmdLogout(BC_SERVICE_PANDORA);
    step_ = 1;
    return;
  }
  StreamSession& session = *pSession();
  if (module.acctStatus(BC_SERVICE_PANDORA) == kPandoraReadOnlyMode) {
    // The service refused: the account stays as it is.
    module.acctStatus(BC_SERVICE_PANDORA, kPandoraSuccess);
    session.pushContext();
    MXPandoraInvalidLogout& failed = serviceScreens_.pandoraInvalidLogout;
    addAndSelectMenuItem(failed.name(), &failed);
    taskDone();
    return;
  }
  module.acctStatus(BC_SERVICE_PANDORA, kPandoraInvalidLogin);
  module.drcCmdStop();
  module.reg208_serviceCmdUserName(BC_SERVICE_PANDORA, kPandoraNoCredential);
  module.reg208_serviceCmdPassword(BC_SERVICE_PANDORA, kPandoraNoCredential);
  session.popToTop();
  std::vector<MenuItem> choices;
  session.topContext().getChoiceList(choices);
  bool reopened = false;
  for (const MenuItem& item : choices) {
    if (item.hasNoScreen() || item.mx()->untranslatedName() != kPandoraScreen) continue;
    item.mx()->select(reqID(), session);
    reopened = true;
    break;
  }
  if (!reopened) cstrmtask << " no Pandora entry in " << session.name() << std::endl;
  STREAMER_ModuleTaskPlayServices().clearServiceRestore(ProviderMode_Pandora);
  postPlayStopped();
  finish(StreamerEvent::SelectItemStatus);
}

void BcModuleStreamerTask::siriusLogout() {
  BcModule& module = *bcModule();
  if (step_ == 0) {
    module.reg208_serviceCmdUserName(BC_SERVICE_SIRIUSXM, kSiriusNoCredential);
    module.reg208_serviceCmdPassword(BC_SERVICE_SIRIUSXM, kSiriusNoCredential);
    module.reg208_serviceCmdLogout(BC_SERVICE_SIRIUSXM);
    step_ = 1;
    return;
  }
  module.acctStatus(BC_SERVICE_SIRIUSXM, kSiriusLoginRequired);
  finish(StreamerEvent::SelectItemStatus);
}
