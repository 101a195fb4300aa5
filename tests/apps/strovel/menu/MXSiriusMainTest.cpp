// The SiriusXM screens: the entry that is a menu when signed in (or brings
// back the last listening position) and a login form otherwise, the login
// and its refusal, the logout confirmation and the category list.
#include <gtest/gtest.h>

#include "BcReg.h"
#include "MXSiriusMain.h"
#include "QVBranch.h"
#include "QVSecretString.h"
#include "QVString.h"
#include "QVTree.h"
#include "ServiceScreenKit.h"

using T = StreamerTaskType;

namespace {
// Account statuses the tests give the module. With 0 the entry is a menu. With 12 or 22 it is the
// login form, which offers the stored texts under 12 but starts empty under 21 and 22.
constexpr int kSignedIn = 0;
constexpr int kCredentialsInvalid = 22;
constexpr int kLoginRequired = 21;
constexpr int kAuthenticationRequired = 12;
constexpr const char* kInvalidText =
    "The Username and Password are not valid. Please try again or contact SiriusXM to subscribe.";
}  // namespace

// Puts the SiriusXM entry into a small top menu of its own, with its user name and password held
// in theQVTree. Tests set the account status on the module, call the screen as the keypad would,
// and then read the rows, replies, tasks and restores that result.
class MXSiriusMainTest : public ServiceScreenFixture {
 protected:
  void SetUp() override {
    ServiceScreenFixture::SetUp();
    // The branch goes in first because 2.0 and 2.1 lie below it. These are the same two paths the
    // screen is constructed with.
    theQVTree.add(QVPath("2"), new QVBranch("credentials", 1), false);
    theQVTree.add(QVPath("2.0"), new QVString("", "username", 0, 0, 64), false);
    theQVTree.add(QVPath("2.1"), new QVSecretString("", "password", 0, 0, 64), false);
    top.add(&screen, 1);
    // The fixture's main screen makes way for the test's own top menu, so that row 0 is the
    // SiriusXM entry.
    streamer.remove(&mainScreen);
    streamer.add(&top, 1);
    standOnTheEntry();
  }
  // The keypad stands in the top menu on the SiriusXM row; nothing stored,
  // nothing recorded.
  void standOnTheEntry() {
    keypad.clear();
    // Marks row 0 as chosen, as a key press would, since a level's opening screen is looked up
    // through the row chosen in the level below.
    keypad.currentContext().selectedItem(0);
    streamer.clearServiceRestore(ProviderMode_SiriusXM);
    restorePending() = false;
    restores().clear();
    // Read only to empty the queues, so that later checks see just what the test itself causes.
    replies();
    taken();
  }
  void TearDown() override {
    // SetUp adds this branch again for each test, so it must be gone before the next one starts.
    theQVTree.remove(QVPath("2"));
    ServiceScreenFixture::TearDown();
  }

  void setStatus(int status) { streamer.module.acctStatus(BC_SERVICE_SIRIUSXM, status); }
  void setCredentials(const std::string& user, const std::string& password) {
    theQVTree.set(QVPath("2.0"), user, false);
    theQVTree.set(QVPath("2.1"), password, false);
  }
  void storeRestoreRecord() {
    StreamerRestoreObject o;
    o.mode = ProviderMode_SiriusXM;
    o.breadCrumbs = "9]001:pid=3";
    // A failing ASSERT returns from this helper only; the calling test goes on, already marked as
    // failed.
    ASSERT_TRUE(streamer.saveServiceRestore(o));
  }
  std::vector<std::string> rows() {
    std::vector<std::string> texts;
    for (const MenuItem& row : keypad.currentContext().startChoices()) {
      texts.push_back(row.description());
    }
    return texts;
  }
  // The screen the keypad's current level was opened from.
  MenuExtension* screenOfLevel() {
    // The chosen row is kept in the level below the one it opened: with three levels open, index 1
    // is read. At least two levels must be open, because the unsigned index would otherwise wrap
    // round.
    const std::vector<StreamContext> contexts = keypad.contextList();
    return contexts[contexts.size() - 2].selectedMx();
  }

  // Declared before top, which is given a pointer to it, so it is destroyed after top.
  MXSiriusMain screen{QVPath("2.0"), QVPath("2.1")};
  // The Streamer's top menu: the SiriusXM row alone.
  TestScreen top{"Menu"};
};

