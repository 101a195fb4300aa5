// The Pandora entry and its info screens: what the entry opens for each
// account and play state, signing in, signing out, and the OK of each
// notice.
#include <gtest/gtest.h>

#include "DebugStreamCapture.h"
#include "MXPandoraAcctInactiveInfo.h"
#include "MXPandoraConfirmLogout.h"
#include "MXPandoraInvalidLogout.h"
#include "PandoraScreenKit.h"
#include "StreamerEvent.h"

namespace {

// Request id expected back in tasks and status replies; one test also uses kReq + 1 to tell two
// requests apart.
constexpr int kReq = 7;
// The module's account status "User must sign in to re-authenticate".
constexpr int kReauthenticate = 1;

class MXPandoraMainTest : public PandoraScreenFixture {
 protected:
  // The sign-in form opened from the top menu, the fields typed.
  void openSignInForm(const std::string& user, const std::string& password) {
    // Selecting the entry opens the form only while no account is signed in, so a test that has
    // called signIn(true) must sign out before using this helper.
    atPandoraRow();
    pandoraMain.select(kReq, keypad);
    // The fields are typed after select(), because select() empties them.
    pandoraMain.setUserText(MXPandoraMain::Field_UserName, user, keypad);
    pandoraMain.setUserText(MXPandoraMain::Field_Password, password, keypad);
    keypadMessages();
  }
};

}  // namespace

