// The menu-extension base with a test screen: rows inserted at the start and
// the end, buttons, help, hidden fields, the module request of getList and
// the reply convention.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "ChildProcess.h"
#include "DebugStreamCapture.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "MenuTestScreens.h"
#include "RecordingMachine.h"
#include "StateMachineMgr.h"
#include "StreamerTask.h"
#include "TestTopLevel.h"

namespace {

// A screen's call can end in three ways, and the tests tell them apart by where they look: a new
// level in the session, a task in queuedTasks, or a message at keypadMachine(). The service
// functions are free functions, so the list and the Streamer they use are at file scope. SetUp
// empties both the list and the machine, since both outlive a single test.
std::vector<StreamerTask> queuedTasks;
TestScreen theTestStreamer("Streamer", 0);

MenuExtension* testStreamer() { return &theTestStreamer; }
void recordTask(const StreamerTask& task) { queuedTasks.push_back(task); }

// The keypad machine the replies go to; the registry forgets its machines
// before each test.
RecordingMachine& keypadMachine() {
  // The name must match the fixture's session, because replies are sent to the machine named like
  // the session. The object is made once and added again whenever the registry no longer holds it.
  static RecordingMachine* machine = new RecordingMachine("UI:1:2:81");
  if (theStateMachineMgr().get(machine->name()) != machine) theStateMachineMgr().add(machine);
  return *machine;
}

// Writes a row as id, title and flags, for example "2 Вечеринка [@]", so that one comparison
// covers all three. The rows come in the order of the set.
std::vector<std::string> rowTexts(const std::set<MenuItem>& rows) {
  std::vector<std::string> texts;
  for (const MenuItem& row : rows) {
    texts.push_back(std::to_string(row.id()) + " " + row.description() + " [" + row.flags() + "]");
  }
  return texts;
}

}  // namespace

class MenuExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MENU_InstallServices({testStreamer, recordTask});
    queuedTasks.clear();
    keypadMachine().drain();
  }
  void TearDown() override { MENU_InstallServices({nullptr, nullptr}); }

  Locale locale;
  TestTopLevel topLevel;
  StreamSession session{"UI:1:2:81", topLevel};
  // The screens start without children; each test links them with add, which keeps the caller's
  // pointer, as the mx() checks show.
  TestScreen top{"Menu"};
  TestScreen settings{"Settings"};
  TestScreen party{"Party"};
  TestScreen search{"Search"};
};

// The second argument of add picks the list: 1 for rows at the start, 2 for rows at the end. Ids
// count from 1 in each list separately, so Settings and Search both have id 1 and an id alone does
// not tell which row is meant.
TEST_F(MenuExtensionTest, SelectOpensALevelWithStartRowsThenEndRows) {
  party.setFlags("@");
  top.add(&settings, 1);
  top.add(&party, 1);
  top.add(&search, 2);
  // Set after the add calls on purpose: the Russian titles below show that translation happens in
  // select, not in add.
  locale.set(Locale::Russian);
  top.select(7, session);
  ASSERT_EQ(session.contextCount(), 2u);
  const StreamContext& level = session.currentContext();
  // Titles are translated when the rows are made; the flags are the child's.
  EXPECT_EQ(rowTexts(level.startChoices()),
            (std::vector<std::string>{"1 Настройки []", "2 Вечеринка [@]"}));
  EXPECT_EQ(rowTexts(level.endChoices()), (std::vector<std::string>{"1 Искать []"}));
  std::vector<MenuItem> choices;
  // Joins the two lists, start rows first, so Search lands at index 2 after Settings and Party.
  level.getChoiceList(choices);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[1].mx(), &party);
  EXPECT_EQ(choices[2].mx(), &search);
  // Opening a level is no reply.
  EXPECT_TRUE(keypadMachine().drain().empty());
  EXPECT_TRUE(queuedTasks.empty());
}

// Both inserts work on the session's current level and return the number of rows added. Settings
// is added twice, yet one remove leaves Party alone, so the next insert returns 1.
TEST_F(MenuExtensionTest, InsertingAnEmptyListAddsNothing) {
  session.pushContext();
  EXPECT_EQ(top.insertStart(session), 0);
  EXPECT_EQ(top.insertEnd(session), 0);
  EXPECT_TRUE(session.currentContext().startChoices().empty());
  top.add(&settings, 1);
  top.add(&party, 1);
  top.add(&settings, 1);
  top.remove(&settings);
  EXPECT_EQ(top.insertStart(session), 1);
  top.clearStart();
  EXPECT_EQ(top.insertStart(session), 0);
}

// A null button leaves no gap: with the second one null, "Cancel" moves up behind "OK". Each
// setButtons call replaces the buttons of the row before.
TEST_F(MenuExtensionTest, ButtonsSkipTheNullButton) {
  struct Row {
    MXButton b2;
    MXButton b3;
    std::vector<std::string> labels;
  };
  const std::vector<Row> rows = {
      {theNullButton, theNullButton, {"OK"}},
      {MXButton(2, "Cancel"), theNullButton, {"OK", "Cancel"}},
      {theNullButton, MXButton(2, "Cancel"), {"OK", "Cancel"}},
  };
  for (const Row& row : rows) {
    top.setButtons(MXButton(1, "OK"), row.b2, row.b3);
    std::vector<std::string> labels;
    for (const MXButton& button : top.buttons()) labels.push_back(button.text());
    EXPECT_EQ(labels, row.labels);
  }
}

