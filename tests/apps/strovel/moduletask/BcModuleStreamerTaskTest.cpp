// The module task's browse operations against the module fake over the
// real module link: the keys and register writes
// it sends, the replies the keypad's machine gets, and the failures that end
// a task instead of the program. One module link per test process (ctest
// runs each test alone).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "Locale.h"
#include "LoopbackListener.h"
#include "MenuExtension.h"
#include "MenuTestScreens.h"
#include "ModuleFake.h"
#include "RecordingMachine.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StreamerUtil.h"
#include "TestTopLevel.h"
#include "Timer.h"

namespace {

using Type = StreamerTaskType;

// The module's menu: a source of 100 rows, a party dialog.
const char* const kMenu = R"({
  "home": "top",
  "sources": {"3": "radio", "29": "party"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Radio", "open": "radio"}, {"text": "Party", "open": "party"}]},
    "radio": {"title": "Radio", "scrid": "102.1", "cbid": 3, "rows": [
      {"text": "Alpha", "play": true, "id": "a1"},
      {"text": "Station {n}", "count": 98, "play": true},
      {"text": "Zulu", "play": true, "id": "z1"}]},
    "party": {"title": "Party", "scrid": "102.1", "cbid": 29, "rows": [
      {"text": "Share", "open": "share"}]},
    "share": {"title": "Share Party?", "cbid": 29, "rows": [
      {"text": "Share what plays here"}, {"text": "Yes"}, {"text": "No"}]}
  }
})";

const char* const kKeypad = "UI:0:1:81";
constexpr int kReqId = 42;

// The Streamer as requester: its top menu has one row per source.
class TopMenu : public MenuExtension {
 public:
  TopMenu() : MenuExtension("Streamer") {}
  void select(int, StreamSession& session) override {
    StreamContext& context = session.pushContext();
    context.addStartChoice(MenuItem(0, "Internet Radio", this), -1);
    context.addStartChoice(MenuItem(0, "Party", this), -1);
  }
  void goBack(unsigned, int, StreamSession&) override {}
  void goHome(int, StreamSession&) override {}
  void setUserText(unsigned, const std::string&, StreamSession&) override {}
  std::string getUserText(unsigned, StreamSession&) override { return ""; }
  void sendControl(int, int, StreamSession&) override {}
  void selectItem(int, int, StreamSession&) override {}
  int type() override { return 0; }
};

// Another top menu: its list is the only row "Settings", and it leaves the
// reply to the task.
class HomeMenu : public TopMenu {
 public:
  void select(int, StreamSession& session) override {
    session.pushContext().addStartChoice(MenuItem(0, "Settings", this), -1);
  }
};

// The keypad's machine, where the replies go; registered once per process.
RecordingMachine& keypadMachine() {
  static RecordingMachine* machine = [] {
    auto* created = new RecordingMachine(kKeypad);
    theStateMachineMgr().add(created->name(), created);
    return created;
  }();
  return *machine;
}

BcModuleStreamerTask* theTask = nullptr;
TopMenu* theTopMenu = nullptr;
StreamSession* theMirror = nullptr;
std::vector<int> playStates;
// A software timer of another part of the program.
bool otherTimerRan = false;
void noteOtherTimer(uint16_t) { otherTimerRan = true; }

// The module link as the task processor sees it: a status update with the
// list position runs the task's hook while a task is held.
class LinkedModule : public BcModule {
 public:
  using BcModule::BcModule;
  void processCommand(const BcCmd& cmd) override {
    BcModule::processCommand(cmd);
    if (cmd.getReg() == BC_REG_DRC && drcProcessed() && isListPosUpdate(cmd) &&
        theTask != nullptr && theTask->type() != Type::None)
      theTask->processListPosition();
  }
};

// The task processor around the module task under test; what the task posts
// to it stays queued until drain() takes it.
class DrainedTaskProc : public StreamerTaskProc {
 public:
  BcModule* bcModule() override { return module; }
  ModuleStreamerTask* moduleTask() override { return task; }
  std::vector<Msg> drain() {
    std::vector<Msg> messages;
    Msg msg;
    while (pop(msg)) messages.push_back(msg);
    return messages;
  }

  BcModule* module = nullptr;
  ModuleStreamerTask* task = nullptr;
};

class BcModuleStreamerTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keypadMachine().drain();
    menuFile_ = "/tmp/bctask-menu-" + std::to_string(getpid()) + ".json";
    std::ofstream(menuFile_) << kMenu;
    sim_.reset(new ModuleFake(menuFile_));
    ASSERT_GT(sim_->modulePort(), 0);
    module_.reset(new LinkedModule(manager_, "127.0.0.1", sim_->modulePort(), acpBridge_.port()));
    task_.reset(new BcModuleStreamerTask(&subscribers_, module_.get(), &taskProc_));
    taskProc_.module = module_.get();
    taskProc_.task = task_.get();
    theTask = task_.get();
    theTopMenu = &topMenu_;
    theMirror = &mirror_;
    playStates.clear();
    TIMER_Init();
    StreamerTaskServices services{};
    services.setPlayState = [](int state) { playStates.push_back(state); };
    services.streamer = [] { return static_cast<MenuExtension*>(theTopMenu); };
    services.session = [] { return theMirror; };
    STREAMER_InstallTaskServices(services);
    STREAMER_InstallModuleTaskServices(
        {[] { return static_cast<StreamSession*>(nullptr); }, [](StreamSession&) {}});
  }
  void TearDown() override {
    STREAMER_ResetModuleTaskServices();
    STREAMER_ResetTaskServices();
    theTask = nullptr;
    if (!menuFile_.empty()) std::remove(menuFile_.c_str());
  }

  // Runs one task until it ends (or ten seconds pass); a pause of the task
  // runs its length.
  bool run(Type type, StreamSession& session, unsigned d1, unsigned d2 = 0,
           const std::string& s1 = "") {
    task_->assign(type, &session, kReqId, &topMenu_, d1, d2, s1, "");
    task_->execute();
    return serveUntil(manager_, [this] {
      if (task_->paused()) clockTicks(BcModuleStreamerTask::kPauseTicks);
      return task_->type() == Type::None;
    });
  }
  // The software clock, which stands still otherwise, moves on by ticks of
  // 10 ms; the timers that fall due run.
  static void clockTicks(unsigned count) {
    for (unsigned passed = 0; passed < count; ++passed) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
    }
  }
  // The keys of register 72 and the writes of register 73 the module got,
  // as "72:xx" and "73:xx yy", from the first on.
  std::vector<std::string> received() {
    std::vector<std::string> writes;
    std::istringstream log(sim_->command("log"));
    for (std::string line; std::getline(log, line);) {
      for (const char* reg : {"FW reg 72 [", "FW reg 73 ["}) {
        size_t at = line.find(reg);
        if (line.rfind("RX ", 0) != 0 || at == std::string::npos) continue;
        std::string bytes = line.substr(at + 11, line.find(']', at) - at - 11);
        writes.push_back(std::string(reg).substr(7, 2) + ":" +
                         (reg[8] == '2' ? bytes.substr(0, 2) : bytes));
      }
    }
    return writes;
  }
  // What the module got after the first `from` writes, once it has `count`.
  // The link is served meanwhile, so the module is never stuck sending.
  std::vector<std::string> receivedAfter(size_t from, size_t count) {
    std::vector<std::string> all;
    serveUntil(manager_, [&] { return (all = received()).size() >= from + count; });
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                    all.end());
  }
  // Serves the link until the module has taken everything that went out
  // and its answers are in.
  void settle() {
    serveUntil(manager_, [&] { return sim_->caughtUp(traffic_); });
  }
  // Nothing reached the module after the first `from` writes.
  bool quietSince(size_t from) {
    settle();
    return received().size() == from;
  }
  std::vector<Msg> replies() { return keypadMachine().drain(); }
  // Brings the module and the keypad's session to the radio list (GoTo).
  void openRadio() {
    keypad_.popToTop();
    keypad_.topContext().selectedItem(0);
    ASSERT_TRUE(run(Type::GoTo, keypad_, StreamSource_InternetRadio, 0));
    replies();
  }

  Locale locale_;
  std::string menuFile_;
  // Before the module: the fake's link operations come and go inside its
  // life.
  LinkTraffic traffic_;
  std::unique_ptr<ModuleStandIn> sim_;
  LoopbackListener acpBridge_;
  CSocketManager manager_;
  std::unique_ptr<LinkedModule> module_;
  std::vector<std::string> subscribers_;
  DrainedTaskProc taskProc_;
  TopMenu topMenu_;
  // The sessions' top level: the top menu's list.
  TestTopLevel topLevel_{&topMenu_};
  StreamSession keypad_{kKeypad, topLevel_};
  StreamSession mirror_{"Streamer", topLevel_, StreamSession::Kind::Streamer};
  std::unique_ptr<BcModuleStreamerTask> task_;
};

