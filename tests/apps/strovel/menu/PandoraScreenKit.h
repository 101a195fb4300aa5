// A Streamer world for the Pandora screens: the Streamer of StreamerTestKit
// with its module proxy as the module of the screens, a top menu of the
// Streamer holding "Now Playing", "Party" and the real Pandora entry, a
// recorded service restore, and the module's play state, station and account
// set by view.
#pragma once

#include <string>
#include <vector>

#include "BcReg.h"
#include "MXPandoraMain.h"
#include "MenuSystemServices.h"
#include "PandoraAccount.h"
#include "StreamerTask.h"
#include "StreamerTestKit.h"

class PandoraScreenFixture : public StreamerFixture {
 protected:
  // The Pandora entry's row in the test's top menu.
  static constexpr unsigned kPandoraTopRow = 2;

  // A register-71 view as the module sends it.
  void moduleView(const std::string& xml) {
    BcCmd view;
    view.setType(BC_CMD_LONG_WRITE);
    view.setReg(BC_REG_DRC);
    view.setData(xml.data(), xml.size());
    ASSERT_TRUE(streamer.module.processXml(view));
  }

  void SetUp() override {
    StreamerFixture::SetUp();
    STREAMER_SetBcModule(&streamer.module);
    restored().clear();
    restorePending() = false;
    MENU_InstallSystemServices({pendingRestore, recordRestore});
    top.add(&nowPlaying, 1);
    top.add(&party, 1);
    top.add(&pandoraMain, 1);
    streamer.remove(&mainScreen);
    streamer.add(&top, 1);
    signIn(false);
  }
  void TearDown() override {
    MENU_ResetSystemServices();
    STREAMER_SetBcModule(nullptr);
    StreamerFixture::TearDown();
  }

  // The keypad at the top menu with the Pandora row chosen.
  void atPandoraRow() {
    keypad.clear();
    keypad.currentContext().selectedItem(kPandoraTopRow);
    keypadMessages();
  }
  void signIn(bool signedIn) {
    streamer.module.acctStatus(BC_SERVICE_PANDORA,
                               signedIn ? kPandoraSignedIn : kPandoraCredentialsInvalid);
  }
  // What the module's status view says: "play", "pause" or "stop".
  void modulePlays(const std::string& state, int cbid = BC_CBID_PANDORA) {
    streamer.module.setCurrentServiceId(cbid);
    moduleView("<view id=\"status\"><icon id=\"play\">" + state + "</icon></view>");
  }
  void moduleStation(const std::string& station) {
    moduleView("<view id=\"play\"><text id=\"channel\">" + station + "</text></view>");
  }
  // A Pandora stream the Streamer can bring back.
  void storePandoraRestore() {
    StreamerRestoreObject o;
    o.mode = ProviderMode_Pandora;
    o.breadCrumbs = "7]4a3:pid=ST42";
    ASSERT_TRUE(streamer.saveServiceRestore(o));
  }

  // The replies to the keypad as {event, d1, d2}.
  std::vector<std::vector<int>> replies() {
    std::vector<std::vector<int>> all;
    for (const Msg& msg : keypadMessages()) all.push_back({msg.event, msg.d1, msg.d2});
    return all;
  }
  // The titles of the rows of the keypad's current level.
  std::vector<std::string> rows() {
    std::vector<MenuItem> items;
    keypad.currentContext().getChoiceList(items);
    std::vector<std::string> titles;
    for (const MenuItem& item : items) titles.push_back(item.description());
    return titles;
  }

  static std::vector<int>& restored() {
    static std::vector<int> modes;
    return modes;
  }
  static bool& restorePending() {
    static bool pending = false;
    return pending;
  }

  MXPandoraMain pandoraMain{QVPath("6.3.7.8.1.0"), QVPath("6.3.7.8.1.1")};
  TestScreen top{"Menu"};

 private:
  static void recordRestore(int mode, StreamSession&) { restored().push_back(mode); }
  static bool pendingRestore() { return restorePending(); }
};
