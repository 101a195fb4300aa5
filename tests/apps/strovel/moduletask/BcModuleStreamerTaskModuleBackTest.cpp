// A keypad two levels down in the module's lists while the module goes out
// of reach (its link, or the board's power) and comes back at its home list:
// the keypad's next page, choice or jump is served from the keypad's own
// list, the module walked to it first where the module is needed, and
// never from the list the module shows after its return. Where the
// keypad's path can no longer be walked, the keypad gets the error screen
// over its top menu.
#include <string>
#include <vector>

#include "BcLinkRetry.h"
#include "BcModuleEvents.h"
#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

// The home list has seven rows, Internet Radio's Local Stations three, and
// Genres more than one module page.
constexpr const char* kRadioMenu = R"({
  "home": "top",
  "sources": {"3": "radio"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Internet Radio", "open": "radio"}, {"text": "Pandora"}, {"text": "SiriusXM"},
      {"text": "TuneIn"}, {"text": "Media Server", "open": "media"}, {"text": "USB"},
      {"text": "Party Mode"}]},
    "radio": {"title": "Internet Radio", "scrid": "102.1", "cbid": 3, "rows": [
      {"text": "Genres", "open": "genres"}, {"text": "Local Stations", "open": "local"}]},
    "local": {"title": "Local Stations", "scrid": "102.2", "cbid": 3, "rows": [
      {"text": "Harbour FM", "play": true, "id": "harbour"},
      {"text": "River Radio", "play": true, "id": "river"},
      {"text": "Valley Classics", "play": true, "id": "valley"}]},
    "genres": {"title": "Genres", "scrid": "102.2", "cbid": 3, "rows": [
      {"text": "Station {n}", "count": 60, "play": true, "id": "station{n}"}]},
    "media": {"title": "Media Server", "scrid": "102.1", "cbid": 4, "rows": [
      {"text": "Drift {n}", "count": 3, "play": true, "id": "drift{n}"}]}
  }
})";

// The same module after an update that dropped Local Stations.
constexpr const char* kRadioMenuWithoutLocal = R"({
  "home": "top",
  "sources": {"3": "radio"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [{"text": "Internet Radio", "open": "radio"}]},
    "radio": {"title": "Internet Radio", "scrid": "102.1", "cbid": 3, "rows": [
      {"text": "Genres", "open": "genres"}]},
    "genres": {"title": "Genres", "scrid": "102.2", "cbid": 3, "rows": [
      {"text": "Station {n}", "count": 60, "play": true, "id": "station{n}"}]}
  }
})";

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

  std::string writeMenu(const char* json) {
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

// The keypad's path cannot be walked: the module no longer has its row,
// nothing says how the module reached the keypad's source, or the module has
// no such source. The keypad gets the error screen over its top menu, with a
// line that says why, and nothing plays.
TEST_F(ModuleBackTest, APathThatCannotBeWalkedTakesTheKeypadToItsTopMenu) {
  struct Case {
    const char* name;
    const char* menuBack;  // the module's menu once back; null for the same
    int command;           // how the keypad's top level says the source was reached
    unsigned source;
  };
  const Case cases[] = {
      {"row gone", kRadioMenuWithoutLocal, BcNavCmd::eBcCmd_GoTo, StreamSource_InternetRadio},
      {"no GoTo", nullptr, BcNavCmd::eBcCmd_None, StreamSource_None},
      {"no such source", nullptr, BcNavCmd::eBcCmd_GoTo, StreamSource_AirPlay},
  };
  for (const Case& c : cases) {
    for (Loss loss : kLosses) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(loss));
      openRadioList(kLocalStationsRow);
      keypad_.topContext().setBcCmd(c.command, c.source, "", "");
      comeBackAtHome(loss, c.menuBack != nullptr ? writeMenu(c.menuBack) : std::string());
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
      command("menu " + menuFile_);
    }
  }
}

}  // namespace