std::vector<std::string> keys(std::initializer_list<const char*> list) {
  std::vector<std::string> out;
  for (const char* key : list) out.push_back(std::string("72:") + key);
  return out;
}

void expectReply(const std::vector<Msg>& messages, int event, int status) {
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].event, event);
  EXPECT_EQ(messages[0].d1, status);
  EXPECT_EQ(messages[0].d2, kReqId);
}

}  // namespace

TEST_F(BcModuleStreamerTaskTest, GoToThenGetListFromTheCacheOrByTheScrollFormula) {
  ASSERT_TRUE(run(Type::GoTo, keypad_, StreamSource_InternetRadio, 0));
  EXPECT_EQ(receivedAfter(0, 3), keys({"9a", "03", "1e"}));
  expectReply(replies(), StreamerEvent::SelectItemStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.currentContext().maxDevChoices(), 100u);
  EXPECT_EQ(mirror_.contextCount(), 2u);

  // A page the module has shown answers at once.
  size_t sent = received().size();
  ASSERT_TRUE(run(Type::GetList, keypad_, 10, 5));
  expectReply(replies(), StreamerEvent::GetListStatus, MenuReply_Done);
  EXPECT_TRUE(quietSince(sent));

  // Rows 61 to 65: from position 1, 60 - 1 + 1 + 39 lines = 99.
  ASSERT_TRUE(run(Type::GetList, keypad_, 60, 5));
  EXPECT_EQ(receivedAfter(sent, 3), keys({"22", "63", "1e"}));
  expectReply(replies(), StreamerEvent::GetListStatus, MenuReply_Done);
  std::vector<MenuItem> page;
  ASSERT_TRUE(keypad_.currentContext().getPage(page));
  EXPECT_EQ(page.front().description(), "Station 60");
}

TEST_F(BcModuleStreamerTaskTest, JumpSendsTheLetterAndAnswersARepeatFromItsCache) {
  openRadio();
  size_t sent = received().size();
  ASSERT_TRUE(run(Type::Jump, keypad_, 'S'));
  EXPECT_EQ(receivedAfter(sent, 3), keys({"99", "53", "1e"}));
  expectReply(replies(), StreamerEvent::JumpStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.currentContext().startChoice(), 1u);

  keypad_.currentContext().setStartChoice(0);
  sent = received().size();
  ASSERT_TRUE(run(Type::Jump, keypad_, 'S'));
  expectReply(replies(), StreamerEvent::JumpStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.currentContext().startChoice(), 1u);
  EXPECT_TRUE(quietSince(sent));

  // Letters the module does not take are refused, none is sent.
  for (unsigned letter : {0xE9u, static_cast<unsigned>('!'), static_cast<unsigned>('~'), 0x20u}) {
    ASSERT_TRUE(run(Type::Jump, keypad_, letter)) << letter;
    expectReply(replies(), StreamerEvent::JumpStatus, MenuReply_Failed);
  }
  EXPECT_TRUE(quietSince(sent));
}

// The keypad's list learns the letter while the module looks for it (the
// session moved to a list that has it cached): the jump still ends, and the
// list keeps its own entry instead of the program stopping on a second one.
TEST_F(BcModuleStreamerTaskTest, AJumpToALetterTheListLearnedMeanwhileEnds) {
  openRadio();
  task_->assign(Type::Jump, &keypad_, kReqId, &topMenu_, 'S', 0, "", "");
  task_->execute();
  constexpr unsigned kCachedMeanwhile = 5;
  keypad_.currentContext().cacheJump('s', kCachedMeanwhile);
  ASSERT_TRUE(serveUntil(manager_, [this] { return task_->type() == Type::None; }));
  expectReply(replies(), StreamerEvent::JumpStatus, MenuReply_Done);
  EXPECT_TRUE(keypad_.currentContext().jump('S'));
  EXPECT_EQ(keypad_.currentContext().startChoice(), kCachedMeanwhile - 1);
}

TEST_F(BcModuleStreamerTaskTest, LinesPerPageWritesRegister73AndEndsOnTheAnswer) {
  // (wanted, written)
  const std::pair<unsigned, const char*> cases[] = {{5, "00 28"}, {60, "00 3c"}, {300, "00 ff"}};
  for (const auto& [wanted, written] : cases) {
    size_t sent = received().size();
    ASSERT_TRUE(run(Type::LinesPerPage, keypad_, wanted)) << wanted;
    EXPECT_EQ(receivedAfter(sent, 1), std::vector<std::string>{std::string("73:") + written})
        << wanted;
    EXPECT_TRUE(replies().empty());
  }
}

