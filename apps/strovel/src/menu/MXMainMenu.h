// The keypad's top menu, "Menu": "Now Playing", "Party", one row per music
// service of the main-menu table in its order, and "Settings" while local
// media plays. It owns every service's entry screen, so the whole tree of
// service screens is built with it. The rows are rebuilt at each opening from
// the table, the USB device, the AirPlay state and the provider mode.
#pragma once

#include "MXAirPlayInUse.h"
#include "MXCommon.h"
#include "MXMediaServerMainMenu.h"
#include "MXPandoraMain.h"
#include "MXPartyMainMenu.h"
#include "MXSettingsMenu.h"
#include "MXSiriusMain.h"
#include "MXTuneInMainMenu.h"
#include "MXUsbMainMenu.h"
#include "MXVTunerMainMenu.h"
#include "MainMenu.h"

class MXMainMenu : public MXMenu {
 public:
  // The rows follow table, the program's main-menu table unless a test
  // hands in its own.
  explicit MXMainMenu(MainMenu& table = MainMenu::instance());

  // Opens the top level of a session, its rows as they are now; it answers
  // nothing (a GoHome task replies itself).
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  // The top menu has no info text: a keypad that draws its info screen
  // while its session stands at the top draws it empty.
  const std::string info(StreamSession& session) override;

  // The id of the row of the provider's entry screen, looked up in the
  // session's current level and then its top level; -1 when the provider
  // has no entry screen or its row is not there.
  int itemIdForMode(int mode, StreamSession& session);

  MXAirPlayInUse& airPlayInUse() { return airPlayInUse_; }

 private:
  // The entry screen of a provider mode; null for a mode without one.
  MenuExtension* entryScreen(int mode);
  // Whether the entry of a selected provider has a row now.
  bool offersEntry(int mode) const;
  bool offersSettings() const;

  MainMenu& table_;
  MXMediaServerMainMenu mediaServerMenu_;
  MXNowPlaying nowPlaying_;
  MXSettingsMenu settingsMenu_;
  MXTuneInMainMenu tuneInMenu_;
  MXUsbMainMenu usbMenu_;
  MXVTunerMainMenu vTunerMenu_;
  MXPartyMainMenu partyMenu_;
  // The two accounts' entries; their credentials live in the tree.
  MXPandoraMain pandoraMain_;
  MXSiriusMain siriusMain_;
  MXAirPlayInUse airPlayInUse_;
};