TEST_F(MenuExtensionTest, HelpTitleAndHiddenFields) {
  locale.set(Locale::German);
  EXPECT_EQ(top.title(), "Menü");
  EXPECT_EQ(top.help(), (std::vector<std::string>{"Benutzername eingeben", "Passwort eingeben"}));
  EXPECT_EQ(top.verboseHelp(), "");
  top.setVerboseHelp("Menu");
  EXPECT_EQ(top.verboseHelp(), "Menü");
  top.clearHelp();
  EXPECT_TRUE(top.help().empty());
  EXPECT_FALSE(top.isUserTextHidden(0, session));
  EXPECT_TRUE(top.isUserTextHidden(1, session));
  // An index beyond the fields counts as not hidden and is no error.
  EXPECT_FALSE(top.isUserTextHidden(5, session));
  top.setUserText(1, "pw", session);
  top.clearUserText();
  EXPECT_EQ(top.getUserText(1, session), "");
  // The qualified name calls the base version directly, whatever TestScreen itself does for mode.
  EXPECT_EQ(settings.MenuExtension::mode(), 0);
  EXPECT_EQ(settings.selectedChoiceId(session), 0);
}

// The base class hands the page request on as a task, unlike MXMenu, which answers at once. The
// first row goes into d1, the row count into d2, and the request id along with them.
TEST_F(MenuExtensionTest, GetListQueuesOneModuleTaskAndRepliesNothing) {
  StreamCapture log(cmx);
  top.getList(10, 5, 42, session);
  ASSERT_EQ(queuedTasks.size(), 1u);
  const StreamerTask& task = queuedTasks[0];
  EXPECT_EQ(task.type(), StreamerTaskType::GetList);
  EXPECT_EQ(task.pStreamer(), &theTestStreamer);
  EXPECT_EQ(task.pSession(), &session);
  EXPECT_EQ(task.reqID(), 42);
  EXPECT_EQ(task.d1(), 10u);
  EXPECT_EQ(task.d2(), 5u);
  EXPECT_EQ(task.string1() + task.string2(), "");
  EXPECT_TRUE(keypadMachine().drain().empty());
  // The first line end belongs to the log line; the second is added by the capture when it closes.
  EXPECT_EQ(log.finish(), "MenuExtension::getList(Menu, 10, 5, 42)\n\n");
}

// The session has no rows and just its first level, yet both calls reply. The request id comes
// back in d2, which lets the keypad match a reply to its request.
TEST_F(MenuExtensionTest, RepliesGoToTheSessionsMachineOrAreDropped) {
  top.goBack(1, 17, session);
  top.selectItem(0, 18, session);
  const std::vector<Msg> replies = keypadMachine().drain();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].event, StreamerEvent::GoBackStatus);
  EXPECT_EQ(replies[0].d1, MenuReply_Done);
  EXPECT_EQ(replies[0].d2, 17);
  EXPECT_EQ(replies[1].event, StreamerEvent::SelectItemStatus);
  EXPECT_EQ(replies[1].d2, 18);
  EXPECT_EQ(replies[1].sData, "");
  // A keypad whose machine is gone: the reply is dropped without error.
  StreamSession gone("UI:9:9:99", topLevel);
  top.goBack(1, 19, gone);
  EXPECT_TRUE(keypadMachine().drain().empty());
}

// The dump goes depth first: Party follows its parent Settings before the end row Search is
// reached. Depth counts from the screen that is printed, so Settings has no dash when it is
// printed itself.
TEST_F(MenuExtensionTest, TreeDumpIndentsOneDashPerLevel) {
  top.add(&settings, 1);
  settings.add(&party, 1);
  top.add(&search, 2);
  std::ostringstream dump;
  dump << top;
  EXPECT_EQ(dump.str(), "Menu\n-Settings\n--Party\n-Search\n");
  std::ostringstream again;
  again << settings;
  EXPECT_EQ(again.str(), "Settings\n-Party\n");
}

TEST_F(MenuExtensionTest, BaseInfoAndMissingServicesAreFatal) {
  // Runs in a child process because the call ends the process with a signal, which would take the
  // whole test program down. The qualified call makes sure the base version is the one that runs.
  ChildResult info = runInChild([this] { top.MenuExtension::info(session); });
  EXPECT_NE(info.signal, 0);
  EXPECT_NE(info.err.find("MenuExtension::info("), std::string::npos) << info.err;
  // Must come before runInChild, so that the child starts without services. getList then has no
  // Streamer to name in its task, and the child ends by a signal; no message is checked here.
  MENU_InstallServices({nullptr, nullptr});
  ChildResult noStreamer = runInChild([this] { top.getList(0, 5, 1, session); });
  EXPECT_NE(noStreamer.signal, 0);
}
