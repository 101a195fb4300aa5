// The common screen bases: immediate list pages, one level back, the text
// fields, the info screen's message, and the tasks a menu or text-entry
// choice queues.
#include <gtest/gtest.h>

#include "DebugStreamCapture.h"
#include "Locale.h"
#include "MXCommon.h"
#include "RecordingMachine.h"
#include "StateMachineMgr.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "TestTopLevel.h"

namespace {

// The screens reach the outside through two service functions: testStreamer names the Streamer a
// task is for, and recordTask takes the queued task. Both are free functions, so what they touch
// lives at file scope and outlives each fixture. A test calls a screen with session_, then looks
// in two places: queuedTasks for work handed on, and replies() for messages sent at once to the
// session's machine.
std::vector<StreamerTask> queuedTasks;
MXMenu theTestStreamer("Streamer");
MenuExtension* testStreamer() { return &theTestStreamer; }
void recordTask(const StreamerTask& task) { queuedTasks.push_back(task); }

// The registry forgets its machines before each test.
RecordingMachine& keypadMachine() {
  // Created once and kept for the whole program, so a message left by one test would still be
  // there in the next; SetUp drains it for that reason. The lookup by name adds it again when the
  // registry has been emptied, and keeps a second call in one test from adding it twice.
  static RecordingMachine* machine = new RecordingMachine("0:3:90");
  if (theStateMachineMgr().get(machine->name()) != machine) theStateMachineMgr().add(machine);
  return *machine;
}

// A text screen with a user name and a hidden password field.
class LoginScreen : public MXTextEntry {
 public:
  // userText_ and hidden_ run in parallel by field index: field 0 is the user name and field 1 the
  // password. Only the flag in hidden_ marks the password, so a new field needs an entry in both.
  LoginScreen() : MXTextEntry("Sign In", "Enter your Username") {
    help_.push_back("Enter your Password");
    userText_ = {"", ""};
    hidden_ = {false, true};
  }
};

}  // namespace

class MXCommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MENU_InstallServices({testStreamer, recordTask});
    queuedTasks.clear();
    keypadMachine().drain();
  }
  // Takes the services out again so that a later test in the same program can't record into this
  // file's list.
  void TearDown() override { MENU_InstallServices({nullptr, nullptr}); }

  // Draining empties the machine, so each call gives only the replies since the one before. A row
  // is event, d1, d2; the text of a message is left out.
  std::vector<std::vector<int>> replies() {
    std::vector<std::vector<int>> all;
    for (const Msg& msg : keypadMachine().drain()) all.push_back({msg.event, msg.d1, msg.d2});
    return all;
  }

  Locale locale_;
  TestTopLevel topLevel_;
  // The name must equal that of keypadMachine(), or the replies would not arrive there. Declared
  // after topLevel_, which it refers to, and so destroyed before it.
  StreamSession session_{"0:3:90", topLevel_};
};

TEST_F(MXCommonTest, ListPagesAreAnsweredAtOnceAndBackPopsOneLevel) {
  MXMenu screen("Settings");
  screen.getList(10, 5, 7, session_);
  EXPECT_EQ(session_.currentContext().startChoice(), 10u);
  screen.getList(40, 0, 8, session_);  // neither checked
  EXPECT_EQ(session_.currentContext().startChoice(), 40u);
  session_.pushContext();
  session_.pushContext();
  // The session starts with one level and two were pushed, so 2 left means one pop: the 3 does not
  // ask for three levels. The 9 is the request id that comes back in d2.
  screen.goBack(3, 9, session_);
  EXPECT_EQ(session_.contextCount(), 2u);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::GetListStatus, 1, 7},
                                                      {StreamerEvent::GetListStatus, 1, 8},
                                                      {StreamerEvent::GoBackStatus, 1, 9}}));
  EXPECT_TRUE(queuedTasks.empty());
}