// The module gets the enter key at once and the mute-off key a second
// later. The task stays held meanwhile, but only the task: the link is
// served (the module's answers to the key come in) and other timers run.
TEST_F(BcModuleStreamerTaskTest, SelectingAPlayableRowEntersItWaitsASecondThenUnmutes) {
  openRadio();
  size_t sent = received().size();
  task_->assign(Type::SelectAbsoluteItem, &keypad_, kReqId, &topMenu_, 0, 0, "", "");
  task_->execute();
  EXPECT_EQ(receivedAfter(sent, 1), keys({"27"}));
  ASSERT_TRUE(task_->paused());
  otherTimerRan = false;
  TIMER_SetOneShotTimer(10, noteOtherTimer, 0);
  EXPECT_TRUE(serveUntil(manager_, [this] { return module_->isPlaying(); }));
  settle();
  clockTicks(BcModuleStreamerTask::kPauseTicks - 1);
  EXPECT_TRUE(otherTimerRan);
  EXPECT_TRUE(quietSince(sent + 1));
  EXPECT_TRUE(playStates.empty());
  EXPECT_TRUE(task_->paused());
  EXPECT_TRUE(replies().empty());

  clockTicks(1);
  ASSERT_TRUE(serveUntil(manager_, [this] { return task_->type() == Type::None; }));
  EXPECT_EQ(receivedAfter(sent, 3), keys({"27", "c8", "30"}));
  // The module's answer: the row plays, the Streamer is told.
  EXPECT_EQ(playStates, (std::vector<int>{BcModuleStreamerTask::kPlayStateNone,
                                          BcModuleStreamerTask::kPlayStatePlay}));
  expectReply(replies(), StreamerEvent::SelectItemStatus, MenuReply_Done);
  EXPECT_TRUE(module_->isPlaying());
  EXPECT_EQ(module_->curPlayId(), "a1");

  // The row that plays now, while the module plays: answered without a key.
  keypad_.popContext(1);
  keypad_.currentContext().curPlayId(std::string("a1"));
  sent = received().size();
  ASSERT_TRUE(run(Type::SelectAbsoluteItem, keypad_, 0));
  expectReply(replies(), StreamerEvent::SelectItemStatus, MenuReply_Done);
  EXPECT_TRUE(quietSince(sent));
}

// A control ends on the answer to the status read that follows its keys,
// not on whatever module answer or step comes before it: the module
// answers in order, and what it says of the keys would otherwise reach the
// next task.
TEST_F(BcModuleStreamerTaskTest, AControlEndsOnTheAnswerToTheReadAfterItsKeys) {
  task_->assign(Type::SendControl, &keypad_, kReqId, &topMenu_, StreamerControl_MuteOn, 0, "", "");
  task_->execute();
  EXPECT_EQ(task_->type(), Type::SendControl);
  task_->execute();  // another answer runs the next step first
  EXPECT_EQ(task_->type(), Type::SendControl);
  settle();  // the read is answered
  task_->execute();
  EXPECT_EQ(task_->type(), Type::None);
}

TEST_F(BcModuleStreamerTaskTest, AStartChoiceBeyondTheListIsSourceError105) {
  openRadio();
  // A keypad gets the error screen in a level of its own.
  size_t sent = received().size();
  ASSERT_TRUE(run(Type::GetList, keypad_, keypad_.currentContext().size(), 5));
  EXPECT_EQ(receivedAfter(sent, 1), keys({"ac"}));
  std::vector<Msg> shown = replies();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].event, StreamerEvent::InfoScreen);
  MXServerError& error = task_->serviceScreens().serverError;
  EXPECT_EQ(error.info(keypad_), "Error 105\r\nUnable to browse content. Please try again.");
  // The error's entry sits in its own level, the screen's level above it.
  const std::vector<StreamContext> levels = keypad_.contextList();
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[1].selected().description(), "Error");
  EXPECT_EQ(levels[1].selectedMx(), &error);

  // The Streamer's own session is told by ErrorMsg through the processor.
  taskProc_.drain();
  StreamSession own("Streamer", topLevel_, StreamSession::Kind::Streamer);
  ASSERT_TRUE(run(Type::GetList, own, own.currentContext().size(), 5));
  std::vector<Msg> posted = taskProc_.drain();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].event, StreamerEvent::ErrorMsg);
  EXPECT_EQ(posted[0].d1, 105);
  EXPECT_EQ(posted[0].sData, "Unable to browse content. Please try again.");
  EXPECT_EQ(posted[1].event, StreamerEvent::TaskDone);
}