TEST_F(MXSiriusMainTest, SignedInTheEntryRestoresUnlessSomethingHoldsItOnTheMenu) {
  struct Case {
    const char* name;
    bool record;
    bool pending;
    bool restores;
  };
  const Case cases[] = {
      {"a stored position", true, false, true},
      {"nothing stored", false, false, false},
      {"another restore under way", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOnTheEntry();
    setStatus(kSignedIn);
    // The record and the pending flag must be set after standOnTheEntry, which clears both.
    if (c.record) storeRestoreRecord();
    restorePending() = c.pending;
    screen.select(7, keypad);
    if (c.restores) {
      EXPECT_EQ(replies(),
                (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 3, 7}}));
      EXPECT_EQ(restores(), (std::vector<Restore>{{ProviderMode_SiriusXM, kKeypad}}));
      // A restore leaves the keypad on the top level and records no GoTo there, unlike the menu
      // branch below.
      EXPECT_EQ(keypad.contextCount(), 1u);
      EXPECT_EQ(keypad.currentContext().bcCmd().cmd(), BcNavCmd::eBcCmd_None);
    } else {
      EXPECT_EQ(replies(),
                (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 7}}));
      EXPECT_TRUE(restores().empty());
      EXPECT_EQ(rows(), (std::vector<std::string>{"Categories", "Logout"}));
      EXPECT_EQ(screen.type(), MenuItemType_Menu);
      // The level the entry was chosen in records how the module got there.
      const BcNavCmd command = keypad.contextList()[0].bcCmd();
      EXPECT_EQ(command.cmd(), BcNavCmd::eBcCmd_GoTo);
      EXPECT_EQ(command.source(), StreamSource_SiriusXM);
    }
    // Neither way queues a task. Opening the menu only records the GoTo on the top level.
    EXPECT_TRUE(taken().empty());
  }
}

TEST_F(MXSiriusMainTest, SignedOutTheEntryIsTheLoginForm) {
  setStatus(kAuthenticationRequired);
  // A record is stored on purpose: while signed out it must not start a restore, which the last
  // check confirms.
  storeRestoreRecord();
  screen.select(4, keypad);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Categories", "Login Failed"}));
  EXPECT_EQ(screen.type(), MenuItemType_TextEntry);
  EXPECT_EQ(screen.mode(), ProviderMode_SiriusXM);
  EXPECT_EQ(screen.help(),
            (std::vector<std::string>{"Enter your Username", "Enter your Password"}));
  EXPECT_FALSE(screen.isUserTextHidden(0, keypad));
  EXPECT_TRUE(screen.isUserTextHidden(1, keypad));
  EXPECT_EQ(screen.verboseHelp(), "To create an account, please visit www.siriusxm.com.");
  ASSERT_EQ(screen.buttons().size(), 2u);
  EXPECT_EQ(screen.buttons()[1].id(), 2);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 4}}));
  EXPECT_TRUE(restores().empty());
}

TEST_F(MXSiriusMainTest, ConfirmingTheFormLogsInOrRefusesEmptyFields) {
  struct Case {
    const char* user;
    const char* password;
  };
  const Case refused[] = {{"a", ""}, {"", "secret"}, {"", ""}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    standOnTheEntry();
    // Needed in every round, because a refusal leaves the module's status at 22.
    setStatus(kAuthenticationRequired);
    screen.select(0, keypad);
    replies();
    screen.setUserText(0, c.user, keypad);
    screen.setUserText(1, c.password, keypad);
    screen.selectItem(0, 5, keypad);
    EXPECT_TRUE(taken().empty());
    // No login task went out, so the screen itself moved the status from 12 to 22. That status
    // selects the text checked below.
    EXPECT_EQ(streamer.module.acctStatus(BC_SERVICE_SIRIUSXM), kCredentialsInvalid);
    // The "Login Failed" row is chosen and its screen opened.
    EXPECT_EQ(keypad.contextCount(), 3u);
    EXPECT_EQ(screenOfLevel()->name(), "Login Failed");
    EXPECT_EQ(screenOfLevel()->info(keypad), kInvalidText);
    EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 5}}));
  }

  setStatus(kAuthenticationRequired);
  screen.select(0, keypad);
  replies();
  // Capturing starts before the texts are entered, so the log covers both the typing and the
  // login.
  StreamCapture log(cmx);
  screen.setUserText(0, "listener", keypad);
  screen.setUserText(1, "secret", keypad);
  screen.selectItem(0, 6, keypad);
  // The task carries the request id 6 and both texts exactly as typed.
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{{T::Login, 6, BC_SERVICE_SIRIUSXM, 0, "listener", "secret", kKeypad}}));
  const std::vector<Msg> messages = keypadMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].event, StreamerEvent::HelpTextChange);
  EXPECT_EQ(messages[0].sData, "Checking Credentials...");
  EXPECT_NE(log.finish().find("logging in with USERNAME: listener"), std::string::npos);
  // The user name may appear in the log, but the password must not, neither when entered nor when
  // sent.
  EXPECT_EQ(log.text().find("secret"), std::string::npos);
}

