// Creating and renaming a Pandora station from a keypad: blank texts refused
// with "Error" and OK back to the entry, the tasks with the text as typed,
// leaving an entry (the module leaves its text request too), and the
// searching and failure texts of the progress screen.
#include <gtest/gtest.h>

#include "BcDRC.h"
#include "DebugStreamCapture.h"
#include "MXPandoraCreateStation.h"
#include "MXPandoraCreateStationInfo.h"
#include "MXPandoraOptionRenameStation.h"
#include "PandoraScreenKit.h"
#include "StreamerEvent.h"

namespace {

// Request id passed to the screens and expected back in task rows and status replies. Being
// non-zero, it tells a reply to this request from an InfoScreen message, which carries 0 in both
// numbers.
constexpr int kReq = 21;

// The tests call the screens directly and read the outcome from two queues: taken() for the tasks,
// replies() for the messages to the keypad. Reading empties a queue, so a second read in the same
// test covers only what happened since the first.
class MXPandoraCreateStationTest : public PandoraScreenFixture {
 protected:
  // The entry opened as the module task opens it: a row of a new level
  // below the top menu.
  void open(MXPandoraTextEntry& entry, const std::string& typed) {
    // open() runs many times within one test. Dropping the levels of the round before keeps
    // contextCount() comparable: one level after clear(), two after the push below.
    keypad.clear();
    keypad.pushContext().addStartChoice(MenuItem(0, entry.name(), &entry), -1);
    keypad.currentContext().selectedItem(0);
    entry.select(kReq, keypad);
    entry.setUserText(0, typed, keypad);
    // Throws away what opening posted, so that the next replies() holds only the answer to the
    // step under test.
    keypadMessages();
  }
};

}  // namespace

TEST_F(MXPandoraCreateStationTest, BlankTextsShowErrorAndOthersAreSentAsTyped) {
  struct Case {
    const char* typed;
    bool blank;
  };
  // The blank rows cover the space and the five other C whitespace characters. " Miles" shows that
  // the text is only checked for blanks, not trimmed: the leading space must arrive in the task.
  const Case cases[] = {{"", true},          {"   ", true},     {"\t", true},
                        {" \r\n\v\f", true}, {" Miles", false}, {"Rock", false}};
  MXPandoraCreateStation create;
  MXPandoraOptionRenameStation rename;
  const std::pair<MXPandoraTextEntry*, StreamerTaskType> entries[] = {
      {&create, StreamerTaskType::AddStation}, {&rename, StreamerTaskType::RenameStation}};
  for (const auto& entry : entries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(entry.first->title() + " '" + c.typed + "'");
      open(*entry.first, c.typed);
      EXPECT_EQ(rows().size(), 2u);
      entry.first->selectItem(0, kReq, keypad);
      if (!c.blank) {
        // A row reads type, request id, two numbers, two strings, session. The typed text travels
        // in the first string, and the two entries differ only in the task type.
        EXPECT_EQ(taken(),
                  (std::vector<TaskRow>{{entry.second, kReq, 0, 0, c.typed, "", kKeypad}}));
        EXPECT_TRUE(replies().empty());
        continue;
      }
      EXPECT_TRUE(taken().empty());
      EXPECT_EQ(replies(),
                (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
      MenuExtension* error = keypad.currentMx();
      // An ASSERT, because the lines below drive this screen; on any other screen their results
      // would mean nothing.
      ASSERT_EQ(error->title(), "Error");
      EXPECT_EQ(error->info(keypad), "You entered a blank string. Please try again.");
      // OK opens the entry again, on the level it had.
      error->selectItem(0, kReq, keypad);
      // Three levels are the top, the row's level from open() and the entry's own. Four would mean
      // that the Error level was left on the stack.
      EXPECT_EQ(keypad.contextCount(), 3u);
      EXPECT_EQ(keypad.currentMx(), entry.first);
      EXPECT_EQ(replies(),
                (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
    }
  }
  EXPECT_DEATH(create.selectItem(1, kReq, keypad), "selected item must be 0");
}

TEST_F(MXPandoraCreateStationTest, EntriesStartEmptyOrWithTheStationName) {
  MXPandoraCreateStation create;
  MXPandoraOptionRenameStation rename;
  open(create, "Miles");
  // The create entry keeps "Miles" for searchStr() but offers an empty field. The rename entry
  // below gives its text back, whatever field index is asked for.
  EXPECT_EQ(create.getUserText(0, keypad), "");
  EXPECT_EQ(create.searchStr(), "Miles");
  EXPECT_EQ(create.help(), std::vector<std::string>{"Enter search string"});
  EXPECT_EQ(create.type(), MenuItemType_TextEntry);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Create Station Search Results", "Error"}));

  rename.setUserText(0, "Rock Radio", keypad);
  EXPECT_EQ(rename.getUserText(0, keypad), "Rock Radio");
  EXPECT_EQ(rename.getUserText(3, keypad), "Rock Radio");
  EXPECT_EQ(rename.help(), std::vector<std::string>{"Enter new name"});
  EXPECT_FALSE(rename.isUserTextHidden(0, keypad));
}

TEST_F(MXPandoraCreateStationTest, LeavingAnEntryTakesTheModuleOutOfItsTextRequestFirst) {
  MXPandoraCreateStation create;
  MXPandoraOptionRenameStation rename;
  for (MXPandoraTextEntry* entry : std::vector<MXPandoraTextEntry*>{&create, &rename}) {
    SCOPED_TRACE(entry->title());
    open(*entry, "Miles");
    // This makes four levels. goBack(1) must end at two, so popping just the one level asked for
    // would fail.
    keypad.pushContext();  // below the level the task opened the entry from
    // Reads off the bytes sent while opening, so the check after goBack() counts only what leaving
    // sends.
    sentBytes();
    entry->goBack(1, kReq, keypad);
    EXPECT_GT(sentBytes(), 0u);  // the Left Arrow key
    EXPECT_EQ(keypad.contextCount(), 2u);
    EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::GoBackStatus, 1, kReq}}));

    open(*entry, "Miles");
    entry->goHome(kReq, keypad);
    EXPECT_GT(sentBytes(), 0u);
    EXPECT_EQ(keypad.contextCount(), 2u);
    // Going home queues a task and gives no reply, while going back is answered at once and queues
    // none.
    EXPECT_EQ(taken(),
              (std::vector<TaskRow>{{StreamerTaskType::GoHome, kReq, 0, 0, "", "", kKeypad}}));
    EXPECT_TRUE(replies().empty());
  }
}

