// A keypad two levels down in the module's lists while the module goes out
// of reach (its link, or the board's power) and comes back at its home list:
// the keypad's next page, choice or jump is served from the keypad's own
// list, the module walked to it first where the module is needed, and
// never from the list the module shows after its return. The walk and the
// choice find the keypad's rows by their text: where the module's lists
// changed meanwhile, the keypad's row is entered wherever the module has it
// now, and where it is gone the keypad is told the list changed and shown
// the module's list. Where the keypad's source can no longer be reached,
// the keypad gets the error screen over its top menu.
#include <algorithm>
#include <string>
#include <vector>

#include "BcLinkRetry.h"
#include "BcModuleEvents.h"
#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

// The rows of Internet Radio's list and of its Local Stations.
const char* const kGenres = R"({"text": "Genres", "open": "genres"})";
const char* const kLocal = R"({"text": "Local Stations", "open": "local"})";
const char* const kHarbour = R"({"text": "Harbour FM", "play": true, "id": "harbour"})";
const char* const kRiver = R"({"text": "River Radio", "play": true, "id": "river"})";
const char* const kValley = R"({"text": "Valley Classics", "play": true, "id": "valley"})";

std::string joined(const std::vector<const char*>& rows) {
  std::string text;
  for (const char* row : rows) text += (text.empty() ? "" : ", ") + std::string(row);
  return text;
}

// The home list has seven rows, Genres more than one module page; Internet
// Radio's list and Local Stations' have the rows given.
std::string radioMenu(const std::vector<const char*>& radioRows,
                      const std::vector<const char*>& localRows) {
  return R"({
  "home": "top",
  "sources": {"3": "radio"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Internet Radio", "open": "radio"}, {"text": "Pandora"}, {"text": "SiriusXM"},
      {"text": "TuneIn"}, {"text": "Media Server", "open": "media"}, {"text": "USB"},
      {"text": "Party Mode"}]},
    "radio": {"title": "Internet Radio", "scrid": "102.1", "cbid": 3, "rows": [)" +
         joined(radioRows) + R"(]},
    "local": {"title": "Local Stations", "scrid": "102.2", "cbid": 3, "rows": [)" +
         joined(localRows) + R"(]},
    "genres": {"title": "Genres", "scrid": "102.2", "cbid": 3, "rows": [
      {"text": "Station {n}", "count": 60, "play": true, "id": "station{n}"}]},
    "media": {"title": "Media Server", "scrid": "102.1", "cbid": 4, "rows": [
      {"text": "Drift {n}", "count": 3, "play": true, "id": "drift{n}"}]}
  }
})";
}

const std::string kRadioMenu = radioMenu({kGenres, kLocal}, {kHarbour, kRiver, kValley});

// Rows of Internet Radio's list (0-based, as a keypad chooses them).
constexpr uint32_t kGenresRow = 0;
constexpr uint32_t kLocalStationsRow = 1;
const std::vector<std::string> kLocalStations = {"Harbour FM", "River Radio", "Valley Classics"};
// The key that enters the row under the module's cursor, as sentSince shows it.
const char* const kRightArrow = "27";

enum class Loss { Link, Power };
const Loss kLosses[] = {Loss::Link, Loss::Power};
const char* nameOf(Loss loss) { return loss == Loss::Link ? "link" : "power"; }

// What the program does as the module goes out of reach: the processor lets
// go of the module's work and the Streamer's own session forgets the path
// the module showed.
class ProgramReach : public BcModuleEvents {
 public:
  ProgramReach(StreamerTaskProc& processor, StreamSession& streamerSession)
      : processor_(processor), streamerSession_(streamerSession) {}
  void moduleUnreachable(BcModuleReason) override {
    processor_.abandonTasks();
    streamerSession_.clear();
  }
  void moduleReachable(BcModuleReason) override {}
  void acpDeviceIdUnavailable() override {}

 private:
  StreamerTaskProc& processor_;
  StreamSession& streamerSession_;
};

class ModuleBackTest : public ModuleTaskFlowTest {
 protected:
  std::string menuJson() const override { return kRadioMenu; }

  void SetUp() override {
    ModuleTaskFlowTest::SetUp();
    reach_.reset(new ProgramReach(*proc_, streamerSession_));
    module_->setEvents(reach_.get());
  }
  void TearDown() override {
    module_->setEvents(nullptr);
    if (!otherMenuFile_.empty()) std::remove(otherMenuFile_.c_str());
  }