// The form starts with the stored texts, both of them, unless the last login
// was refused; the log shows the password as the mask.
TEST_F(MXSiriusMainTest, TheFormGetsTheStoredTextsUnlessTheLoginWasRefused) {
  // Stored once for all cases, so an empty field below is due to the status and not to missing
  // texts.
  setCredentials("listener", "secret");
  struct Case {
    int status;
    const char* userName;
    const char* password;
  };
  const Case cases[] = {{kAuthenticationRequired, "listener", "secret"},
                        {kLoginRequired, "", ""},
                        {kCredentialsInvalid, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    setStatus(c.status);
    StreamCapture log(cmx);
    EXPECT_EQ(screen.getUserText(0, keypad), c.userName);
    EXPECT_EQ(screen.getUserText(1, keypad), c.password);
    const std::string logged = log.finish();
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    const bool masked =
        logged.find(std::string("getUserText =") + QVSecretString::kMask) != std::string::npos;
    // The mask is expected only when a password is handed out; for an empty one the log must not
    // show it.
    EXPECT_EQ(masked, *c.password != '\0') << logged;
  }
}

// The module can sign the account out while the signed-in list is shown:
// choosing a row of that list opens the login form instead.
TEST_F(MXSiriusMainTest, AChoiceInAListThatIsNoLongerSignedInReopensTheForm) {
  for (int row : {MXSiriusMain::kCategoriesRow, MXSiriusMain::kLogoutRow}) {
    SCOPED_TRACE(row);
    standOnTheEntry();
    setStatus(kSignedIn);
    screen.select(2, keypad);
    replies();
    // The status changes after the list was opened, so the keypad still shows rows that no longer
    // apply.
    setStatus(kCredentialsInvalid);
    screen.selectItem(row, 3, keypad);
    // The form takes the place of the old list: the count stays at 2 instead of growing to 3.
    EXPECT_EQ(keypad.contextCount(), 2u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Categories", "Login Failed"}));
    EXPECT_EQ(screen.type(), MenuItemType_TextEntry);
    EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 3}}));
    EXPECT_TRUE(taken().empty());
  }
  // Still signed in, the module selects the row.
  setStatus(kSignedIn);
  screen.select(2, keypad);
  screen.selectItem(MXSiriusMain::kLogoutRow, 4, keypad);
  // The 1 is the index of Logout, the second row. As this is the only task, opening the menu
  // queued none.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::SelectAbsoluteItem, 4, 1, 0, "", "", kKeypad}}));
}

TEST_F(MXSiriusMainTest, OkOnLoginFailedReopensTheForm) {
  setStatus(kAuthenticationRequired);
  screen.select(0, keypad);
  screen.selectItem(0, 1, keypad);  // empty fields
  // Fetched before OK is pressed, because OK closes this level and the lookup would then find
  // another screen.
  MenuExtension* failed = screenOfLevel();
  replies();
  failed->selectItem(0, 8, keypad);
  // Down from three levels to two, so the form is reopened without stacking on the refusal.
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Categories", "Login Failed"}));
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 8}}));
}