TEST_F(MXPandoraMainTest, OpeningFollowsCountryAccountAndPlayState) {
  using Type = StreamerTaskType;
  // Builds the expected status reply: the menu reply code first, then the request id.
  const auto status = [](int d1) {
    return std::vector<int>{StreamerEvent::SelectItemStatus, d1, kReq};
  };
  // The first members are the state set up for the round; from replies on they are what select()
  // must produce. An empty rows means that no sign-in form is expected.
  struct Case {
    const char* name;
    bool available, signedIn, restorable, pending;
    const char* play;
    std::vector<std::vector<int>> replies;
    std::vector<StreamerTaskType> tasks;
    std::vector<int> restores;
    std::vector<std::string> rows;  // of the new level
    int type;
  };
  const std::vector<int> info = {StreamerEvent::InfoScreen, 0, 0};
  // The country check comes before the account check: the first row is signed out too, yet gets
  // the notice and not the form. Signed in, Pandora that plays is browsed with GoTo. The next two
  // rows each change one condition of the "stopped" row, no restore stored or one under way, and
  // either is enough to turn the restore into a GoTo.
  const Case cases[] = {
      {"not offered in this country, not signed in",
       false,
       false,
       true,
       false,
       "stop",
       {info},
       {},
       {},
       {},
       MenuItemType_TextEntry},
      {"signed in, Pandora plays",
       true,
       true,
       true,
       false,
       "play",
       {},
       {Type::GoTo},
       {},
       {},
       MenuItemType_Menu},
      {"signed in, nothing to restore",
       true,
       true,
       false,
       false,
       "stop",
       {},
       {Type::GoTo},
       {},
       {},
       MenuItemType_Menu},
      {"signed in, a restore under way",
       true,
       true,
       true,
       true,
       "stop",
       {},
       {Type::GoTo},
       {},
       {},
       MenuItemType_Menu},
      {"signed in, Pandora paused",
       true,
       true,
       true,
       false,
       "pause",
       {status(MenuReply_NowPlaying)},
       {Type::GoToPlayView, Type::SendControl, Type::SendControl},
       {},
       {},
       MenuItemType_Menu},
      {"signed in, stopped",
       true,
       true,
       true,
       false,
       "stop",
       {status(MenuReply_NowPlaying)},
       {},
       {ProviderMode_Pandora},
       {},
       MenuItemType_Menu},
      {"not signed in",
       true,
       false,
       true,
       false,
       "stop",
       {status(MenuReply_Done)},
       {},
       {},
       {"Station List", "Login Failed"},
       MenuItemType_TextEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(true);
    // All rows share one streamer and one keypad, so each round sets every input again. Without
    // this, a restore stored for one row would still be there for "nothing to restore".
    streamer.clearServiceRestore(ProviderMode_Pandora);
    if (c.restorable) storePandoraRestore();
    signIn(c.signedIn);
    streamer.setPandoraAvailable(c.available);
    restorePending() = c.pending;
    modulePlays(c.play);
    // Unlike taken(), restored() is not emptied by reading, so the requests of the round before
    // are cleared by hand.
    restored().clear();
    // Planted so that the empty field checked below proves that select() clears old input on every
    // path, also where no form opens.
    pandoraMain.setUserText(MXPandoraMain::Field_UserName, "left over", keypad);
    atPandoraRow();

    pandoraMain.select(kReq, keypad);
    EXPECT_EQ(replies(), c.replies);
    // Only the types are compared with the table, in queue order. The request id and session are
    // checked on each row here, and the full rows of the paused case in the next test.
    std::vector<StreamerTaskType> types;
    for (const TaskRow& row : taken()) {
      types.push_back(row.type);
      EXPECT_EQ(row.reqId, kReq);
      EXPECT_EQ(row.session, kKeypad);
      if (row.type == Type::GoTo) {
        EXPECT_EQ(row.d1, StreamSource_Pandora);
      }
    }
    EXPECT_EQ(types, c.tasks);
    EXPECT_EQ(restored(), c.restores);
    // The entry's type follows the account, not the path taken: a text entry while signed out,
    // even behind the country notice, and a menu while signed in.
    EXPECT_EQ(pandoraMain.type(), c.type);
    EXPECT_EQ(pandoraMain.getUserText(MXPandoraMain::Field_UserName, keypad), "");
    if (!c.rows.empty()) {
      EXPECT_EQ(rows(), c.rows);
      // The level the entry was chosen on records how the module gets there.
      EXPECT_EQ(keypad.topContext().bcCmd().cmd(), BcNavCmd::eBcCmd_GoTo);
      EXPECT_EQ(keypad.topContext().bcCmd().source(), StreamSource_Pandora);
    }
  }
  EXPECT_EQ(pandoraMain.mode(), ProviderMode_Pandora);
}

TEST_F(MXPandoraMainTest, PausedPandoraResumesWithPlayThenMuteOff) {
  signIn(true);
  storePandoraRestore();
  modulePlays("pause");
  atPandoraRow();
  pandoraMain.select(kReq, keypad);
  // Resuming takes three tasks under one request id, and the comparison fixes their order: the
  // play view, then PlayPause, then MuteOff. The control code travels in the first number.
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{
          {StreamerTaskType::GoToPlayView, kReq, 0, 0, "", "", kKeypad},
          {StreamerTaskType::SendControl, kReq, StreamerControl_PlayPause, 0, "", "", kKeypad},
          {StreamerTaskType::SendControl, kReq, StreamerControl_MuteOff, 0, "", "", kKeypad},
      }));
}

TEST_F(MXPandoraMainTest, TheCountryNoticeOpensOnItsOwnLevelAndOkGoesToTheTop) {
  streamer.setPandoraAvailable(false);
  atPandoraRow();
  pandoraMain.select(kReq, keypad);
  // The notice stands on a third level, one deeper than the sign-in form, which opens on the
  // second.
  EXPECT_EQ(keypad.contextCount(), 3u);
  MenuExtension* notice = keypad.currentMx();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->info(keypad), "Sorry, Pandora is not available in this country");
  // Drops the InfoScreen message of the notice, so that the reply checked below can only come from
  // OK.
  keypadMessages();
  notice->selectItem(0, kReq, keypad);
  EXPECT_TRUE(keypad.atTop());
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
}