  // The keypad opens Internet Radio from its top menu and one of its rows;
  // the module shows that row's list.
  void openRadioList(uint32_t row) {
    settle();
    keypad_.clear();
    keypad_.topContext().addStartChoice(MenuItem(0, "Internet Radio", nullptr), -1);
    keypad_.topContext().selectedItem(0);
    ASSERT_TRUE(runTask(Type::GoTo, keypad_, StreamSource_InternetRadio));
    ASSERT_TRUE(runTask(Type::SelectAbsoluteItem, keypad_, row));
    ASSERT_EQ(keypad_.contextCount(), 3u);
    settle();
    ui_.received.clear();
  }

  // The module goes out of reach and starts afresh: back, it shows its
  // home list and plays nothing. It comes back with the menu file given,
  // or its own.
  void comeBackAtHome(Loss loss, const std::string& menuFile = std::string()) {
    settle();
    if (loss == Loss::Link) {
      auto* fake = dynamic_cast<ModuleFake*>(sim_.get());
      ASSERT_NE(fake, nullptr);
      fake->closeLink();
      ASSERT_TRUE(serveUntil([&] { return !module_->isModuleLinkUp(); }));
    } else {
      module_->unreachable(BcModuleReason::Power);
    }
    run();
    command("menu " + (menuFile.empty() ? menuFile_ : menuFile));
    if (loss == Loss::Link) {
      clockTicks(BcLinkRetry::kFirstPause);
      ASSERT_TRUE(serveUntil([&] { return module_->isModuleLinkUp(); }));
    } else {
      module_->reachable(BcModuleReason::Power);
    }
    ASSERT_TRUE(module_->isReachable());
    settle();
    ui_.received.clear();
  }

  std::string writeMenu(const std::string& json) {
    otherMenuFile_ = menuFile_ + ".other";
    std::ofstream(otherMenuFile_) << json;
    return otherMenuFile_;
  }

  // The texts of the keypad's page as it is served.
  std::vector<std::string> pageTexts() {
    std::vector<MenuItem> page;
    keypad_.currentContext().getPage(page);
    std::vector<std::string> texts;
    for (const MenuItem& item : page) texts.push_back(item.description());
    return texts;
  }

  std::unique_ptr<ProgramReach> reach_;
  std::string otherMenuFile_;
};

// The keypad on a list of three rows, the module back at its home list of
// seven. The keypad's list is its own three rows, and row 4 is no row of it:
// the choice fails, and no row is entered on the module.
TEST_F(ModuleBackTest, TheListIsTheKeypadsOwnAndItsFourthRowChoosesNothing) {
  for (Loss loss : kLosses) {
    SCOPED_TRACE(nameOf(loss));
    openRadioList(kLocalStationsRow);
    comeBackAtHome(loss);
    const size_t before = sent();

    ASSERT_TRUE(runTask(Type::GetList, keypad_, 0));
    expectReply(ui_, StreamerEvent::GetListStatus, MenuReply_Done);
    EXPECT_EQ(pageTexts(), kLocalStations);
    EXPECT_EQ(keypad_.currentContext().size(), 3u);

    ui_.received.clear();
    ASSERT_TRUE(runTask(Type::SelectAbsoluteItem, keypad_, 3));
    expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
    EXPECT_FALSE(module_->isPlaying());
    EXPECT_EQ(keypad_.contextCount(), 3u);
    for (const std::string& key : sentSince(before)) EXPECT_NE(key, kRightArrow) << "a row entered";
  }
}

// A page the keypad has not cached yet is read from the module once the
// module is walked back to the keypad's list: Genres' rows, not the home
// list's.
TEST_F(ModuleBackTest, APageNotCachedIsReadAfterTheWalkToTheKeypadsList) {
  for (Loss loss : kLosses) {
    SCOPED_TRACE(nameOf(loss));
    openRadioList(kGenresRow);
    comeBackAtHome(loss);

    ASSERT_TRUE(runTask(Type::GetList, keypad_, 45));
    expectReply(ui_, StreamerEvent::GetListStatus, MenuReply_Done);
    EXPECT_EQ(pageTexts(), (std::vector<std::string>{"Station 46", "Station 47", "Station 48",
                                                     "Station 49", "Station 50"}));
    EXPECT_EQ(keypad_.currentContext().size(), 60u);
    EXPECT_FALSE(module_->isPlaying());
  }
}