TEST_F(MXPandoraCreateStationTest, ProgressScreenTexts) {
  struct Case {
    int code;
    const char* text;
  };
  // 1005 and 1000 have whole texts of their own without the station name. 1003 adds a reason to
  // the "Failed to create" sentence, and 4242 gets that sentence alone.
  const Case cases[] = {
      {1005, "I'm sorry but you may only create 100 stations."},
      {1000, "Pandora is performing system maintenance. Please try again later."},
      {1003,
       "Failed to create station \"Miles Davis Radio\". User's account has been suspended or "
       "disabled."},
      {4242, "Failed to create station \"Miles Davis Radio\"."},
  };
  MXPandoraCreateStationInfo progress;
  keypad.clear();
  keypad.pushContext();
  progress.showSearching("Miles", kReq, keypad);
  EXPECT_EQ(keypad.contextCount(), 3u);
  EXPECT_EQ(keypad.currentMx(), &progress);
  EXPECT_EQ(progress.info(keypad), "Searching for Stations that match \"Miles\"");
  EXPECT_TRUE(progress.buttons().empty());
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::InfoScreen, 0, 0}}));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each result is shown on a fresh level without showSearching() before it, so showResult() has
    // to work on its own.
    keypad.clear();
    keypad.pushContext();
    progress.showResult(c.code, "Miles Davis Radio", kReq, keypad);
    EXPECT_EQ(progress.info(keypad), c.text);
    EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::InfoScreen, 0, 0}}));
  }
  // The screen has no buttons, so a choice on it is a programming error and aborts. The death
  // check runs in a child process and leaves this test's keypad as it was.
  EXPECT_DEATH(progress.selectItem(0, kReq, keypad),
               "Called selectItem on an auto-transition INFO screen!");
}