TEST_F(MXPandoraMainTest, SignInQueuesLoginAndNeverLogsThePassword) {
  openSignInForm("listener", "Zq7-secret");
  // An invalid status left by the module must not block a new attempt: the Login task is still
  // expected.
  streamer.module.acctStatus(BC_SERVICE_PANDORA, kPandoraCredentialsInvalid);
  // Stored so that the check on breadCrumbs below can show that signing in drops it at once,
  // before any answer from the module.
  storePandoraRestore();
  // The capture starts after the fields are typed, so it covers what selectItem() logs and not
  // what typing may log.
  StreamCapture log(cmx);
  pandoraMain.selectItem(0, kReq, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{StreamerTaskType::Login, kReq, BC_SERVICE_PANDORA, 0,
                                            "listener", "Zq7-secret", kKeypad}}));
  // Read as full messages because the text matters here; replies() gives only the numbers.
  const std::vector<Msg> sent = keypadMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, StreamerEvent::HelpTextChange);
  EXPECT_EQ(sent[0].d1, 1);
  EXPECT_EQ(sent[0].sData, "Checking Credentials...");
  StreamerRestoreObject kept;
  streamer.getServiceRestore(kept, ProviderMode_Pandora);
  EXPECT_EQ(kept.breadCrumbs, "");
  const std::string text = log.finish();
  // The user name must be in the log. Without this, the password check below would also pass on an
  // empty capture.
  EXPECT_NE(text.find("listener"), std::string::npos);
  EXPECT_EQ(text.find("Zq7-secret"), std::string::npos);
}

TEST_F(MXPandoraMainTest, AMissingFieldFailsWithoutATaskAndOkOpensAnEmptyForm) {
  // Either field alone is enough to fail: once the password is missing, once the user name.
  for (const auto& fields : {std::make_pair("listener", ""), std::make_pair("", "Zq7-secret")}) {
    SCOPED_TRACE(std::string(fields.first) + "/" + fields.second);
    openSignInForm(fields.first, fields.second);
    // Whatever the module said last, a missing field marks the credentials
    // invalid.
    streamer.module.acctStatus(BC_SERVICE_PANDORA, kReauthenticate);
    pandoraMain.selectItem(0, kReq, keypad);
    EXPECT_TRUE(taken().empty());
    EXPECT_FALSE(MXPandoraMain::isLoggedIn());
    EXPECT_EQ(replies(),
              (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
    MenuExtension* failed = keypad.currentMx();
    // Stops the test before a null screen is used below.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->title(), "Login Failed");
    EXPECT_EQ(failed->info(keypad), "Username or password is invalid.");

    // A different request id ties the last reply to OK, not to the failed sign-in before it.
    failed->selectItem(0, kReq + 1, keypad);
    EXPECT_EQ(keypad.contextCount(), 2u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Station List", "Login Failed"}));
    // Both fields start empty again, also the one that had been filled in.
    EXPECT_EQ(pandoraMain.getUserText(MXPandoraMain::Field_UserName, keypad), "");
    EXPECT_EQ(pandoraMain.getUserText(MXPandoraMain::Field_Password, keypad), "");
    EXPECT_EQ(replies(),
              (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq + 1}}));
  }
}

TEST_F(MXPandoraMainTest, AListRowIsChosenOnTheModuleOrTheFormReopensWhenSignedOutMeanwhile) {
  signIn(true);
  atPandoraRow();
  openModuleList(keypad, {{"Rock Radio", "S1"}, {"Jazz Radio", "S2"}});
  // Set so that the check after the choice can see it cleared. The flag belongs to the now-playing
  // session, not to the keypad that chose the row.
  streamer.getNowPlayingSession().setListStale(true);
  pandoraMain.selectItem(1, kReq, keypad);
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{{StreamerTaskType::SelectAbsoluteItem, kReq, 1, 0, "", "", kKeypad}}));
  EXPECT_FALSE(streamer.getNowPlayingSession().listStale());

  // The module reports the account signed out while the list is shown.
  signIn(false);
  // Row 0 is tried as well because selectItem(0) is also how the form is submitted. With the list
  // on screen it must reopen the form, not try to sign in with empty fields, which would end on
  // "Login Failed".
  for (int row : {1, 0}) {
    SCOPED_TRACE(row);
    atPandoraRow();
    openModuleList(keypad, {{"Rock Radio", "S1"}, {"Jazz Radio", "S2"}});
    pandoraMain.selectItem(row, kReq, keypad);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(keypad.contextCount(), 2u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Station List", "Login Failed"}));
    EXPECT_EQ(pandoraMain.type(), MenuItemType_TextEntry);
    EXPECT_EQ(replies(),
              (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
  }
}

TEST_F(MXPandoraMainTest, TheFormHasTwoFieldsTheSecondHidden) {
  EXPECT_EQ(pandoraMain.help(),
            (std::vector<std::string>{"Enter your Username", "Enter your Password"}));
  EXPECT_FALSE(pandoraMain.isUserTextHidden(0, keypad));
  EXPECT_TRUE(pandoraMain.isUserTextHidden(1, keypad));
  // rfind() from position 0 makes this a check of the beginning only; what follows the sentence is
  // left open.
  EXPECT_EQ(pandoraMain.verboseHelp().rfind("To create an account, please visit ", 0), 0u);
}

TEST_F(MXPandoraMainTest, SignOutAsksInTheKeypadsStyleAndQueuesLogout) {
  MXPandoraConfirmLogout confirm;
  // Style 1 names the buttons to press, while 0 and 2 share the short question. One object serves
  // all three, so info() has to look at the keypad's style on each call.
  const std::pair<int, const char*> prompts[] = {
      {0, "Are you sure that you want to Sign Out of Pandora?"},
      {1, "If you want to Sign Out of Pandora, press OK. If not, press the Back/Prev button."},
      {2, "Are you sure that you want to Sign Out of Pandora?"},
  };
  for (const auto& prompt : prompts) {
    keypad.setDisplayStyle(prompt.first);
    EXPECT_EQ(confirm.info(keypad), prompt.second);
  }
  EXPECT_EQ(confirm.title(), "Sign Out");
  // Guards the index 1 used on the next line.
  ASSERT_EQ(confirm.buttons().size(), 2u);
  EXPECT_EQ(confirm.buttons()[1].text(), "Cancel");

  keypad.pushContext();
  confirm.selectItem(0, kReq, keypad);
  // Logout names the service in the first number and fills both strings with dashes, where Login
  // carries the user name and password.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{StreamerTaskType::Logout, kReq, BC_SERVICE_PANDORA, 0,
                                            "------", "------", kKeypad}}));
  const std::vector<Msg> sent = keypadMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, StreamerEvent::InfoTextChange);
  EXPECT_EQ(sent[0].sData, "Signing out...");
}

