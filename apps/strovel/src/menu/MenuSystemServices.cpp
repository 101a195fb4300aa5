/*
 * Keeps one program-wide pair of function pointers through which the service screens reach the
 * restore code, each checked for null before use. Posting to the system machine does not depend on
 * them.
 */
#include "MenuSystemServices.h"

#include "MenuExtension.h"
#include "Msg.h"
#include "SystemMachineAddress.h"
#include "dbstrm.h"

namespace {

MenuSystemServices services = {nullptr, nullptr};

}  // namespace

// Copies the pair, so the caller's struct may be temporary; both pointers are replaced together.
void MENU_InstallSystemServices(const MenuSystemServices& installed) { services = installed; }

void MENU_ResetSystemServices() { services = {nullptr, nullptr}; }

bool MENU_IsServiceRestorePending() {
  return services.isServiceRestorePending && services.isServiceRestorePending();
}

bool MENU_CanRestoreService() { return services.restoreService != nullptr; }

void MENU_RestoreService(int providerMode, StreamSession& session) {
  if (!services.restoreService) {
    cmx << "MENU_RestoreService(" << providerMode << ") -- no service restore installed"
        << std::endl;
    return;
  }
  services.restoreService(providerMode, session);
}

void MENU_PostToSystem(const Msg& msg) {
  MenuExtension::postMsg(SystemMachineAddress::registryName(), msg);
}
