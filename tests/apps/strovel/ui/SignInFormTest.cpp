// The SiriusXM sign-in form on a keypad, end to end: a keypad UI on strovel's
// Quil port, the Streamer's routing of the form's texts and the SiriusXM
// entry keeping its credentials in the tree. A stored password survives a
// form that was confirmed without retyping it, the login uses it, and the
// keypad never receives it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BcReg.h"
#include "MXSiriusMain.h"
#include "QVBranch.h"
#include "QVSecretString.h"
#include "QVString.h"
#include "QVTree.h"
#include "ServiceScreenKit.h"
#include "StateMachineTimer.h"
#include "StreamerEvent.h"
#include "StrovelOptions.h"
#include "UI.h"
#include "UITestKit.h"

// A keypad's UI lives as long as the program; under AddressSanitizer what it
// keeps is not counted as a leak of the test.
#ifdef __has_feature
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define SIGN_IN_TEST_KEEPS_PROGRAM_LIFETIME_OBJECTS 1
#endif
#endif

using T = StreamerTaskType;

namespace {

constexpr int kSessionExpired = 15;
constexpr int kLoginRequired = 21;
const char kStoredUser[] = "listener";
const char kStoredPassword[] = "stored-Pw-4711";

// The keypad's menu holds the SiriusXM entry; choosing it opens the entry's
// own level, and everything the form asks goes through the Streamer, as it
// does in the program. Without an entry (after the test) the services answer
// as the plain fakes do.
class SignInServices : public FakeServices {
 public:
  explicit SignInServices(Streamer& streamer) : streamer_(streamer) {}
  MXSiriusMain* entry = nullptr;

  // The top menu: the entry's row.
  void openTopLevel(StreamSession& session) override {
    if (!entry) return FakeServices::openTopLevel(session);
    session.pushContext().addStartChoice(MenuItem(1, "SiriusXM", entry), -1);
  }
  void selectItem(int n, int reqId, StreamSession& session) override {
    if (!entry) return FakeServices::selectItem(n, reqId, session);
    if (session.contextCount() > 1) {
      streamer_.selectItem(n, reqId, session);
      return;
    }
    session.currentContext().selectedItem(static_cast<unsigned>(n));
    entry->select(reqId, session);
  }
  std::string title(StreamSession& session) override {
    return entry ? streamer_.title(session) : FakeServices::title(session);
  }
  std::vector<std::string> mxHelp(StreamSession& session) override {
    return entry ? streamer_.mxHelp(session) : FakeServices::mxHelp(session);
  }
  std::string mxVerboseHelp(StreamSession& session) override {
    return entry ? streamer_.mxVerboseHelp(session) : FakeServices::mxVerboseHelp(session);
  }
  std::vector<MXButton> mxButtons(StreamSession& session) override {
    return entry ? streamer_.mxButtons(session) : FakeServices::mxButtons(session);
  }
  void setUserText(unsigned index, const std::string& text, StreamSession& session) override {
    if (!entry) return FakeServices::setUserText(index, text, session);
    streamer_.setUserText(index, text, session);
  }
  std::string getUserText(unsigned index, StreamSession& session) override {
    return entry ? streamer_.getUserText(index, session)
                 : FakeServices::getUserText(index, session);
  }
  bool isUserTextHidden(unsigned index, StreamSession& session) override {
    return entry ? streamer_.isUserTextHidden(index, session)
                 : FakeServices::isUserTextHidden(index, session);
  }

 private:
  Streamer& streamer_;
};

// UIs are never removed, so each gets a keypad of its own.
uint8_t nextKeypad = 1;

}  // namespace

class SignInFormTest : public ServiceScreenFixture {
 protected:
  void SetUp() override {
#ifdef SIGN_IN_TEST_KEEPS_PROGRAM_LIFETIME_OBJECTS
    __lsan_disable();
#endif
    ServiceScreenFixture::SetUp();
    StateMachineTimer::start();
    keypad_ = port_.connect();
    ASSERT_GE(keypad_, 0);
    // The UIs keep their services for the life of the process.
    services_ = new SignInServices(streamer);
    services_->entry = &entry_;
    UI_InstallServices(services_);
    STROVEL_SetMenuLockEnabled(true);
    DISPLAY_InstallPause({[](unsigned) {}});
    // Where machines and UIs publish themselves; they outlive the test.
    for (const char* branch : {"6", "6.3", "6.3.7", "6.3.7.7", "6.6", "6.6.4", "6.6.4.0"}) {
      if (!theQVTree.exists(QVPath(branch)))
        theQVTree.add(QVPath(branch), new QVBranch("branch", 1), false);
    }
    theQVTree.add(QVPath("2"), new QVBranch("credentials", 1), false);
    theQVTree.add(QVPath("2.0"), new QVString("", "username", 0, 0, 64), false);
    theQVTree.add(QVPath("2.1"), new QVSecretString("", "password", 0, 0, 64), false);
  }
  void TearDown() override {
    services_->entry = nullptr;
    for (UI* ui : made_) ui->releaseMenuLock();
    theQVTree.remove(QVPath("2"));
    ServiceScreenFixture::TearDown();
#ifdef SIGN_IN_TEST_KEEPS_PROGRAM_LIFETIME_OBJECTS
    __lsan_enable();
#endif
  }