// The module's window is 5 lines while the task takes it for 40 (the module
// was restarted behind the link's back): the walk toward rows 11 to 15 goes
// down and back up to where it started, and ends there instead of going
// round until the time-out.
TEST_F(BcModuleStreamerTaskTest, AScrollBackToItsStartIsSourceError105) {
  constexpr uint8_t kRestartedModuleLines = 5;
  BcModuleTestAccess::writeUnrecorded(*module_, BC_REG_DRC_LINES, 0, kRestartedModuleLines);
  settle();
  ASSERT_EQ(module_->linesPerPage(), BcModule::kInitialLinesPerPage);
  openRadio();
  size_t sent = received().size();
  ASSERT_TRUE(run(Type::GetList, keypad_, 10, 5));
  // From row 1: 10 + 39 down to row 50; then 10 - 50 + 1 + 5 - 40 = -74,
  // which the module stops at row 1; then the miss sends the module Home.
  EXPECT_EQ(receivedAfter(sent, 7), keys({"22", "31", "1e", "21", "4a", "1e", "ac"}));
  std::vector<Msg> shown = replies();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].event, StreamerEvent::InfoScreen);
  EXPECT_EQ(task_->serviceScreens().serverError.info(keypad_),
            "Error 105\r\nUnable to browse content. Please try again.");
}

TEST_F(BcModuleStreamerTaskTest, WrongModuleDataEndsTheTaskNotTheProgram) {
  MXServerError& error = task_->serviceScreens().serverError;
  openRadio();
  // A view without a list position while a page is fetched.
  ASSERT_EQ(sim_->command("data no-listpos"), "OK\n");
  ASSERT_TRUE(run(Type::GetList, keypad_, 60, 5));
  EXPECT_FALSE(error.info(keypad_).empty());
  error.setErrorText("");
  settle();

  // A list that shrank below the page wanted: no scroll can reach it.
  openRadio();
  ASSERT_EQ(sim_->command("data shrink 10"), "OK\n");
  settle();
  size_t sent = received().size();
  ASSERT_TRUE(run(Type::GetList, keypad_, 60, 5));
  EXPECT_FALSE(error.info(keypad_).empty());
  // One scroll to the list's end; its answer shows the shrunk list.
  EXPECT_EQ(receivedAfter(sent, 4), keys({"22", "09", "1e", "ac"}));
  settle();

  // A choice beyond the list the keypad holds fails without a key.
  openRadio();
  sent = received().size();
  ASSERT_TRUE(run(Type::SelectAbsoluteItem, keypad_, 70));
  expectReply(replies(), StreamerEvent::SelectItemStatus, MenuReply_Failed);
  EXPECT_TRUE(quietSince(sent));
}

TEST_F(BcModuleStreamerTaskTest, AModuleDialogBecomesOurScreen) {
  ASSERT_TRUE(run(Type::GoTo, keypad_, StreamSource_Party, 0));
  replies();
  keypad_.setDisplayStyle(2);
  ASSERT_TRUE(run(Type::SelectAbsoluteItem, keypad_, 0));
  // The party screen asks its own question, in a level of its own, and the
  // keypad is told to draw it.
  MXPartyShare& share = task_->serviceScreens().partyShare;
  EXPECT_EQ(share.info(keypad_).substr(0, 32), "Would you like to start sharing?");
  const std::vector<StreamContext> levels = keypad_.contextList();
  ASSERT_GE(levels.size(), 2u);
  EXPECT_EQ(levels[levels.size() - 2].selectedMx(), &share);
  std::vector<Msg> posted = replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].event, StreamerEvent::InfoScreen);
}