TEST_F(MXPandoraMainTest, LogoutFailedOkReturnsToWhatPlays) {
  MXPandoraInvalidLogout failed;
  atPandoraRow();
  // Gives the now-playing session a path of its own, which OK must then bring to the keypad: both
  // history strings have to match.
  openModuleList(streamer.getNowPlayingSession(), {{"Rock Radio", "S1"}}, 0);
  failed.select(kReq, keypad);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
  EXPECT_EQ(failed.info(keypad),
            "Pandora is performing system maintenance. Please try again later");
  failed.selectItem(0, kReq, keypad);
  EXPECT_EQ(keypad.historyString(), streamer.getNowPlayingSession().historyString());
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
}

TEST_F(MXPandoraMainTest, InactiveAccountOkOpensTheSignInFormOrTheTop) {
  MXPandoraAcctInactiveInfo inactive;
  EXPECT_NE(inactive.info(keypad).find("Please contact Pandora listener support at "),
            std::string::npos);
  // Signed in first, so that the isLoggedIn() check below shows that OK on this notice ends the
  // signed-in state.
  signIn(true);
  atPandoraRow();
  openModuleList(keypad, {{"Rock Radio", "S1"}}, 0);
  inactive.select(kReq, keypad);
  keypadMessages();
  inactive.selectItem(0, kReq, keypad);
  EXPECT_FALSE(MXPandoraMain::isLoggedIn());
  // Only the top and the form remain; the levels of the station list and of the notice are gone.
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(keypad.title(), "Pandora");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Station List", "Login Failed"}));
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));

  // Pandora has left the top menu meanwhile: the keypad lands at the top.
  top.remove(&pandoraMain);
  // The second round starts at the top with Pandora no longer among its rows, so OK has no entry
  // to open the form from.
  keypad.clear();
  keypad.currentContext().selectedItem(0);
  inactive.select(kReq, keypad);
  keypadMessages();
  inactive.selectItem(0, kReq, keypad);
  EXPECT_TRUE(keypad.atTop());
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
}
