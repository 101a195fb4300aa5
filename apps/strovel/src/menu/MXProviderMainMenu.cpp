#include "MXProviderMainMenu.h"

#include <string>

#include "MenuSystemServices.h"
#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "dbstrm.h"

MXProviderMainMenu::MXProviderMainMenu(const ProviderEntry& entry)
    : MXMenu(entry.title), entry_(entry) {}

void MXProviderMainMenu::getList(unsigned start, unsigned count, int reqId,
                                 StreamSession& session) {
  MenuExtension::getList(start, count, reqId, session);
}

int MXProviderMainMenu::mode() {
  if (entry_.mode == ProviderMode_None) return MenuExtension::mode();
  log((std::string(entry_.className) + "::mode(").c_str());
  return entry_.mode;
}

void MXProviderMainMenu::select(int reqId, StreamSession& session) {
  log((std::string(entry_.className) + "::select(").c_str(), {reqId});
  if (opensSource()) {
    openSource(reqId, session);
  } else {
    restoreSource(reqId, session);
  }
}

bool MXProviderMainMenu::opensSource() const {
  if (entry_.isPlaying == nullptr) return true;
  const BcModule* module = theBcModule();
  if (module != nullptr && (module->*entry_.isPlaying)()) return true;
  if (!theStreamer().canRestore(entry_.mode)) return true;
  // Nobody to run a restore: the source is opened instead.
  return MENU_IsServiceRestorePending() || !MENU_CanRestoreService();
}

void MXProviderMainMenu::openSource(int reqId, StreamSession& session) {
  // The level in which the entry was chosen remembers how the module got to
  // the source's list.
  session.currentContext().setBcCmd(BcNavCmd::eBcCmd_GoTo, entry_.source, "", "");
  queueTask(static_cast<int>(StreamerTaskType::GoTo), session, reqId, entry_.source, 0);
}

void MXProviderMainMenu::restoreSource(int reqId, StreamSession& session) {
  // The keypad is sent to Now Playing before the restore starts.
  replyNowPlaying(reqId, session);
  MENU_RestoreService(entry_.mode, session);
}