TEST_F(BcModuleStreamerTaskTest, ListWalkingHelpers) {
  openRadio();
  // The helpers alone: the module's answers run no operation.
  theTask = nullptr;
  // adjustLinesPerPage: (session lines, module lines, written or 0)
  const unsigned adjustCases[][3] = {
      {5, 40, 0}, {5, 50, 40}, {50, 40, 50}, {40, 40, 0}, {300, 40, 255}};
  for (const auto& c : adjustCases) {
    module_->reg73_drcLines(static_cast<uint8_t>(c[1]));
    keypad_.setLinesPerPage(c[0]);
    task_->assign(Type::GetList, &keypad_, kReqId, &topMenu_, 0, 0, "", "");
    EXPECT_EQ(task_->adjustLinesPerPage(), c[2] != 0) << c[0] << " " << c[1];
    EXPECT_EQ(static_cast<unsigned>(module_->linesPerPage()), c[2] != 0 ? c[2] : c[1])
        << c[0] << " " << c[1];
    settle();
  }
  // A forgotten module page size is written whatever the session's page.
  for (unsigned lines : {5u, 50u}) {
    module_->forgetLinesPerPage();
    keypad_.setLinesPerPage(lines);
    task_->assign(Type::GetList, &keypad_, kReqId, &topMenu_, 0, 0, "", "");
    EXPECT_TRUE(task_->adjustLinesPerPage()) << lines;
    EXPECT_EQ(static_cast<unsigned>(module_->linesPerPage()),
              std::max(lines, BcModuleStreamerTask::kModuleLines));
    settle();
  }
  keypad_.setLinesPerPage(5);

  // scroll: (position, highest, start choice, keys)
  struct ScrollCase {
    int position, highest;
    unsigned start;
    std::vector<std::string> keys;
  };
  const ScrollCase scrollCases[] = {
      {1, 100, 10, keys({"22", "31", "1e"})},   // 10 + 39 = 49
      {1, 30, 10, keys({"22", "1d", "1e"})},    // clipped to 30 - 1
      {20, 100, 19, keys({"22", "4f", "1e"})},  // just above the cursor: 40 + 39
      {20, 100, 3, keys({"21", "33", "1e"})},   // -16 + 5 - 40 = -51
  };
  for (const ScrollCase& c : scrollCases) {
    std::string update = "<update id=\"status\"><value id=\"listpos\" max=\"" +
                         std::to_string(c.highest) + "\">" + std::to_string(c.position) +
                         "</value></update>";
    ASSERT_TRUE(module_->processXml(
        BcCmd(BC_CMD_LONG_WRITE, BC_REG_DRC, update.data(), static_cast<int>(update.size()))));
    keypad_.currentContext().setStartChoice(c.start);
    task_->assign(Type::GetList, &keypad_, kReqId, &topMenu_, 0, 0, "", "");
    size_t sent = received().size();
    task_->scroll({});
    EXPECT_EQ(receivedAfter(sent, 3), c.keys) << c.position << " " << c.start;
    settle();
  }

  // Options screens are known by their untranslated titles.
  const std::pair<const char*, bool> optionsCases[] = {{"Pandora Options", true},
                                                       {"TuneIn Options", true},
                                                       {"Rhapsody Options", true},
                                                       {"pandora options", false},
                                                       {"Categories", false}};
  for (const auto& [title, isOptions] : optionsCases) {
    TestScreen screen(title);
    EXPECT_EQ(BcModuleStreamerTask::isOptionsMenu(&screen), isOptions) << title;
  }
}

TEST_F(BcModuleStreamerTaskTest, GoHomeAndGoBack) {
  openRadio();
  // GoBack: one level up, Left Arrow, then the reply.
  size_t sent = received().size();
  ASSERT_TRUE(run(Type::GoBack, keypad_, 1));
  EXPECT_EQ(receivedAfter(sent, 1), keys({"25"}));
  expectReply(replies(), StreamerEvent::GoBackStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.contextCount(), 1u);

  // GoHome rebuilds the top menu without the module and keeps the play mark.
  keypad_.topContext().curPlayId(2u);
  keypad_.pushContext();
  sent = received().size();
  ASSERT_TRUE(run(Type::GoHome, keypad_, 0));
  expectReply(replies(), StreamerEvent::GoHomeStatus, MenuReply_Done);
  ASSERT_EQ(keypad_.contextCount(), 1u);
  std::vector<MenuItem> top;
  keypad_.topContext().getChoiceList(top);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_FALSE(top[0].isActive());
  EXPECT_TRUE(top[1].isActive());
  EXPECT_TRUE(quietSince(sent));

  // Home is whatever the session's top level opens.
  HomeMenu home;
  topLevel_.setScreen(&home);
  ASSERT_TRUE(run(Type::GoHome, keypad_, 0));
  expectReply(replies(), StreamerEvent::GoHomeStatus, MenuReply_Done);
  ASSERT_EQ(keypad_.contextCount(), 1u);
  top.clear();
  keypad_.topContext().getChoiceList(top);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].description(), "Settings");
}