// A menu and a text-entry screen queue their choice and send no reply themselves. For
// selectItem(2, 9) the row travels as d1 = 2 and the request id as 9.
TEST_F(MXCommonTest, ChoicesQueueTasksOrReply) {
  MXMenu menu("Settings");
  LoginScreen login;
  MXInfo info("About", "Version");
  menu.selectItem(2, 9, session_);
  login.selectItem(0, 4, session_);
  menu.goHome(5, session_);
  ASSERT_EQ(queuedTasks.size(), 3u);
  EXPECT_EQ(queuedTasks[0].type(), StreamerTaskType::SelectAbsoluteItem);
  EXPECT_EQ(queuedTasks[0].d1(), 2u);
  EXPECT_EQ(queuedTasks[0].reqID(), 9);
  EXPECT_EQ(queuedTasks[1].type(), StreamerTaskType::SelectAbsoluteItem);
  EXPECT_EQ(queuedTasks[2].type(), StreamerTaskType::GoHome);
  // This check also empties the machine, so the one below sees only what the info screen sends.
  EXPECT_TRUE(replies().empty());

  // The info screen tells the UI to draw it, without the request id.
  info.select(6, session_);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::InfoScreen, 0, 0}}));
  EXPECT_EQ(info.type(), MenuItemType_Info);
  EXPECT_EQ(login.type(), MenuItemType_TextEntry);
}

// A screen of its own rows: choosing one runs the screen's select, which
// replies, and then replies again.
TEST_F(MXCommonTest, ChoosingARowOfACommonScreenRepliesTwice) {
  MXNowPlaying screen("Now Playing");
  // The row points back at the screen itself, so choosing row 0 runs this screen's own select.
  // That opens the second level and sends the first reply for request 3; selectItem then sends the
  // other.
  session_.currentContext().addStartChoice(MenuItem(1, "Row", &screen), -1);
  screen.selectItem(0, 3, session_);
  EXPECT_EQ(session_.contextCount(), 2u);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 3},
                                                      {StreamerEvent::SelectItemStatus, 1, 3}}));
}

TEST_F(MXCommonTest, TextFieldsAndTheirLimits) {
  LoginScreen login;
  MXMenu plain("Plain");
  // An index without a field has two answers: the plain menu gives an empty text, the text-entry
  // screen the word "null". Writing to such an index, as with field 5 below, is ignored.
  EXPECT_EQ(plain.getUserText(0, session_), "");
  login.setUserText(0, "listener", session_);
  login.setUserText(5, "ignored", session_);
  EXPECT_EQ(login.getUserText(0, session_), "listener");
  EXPECT_EQ(login.getUserText(2, session_), "null");
  EXPECT_EQ(login.help(), (std::vector<std::string>{"Enter your Username", "Enter your Password"}));
  login.setHelp("Enter search string");
  EXPECT_EQ(login.help(), (std::vector<std::string>{"Enter search string"}));
}

TEST_F(MXCommonTest, APasswordIsNeverLogged) {
  StreamCapture log(cmx);
  LoginScreen login;
  login.setUserText(0, "listener", session_);
  login.setUserText(1, "Zq7-secret", session_);
  // Read while the capture is still open, so the last check covers reading the password as well as
  // setting it. The caller gets the real text; only the log line is masked.
  EXPECT_EQ(login.getUserText(1, session_), "Zq7-secret");
  const std::string text = log.finish();
  EXPECT_NE(text.find("MXCommon::setUserText(Sign In, listener)"), std::string::npos);
  EXPECT_NE(text.find("MXCommon::setUserText(Sign In, <hidden>)"), std::string::npos);
  EXPECT_EQ(text.find("Zq7-secret"), std::string::npos);
}

TEST_F(MXCommonTest, InfoTextFollowsTheLanguage) {
  MXInfo info("About", "Loading");
  EXPECT_EQ(info.info(session_), "Loading");
  locale_.set(Locale::German);
  EXPECT_EQ(info.info(session_), tr("Loading"));
  // Without this line the test would also pass if German had no entry for "Loading" and tr gave
  // the key back.
  EXPECT_NE(info.info(session_), "Loading");
}