// A choice plays the keypad's row of the keypad's list.
TEST_F(ModuleBackTest, AChoicePlaysTheKeypadsRow) {
  for (Loss loss : kLosses) {
    SCOPED_TRACE(nameOf(loss));
    openRadioList(kLocalStationsRow);
    comeBackAtHome(loss);

    ASSERT_TRUE(runTask(Type::SelectAbsoluteItem, keypad_, 1));
    expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
    EXPECT_TRUE(module_->isPlaying());
    EXPECT_EQ(module_->curPlayId(), "river");
    EXPECT_EQ(keypad_.title(), "River Radio");
  }
}

// A jump to a letter goes to the keypad's row of that letter.
TEST_F(ModuleBackTest, AJumpGoesToTheKeypadsRowOfTheLetter) {
  for (Loss loss : kLosses) {
    SCOPED_TRACE(nameOf(loss));
    openRadioList(kLocalStationsRow);
    comeBackAtHome(loss);

    ASSERT_TRUE(runTask(Type::Jump, keypad_, 'V'));
    expectReply(ui_, StreamerEvent::JumpStatus, MenuReply_Done);
    EXPECT_EQ(keypad_.currentContext().startChoice(), 2u);
    EXPECT_EQ(pageTexts(), std::vector<std::string>{"Valley Classics"});
    EXPECT_EQ(keypad_.currentContext().size(), 3u);
  }
}

// A browse that fails sends the module Home: another keypad on the same
// list then reads a page it has not cached after a walk, not from the home
// list.
TEST_F(ModuleBackTest, AfterAFailedBrowseAnotherKeypadsPageIsReadAfterAWalk) {
  openRadioList(kGenresRow);
  StreamSession other(sys_.name(), topLevel_);
  other.copyContextList(keypad_);
  ASSERT_TRUE(runTask(Type::GetList, other, 70));
  EXPECT_EQ(shownScreen(other), &task().serviceScreens().serverError) << "no row 71";
  settle();

  ASSERT_TRUE(runTask(Type::GetList, keypad_, 45));
  expectReply(ui_, StreamerEvent::GetListStatus, MenuReply_Done);
  EXPECT_EQ(pageTexts(), (std::vector<std::string>{"Station 46", "Station 47", "Station 48",
                                                   "Station 49", "Station 50"}));
}

// The keypad's path cannot be walked: nothing says how the module reached
// the keypad's source, or the module has no such source. The keypad gets the
// error screen over its top menu, with a line that says why, and nothing
// plays.
TEST_F(ModuleBackTest, APathThatCannotBeWalkedTakesTheKeypadToItsTopMenu) {
  struct Case {
    const char* name;
    int command;  // how the keypad's top level says the source was reached
    unsigned source;
  };
  const Case cases[] = {
      {"no GoTo", BcNavCmd::eBcCmd_None, StreamSource_None},
      {"no such source", BcNavCmd::eBcCmd_GoTo, StreamSource_AirPlay},
  };
  for (const Case& c : cases) {
    for (Loss loss : kLosses) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(loss));
      openRadioList(kLocalStationsRow);
      keypad_.topContext().setBcCmd(c.command, c.source, "", "");
      comeBackAtHome(loss);
      const size_t linesBefore = taskLog_.text().size();

      ASSERT_TRUE(runTask(Type::SelectAbsoluteItem, keypad_, 0));
      std::vector<int> answers;
      for (int event : ui_.events())
        if (event == StreamerEvent::InfoScreen || event == StreamerEvent::SelectItemStatus)
          answers.push_back(event);
      EXPECT_EQ(answers, std::vector<int>{StreamerEvent::InfoScreen});
      MXServerError& error = task().serviceScreens().serverError;
      EXPECT_EQ(shownScreen(keypad_), &error);
      EXPECT_EQ(keypad_.contextCount(), 3u) << "the error screen's levels over the top menu";
      EXPECT_EQ(error.info(keypad_), "Error 105\r\nUnable to browse content. Please try again.");
      EXPECT_NE(taskLog_.text().find("the module no longer shows the keypad's list: top menu",
                                     linesBefore),
                std::string::npos);
      EXPECT_FALSE(module_->isPlaying());
    }
  }
}