  UI& makeUI() {
    UI* ui = UI_Create({0, 4, nextKeypad++}, 15, 0);
    made_.push_back(ui);
    runMachines();
    return *ui;
  }
  // Everything the keypad received since the last call, kept for the check
  // that the stored password never went on the wire.
  std::vector<KeypadOutput> drain() {
    std::vector<KeypadOutput> out = readKeypad(port_, keypad_, 100);
    received_.insert(received_.end(), out.begin(), out.end());
    return out;
  }
  std::string treeText(const char* path) {
    std::string value;
    theQVTree.getUnmasked(QVPath(path), value);
    return value;
  }
  // Opens the sign-in form on a new keypad: the menu key, then the entry.
  UI& openForm(bool forms) {
    UI& ui = makeUI();
    if (forms) press(ui, MM_USEFORMS, 1);
    press(ui, MENU_BUTTON_RELEASE, 1);
    press(ui, CHOOSE_ITEM, 0, 0);
    drain();
    return ui;
  }

  MXSiriusMain entry_{QVPath("2.0"), QVPath("2.1")};
  QuilPortHarness port_;
  int keypad_ = -1;
  SignInServices* services_ = nullptr;
  std::vector<UI*> made_;
  std::vector<KeypadOutput> received_;
};

TEST_F(SignInFormTest, AnUntouchedPasswordFieldKeepsTheStoredPassword) {
  struct Case {
    const char* what;
    bool forms;
    int status;
    // Null: the field is left as shown.
    const char* typedUser;
    const char* typedPassword;
    const char* loginPassword;
  };
  const Case cases[] = {
      {"text entry, nothing typed", false, kSessionExpired, nullptr, nullptr, kStoredPassword},
      {"form, nothing typed", true, kSessionExpired, nullptr, nullptr, kStoredPassword},
      // After start-up the form shows no user name: only that is typed.
      {"text entry, the user name typed", false, kLoginRequired, kStoredUser, nullptr,
       kStoredPassword},
      {"form, the user name typed", true, kLoginRequired, kStoredUser, nullptr, kStoredPassword},
      {"form, a new password typed", true, kSessionExpired, nullptr, "typed-Pw-0815",
       "typed-Pw-0815"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    theQVTree.set(QVPath("2.0"), std::string(kStoredUser), false);
    theQVTree.set(QVPath("2.1"), std::string(kStoredPassword), false);
    streamer.module.acctStatus(BC_SERVICE_SIRIUSXM, c.status);
    UI& ui = openForm(c.forms);
    ASSERT_EQ(ui.currentState()->name(), c.forms ? "formEntry" : "textEntry");

    if (c.forms) {
      if (c.typedUser) {
        Msg typed(StreamerEvent::FormEntered, 0, 0);
        typed.sData = c.typedUser;
        ui.post(typed);
      }
      if (c.typedPassword) {
        Msg typed(StreamerEvent::FormEntered, 1, 0);
        typed.sData = c.typedPassword;
        ui.post(typed);
      }
      press(ui, KeyCode_SELECT);
    } else {
      // The user name as a whole text from the keypad, or OK on the field
      // as shown; then OK on the password field without a key pressed.
      if (c.typedUser) {
        Msg typed(StreamerEvent::TextEntered, 0, 0);
        typed.sData = c.typedUser;
        ui.post(typed);
        runMachines();
      } else {
        press(ui, KeyCode_SELECT);
      }
      drain();
      ASSERT_EQ(ui.currentState()->name(), "textEntry");
      press(ui, KeyCode_SELECT);
    }
    drain();

    EXPECT_EQ(treeText("2.0"), kStoredUser);
    EXPECT_EQ(treeText("2.1"), c.loginPassword);
    const std::string session = ui.session().name();
    EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::Login, 0, BC_SERVICE_SIRIUSXM, 0, kStoredUser,
                                              c.loginPassword, session}}));
    EXPECT_EQ(ui.currentState()->name(), "pending");
    // The next case browses from another keypad.
    ui.releaseMenuLock();
  }
  // The keypad saw the forms (the user name among them), never the password.
  bool sawUserName = false;
  for (const KeypadOutput& out : received_) {
    EXPECT_EQ(out.text.find(kStoredPassword), std::string::npos) << out.text;
    sawUserName = sawUserName || out.text == kStoredUser;
  }
  EXPECT_TRUE(sawUserName);
}
