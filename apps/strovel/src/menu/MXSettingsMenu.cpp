/*
 * Builds its two play-mode rows on each selection, opens the level through the base class and then
 * replies.
 */
#include "MXSettingsMenu.h"

#include "StreamerEvent.h"

MXSettingsMenu::MXSettingsMenu() : MXMenu("Settings") {}

void MXSettingsMenu::select(int reqId, StreamSession& session) {
  log("MXSettingsMenu::select(", {reqId});
  resetStart();
  add(&shuffleMenu_, 1);
  add(&repeatMenu_, 1);
  MenuExtension::select(reqId, session);
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