// The module comes back with its lists changed, the rows the keypad shows
// still in them: the walk enters the keypad's folder and the choice plays
// the keypad's row, each found by its text, wherever the module has it now.
// The chosen row heads the keypad's next level, and nothing else is entered.
// A list that did not change gets the keys it always got.
TEST_F(ModuleBackTest, AChoicePlaysTheRowOfTheKeypadsTextWhereverTheModuleHasIt) {
  struct Case {
    const char* name;
    std::vector<const char*> radioRows;  // the module's lists once back
    std::vector<const char*> localRows;
    uint32_t choice;  // the keypad's row, of Harbour FM, River Radio, Valley Classics
    const char* plays;
    const char* title;
  };
  const Case cases[] = {
      {"unchanged", {kGenres, kLocal}, {kHarbour, kRiver, kValley}, 0, "harbour", "Harbour FM"},
      {"rows swapped", {kGenres, kLocal}, {kRiver, kHarbour, kValley}, 0, "harbour", "Harbour FM"},
      {"rows swapped", {kGenres, kLocal}, {kRiver, kHarbour, kValley}, 1, "river", "River Radio"},
      {"another row gone", {kGenres, kLocal}, {kRiver, kValley}, 1, "river", "River Radio"},
      {"another row gone", {kGenres, kLocal}, {kRiver, kValley}, 2, "valley", "Valley Classics"},
      {"folders moved", {kLocal, kGenres}, {kHarbour, kRiver, kValley}, 0, "harbour", "Harbour FM"},
  };
  for (const Case& c : cases) {
    for (Loss loss : kLosses) {
      SCOPED_TRACE(std::string(c.name) + ", row " + std::to_string(c.choice) + ", " + nameOf(loss));
      command("menu " + menuFile_);
      openRadioList(kLocalStationsRow);
      comeBackAtHome(loss, writeMenu(radioMenu(c.radioRows, c.localRows)));
      const size_t before = sent();

      ASSERT_TRUE(runTask(Type::SelectAbsoluteItem, keypad_, c.choice));
      expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
      EXPECT_TRUE(module_->isPlaying());
      EXPECT_EQ(module_->curPlayId(), c.plays);
      EXPECT_EQ(keypad_.title(), c.title);
      const std::vector<std::string> keys = sentSince(before);
      EXPECT_EQ(std::count(keys.begin(), keys.end(), kRightArrow), 2) << "the folder, the row";
      if (std::string(c.name) == "unchanged") {
        // The status read after the return, Refresh View with the status
        // read behind it, GoTo Internet Radio, one line down to Local
        // Stations, into it, the page fitted, the row under the cursor, and
        // the mute off a second later.
        EXPECT_EQ(keys, (std::vector<std::string>{"FR reg 17 [00 00]", "1f", "FR reg 17 [00 00]",
                                                  "9a", "03", "1e", "28", "27", "FW reg 73 [00 28]",
                                                  "27", "c8 30"}));
      }
    }
  }
}

// A page the keypad has not cached yet, of a folder the module moved: the
// walk finds the folder by its text, and the page is the folder's.
TEST_F(ModuleBackTest, APageIsReadFromTheKeypadsFolderWhereverTheModuleHasIt) {
  for (Loss loss : kLosses) {
    SCOPED_TRACE(nameOf(loss));
    command("menu " + menuFile_);
    openRadioList(kGenresRow);
    comeBackAtHome(loss, writeMenu(radioMenu({kLocal, kGenres}, {kHarbour, kRiver, kValley})));

    ASSERT_TRUE(runTask(Type::GetList, keypad_, 45));
    expectReply(ui_, StreamerEvent::GetListStatus, MenuReply_Done);
    EXPECT_EQ(pageTexts(), (std::vector<std::string>{"Station 46", "Station 47", "Station 48",
                                                     "Station 49", "Station 50"}));
    EXPECT_EQ(keypad_.title(), "Genres");
    EXPECT_FALSE(module_->isPlaying());
  }
}