TEST_F(MXSiriusMainTest, LoginFailedExplainsEachStatus) {
  const std::string unknown = "Unknown error. Please contact your Halvaine Installer.";
  struct Case {
    int status;
    std::string text;
  };
  // The first three cases lie just outside the known range of 1 to 29 or below it, and share the
  // unknown text. 27 and 28 share a text too.
  const Case cases[] = {
      {0, unknown},
      {-1, unknown},
      {30, unknown},
      {1, "General Error (SiriusXM). Please contact your Halvaine Installer."},
      {10, "Device Temporarily Unavailable (SiriusXM). Please try again later."},
      {16,
       "Authentication (SiriusXM): Invalid Sequence Error. Please contact your Halvaine "
       "Installer."},
      {17,
       "Authentication (SiriusXM): Bad Session Error. If this persists, please contact Halvaine "
       "Technical Support."},
      {22, kInvalidText},
      {27, "Unable to Login. Please contact SiriusXM support."},
      {28, "Unable to Login. Please contact SiriusXM support."},
      {29, "Unable to Login (SiriusXM). You have exceeded the maximum daily logins."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(MXSiriusInvalidLogin::statusText(c.status), c.text);
  }
  // Every listed status has a text of its own kind.
  for (int status = 1; status <= 29; ++status) {
    EXPECT_NE(MXSiriusInvalidLogin::statusText(status), unknown) << status;
  }
  // The two texts that differ from their dictionary keys stay English.
  locale.set(3);
  setStatus(16);
  // This screen is given no status. It takes the module's current one at each info call, so one
  // object can show 16 and then 22.
  MXSiriusInvalidLogin failed;
  EXPECT_EQ(failed.info(keypad), MXSiriusInvalidLogin::statusText(16));
  setStatus(kCredentialsInvalid);
  // The counterpart to status 16: under the same locale this text is translated, so it no longer
  // equals the English one.
  EXPECT_NE(failed.info(keypad), kInvalidText);
}

TEST_F(MXSiriusMainTest, LogoutAsksByDisplayStyleAndStopsSiriusXMPlayback) {
  MXSiriusConfirmLogout logout;
  // Style 1 names the keys to press, while styles 0 and 2 get the plain question.
  keypad.setDisplayStyle(1);
  EXPECT_EQ(logout.info(keypad),
            "If you want to logout of SiriusXM, press OK. If not, press the Back/Prev button.");
  for (int style : {0, 2}) {
    keypad.setDisplayStyle(style);
    EXPECT_EQ(logout.info(keypad), "Are you sure that you want to logout of SiriusXM?");
  }

  struct Case {
    int providerMode;
    std::vector<TaskRow> tasks;
  };
  // The user name and password places hold dashes, so no stored credentials travel with a logout.
  const TaskRow logoutTask{T::Logout, 9, BC_SERVICE_SIRIUSXM, 0, "------", "------", kKeypad};
  // The control that stops playback follows the logout under the same request id, and only when
  // SiriusXM is the current provider. With TuneIn playing, the logout goes alone.
  const Case cases[] = {
      {ProviderMode_SiriusXM, {logoutTask, {T::SendControl, 9, 2, 0, "", "", kKeypad}}},
      {ProviderMode_TuneIn, {logoutTask}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.providerMode);
    streamer.setProviderMode(c.providerMode);
    // Built again for each case, since OK unwinds the keypad to the top level.
    openLevels(3);
    logout.selectItem(0, 9, keypad);
    EXPECT_EQ(taken(), c.tasks);
    EXPECT_EQ(keypad.contextCount(), 1u);
    const std::vector<Msg> messages = keypadMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].event, StreamerEvent::InfoTextChange);
    EXPECT_EQ(messages[0].sData, "Logging out...");
  }
}

TEST_F(MXSiriusMainTest, CategoriesAreTheModulesList) {
  MXSiriusChannelList categories;
  categories.select(3, keypad);
  categories.getList(0, 5, 4, keypad);
  // The tasks come in call order. In GetList the request id 4 moves to the front, followed by the
  // 0 and 5 passed to getList.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GoTo, 3, StreamSource_SiriusXM, 0, "", "", kKeypad},
                                           {T::GetList, 4, 0, 5, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
  // The screen neither opens a level nor answers the keypad itself; it only queues the two tasks.
  EXPECT_EQ(keypad.contextCount(), 1u);
}