// The row the keypad chose, or the folder on its path, is no longer in the
// module's list: nothing is entered or played; the keypad hears that the
// list changed (StaleMenuList) and stands on that list as the module has it
// now. A page asked for is that list's first; a choice is not made.
TEST_F(ModuleBackTest, ARowThatIsGoneShowsTheKeypadTheModulesListAsItIsNow) {
  // What the keypad asks once the module is back with the menu given.
  struct Asked {
    const char* name;
    uint32_t keypadFolder;  // the keypad's row of Internet Radio's list
    std::string menuBack;
    Type task;
    uint32_t d1;
  };
  // The answer, and the keypad's list then: its levels (the top menu's
  // included), title and first page.
  struct Shown {
    int status;
    size_t levels;
    const char* title;
    std::vector<std::string> page;
  };
  const std::string harbourGone = radioMenu({kGenres, kLocal}, {kRiver, kValley});
  const std::string localGone = radioMenu({kGenres}, {kHarbour, kRiver, kValley});
  const std::string genresGone = radioMenu({kLocal}, {kHarbour, kRiver, kValley});
  const std::pair<Asked, Shown> cases[] = {
      {{"chosen row gone", kLocalStationsRow, harbourGone, Type::SelectAbsoluteItem, 0},
       {MenuReply_Failed, 3, "Local Stations", {"River Radio", "Valley Classics"}}},
      {{"folder gone", kLocalStationsRow, localGone, Type::SelectAbsoluteItem, 0},
       {MenuReply_Failed, 2, "Internet Radio", {"Genres"}}},
      {{"folder of a page gone", kGenresRow, genresGone, Type::GetList, 45},
       {MenuReply_Done, 2, "Internet Radio", {"Local Stations"}}},
  };
  for (const auto& [asked, shown] : cases) {
    for (Loss loss : kLosses) {
      SCOPED_TRACE(std::string(asked.name) + ", " + nameOf(loss));
      command("menu " + menuFile_);
      openRadioList(asked.keypadFolder);
      comeBackAtHome(loss, writeMenu(asked.menuBack));
      const size_t before = sent();
      const size_t linesBefore = taskLog_.text().size();

      ASSERT_TRUE(runTask(asked.task, keypad_, asked.d1));
      expectReply(ui_, StreamerTask::statusReplyOf(asked.task), shown.status);
      const std::vector<int> events = ui_.events();
      EXPECT_EQ(std::count(events.begin(), events.end(), StreamerEvent::StaleMenuList), 1);
      EXPECT_EQ(keypad_.contextCount(), shown.levels);
      EXPECT_EQ(keypad_.title(), shown.title);
      EXPECT_EQ(pageTexts(), shown.page);
      EXPECT_NE(shownScreen(keypad_), &task().serviceScreens().serverError);
      EXPECT_NE(taskLog_.text().find("Menu list has changed", linesBefore), std::string::npos);
      EXPECT_FALSE(module_->isPlaying());
      const std::vector<std::string> keys = sentSince(before);
      const long folders = static_cast<long>(shown.levels) - 2;  // entered on the walk
      EXPECT_EQ(std::count(keys.begin(), keys.end(), kRightArrow), folders);
    }
  }
}

// After a page whose folder is gone, the module stands on the list the keypad
// was shown, nothing chosen in it: another session's jump in a folder of that
// list is walked into the folder first, and finds the folder's row.
TEST_F(ModuleBackTest, AfterAListShownChangedAnotherSessionIsWalkedFromThatList) {
  openRadioList(kGenresRow);
  comeBackAtHome(Loss::Link, writeMenu(radioMenu({kLocal}, {kHarbour, kRiver, kValley})));
  ASSERT_TRUE(runTask(Type::GetList, keypad_, 45));
  ASSERT_EQ(pageTexts(), std::vector<std::string>{"Local Stations"});
  StreamSession other(sys_.name(), topLevel_);
  other.copyContextList(keypad_);
  other.currentContext().selectedItem(0);
  other.pushContext();

  ASSERT_TRUE(runTask(Type::Jump, other, 'V'));
  expectReply(sys_, StreamerEvent::JumpStatus, MenuReply_Done);
  std::vector<MenuItem> page;
  other.currentContext().getPage(page);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].description(), "Valley Classics");
  EXPECT_EQ(other.currentContext().size(), 3u);
}

}  // namespace
