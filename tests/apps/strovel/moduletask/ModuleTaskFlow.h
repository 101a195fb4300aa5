// The module task inside a task processor, on the streamer's module link to
// the module fake (the Python stand-in, sim/modulesim.py, for the cases
// kOnPythonStandIn names): every module answer comes back as the Streamer
// event the program gets and runs the task on, so a test queues
// a task and watches what reaches the module, the keypad's machine and the
// subscribers. The machines run as the main loop runs them; time-outs are
// the processor's own and no test waits for one. The software clock stands
// still unless a test steps it: a task's pause ends only when the test says.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BcModuleStreamerTask.h"
#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "Locale.h"
#include "LoopbackListener.h"
#include "MenuTestScreens.h"
#include "ModuleForTest.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerBcModule.h"
#include "StreamerEvent.h"
#include "TaskProcKit.h"
#include "TestTopLevel.h"
#include "Timer.h"

namespace flow {

using Type = StreamerTaskType;
using Task = BcModuleStreamerTask;

constexpr const char* kKeypad = "UI:0:1:81";
constexpr int kReqId = 42;

// The cases that run on the Python stand-in over TCP, so that it and the
// link's TCP default stay covered end to end.
inline const std::vector<std::string> kOnPythonStandIn = {
    "ModuleTaskFlowTest.EachControlSendsItsKeysAndEndsTheTask",
    "StationFlowTest.StationListGoesBackToTheFirstStation"};

// Radio and Pandora sources; Pandora's stations have play options, and the
// two ratings answer with the module's messages.
constexpr const char* kMenu = R"({
  "home": "top",
  "sources": {"3": "radio", "26": "pandora"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Radio", "open": "radio"}, {"text": "Pandora", "open": "pandora"}]},
    "radio": {"title": "Radio", "scrid": "102.1", "cbid": 3, "rows": [
      {"text": "Alpha", "play": true, "id": "a1"}, {"text": "Bravo", "play": true, "id": "b1"}]},
    "pandora": {"title": "Stations", "scrid": "102.1", "cbid": 26, "options": "options", "rows": [
      {"text": "Jazz Radio", "play": true, "id": "s1"},
      {"text": "Folder", "open": "deep"}]},
    "deep": {"title": "Deeper", "scrid": "102.3", "cbid": 26, "rows": [{"text": "Row"}]},
    "options": {"title": "Options", "scrid": "122.1", "cbid": 26, "rows": [
      {"text": "Bookmark Song"},
      {"text": "Rename Station"},
      {"text": "I like this Track",
       "message": {"scrid": 499, "text": "Pandora will play more music like this"}},
      {"text": "I don't like this Track",
       "message": {"scrid": 499, "text": "This track won't play again on this station"}}]}
  }
})";

// A screen that counts its selections (and opens its level as screens do).
class CountingScreen : public TestScreen {
 public:
  using TestScreen::TestScreen;
  void select(int reqId, StreamSession& session) override {
    ++selections;
    lastReqId = reqId;
    TestScreen::select(reqId, session);
  }
  int selections = 0;
  int lastReqId = -1;
};

// What the module task reached of the Streamer through its installed seams.
struct Seams {
  std::vector<std::string> stationNames;
  std::vector<int> clearedRestores;
  StreamSession* nowPlaying = nullptr;
  MenuExtension* optionsMenu = nullptr;
};
inline Seams& seams() {
  static Seams instance;
  return instance;
}

// The requester of every task: the Streamer, whose top menu has one row
// per source.
inline TestScreen& streamer() {
  static TestScreen* screen = new TestScreen("Streamer", 0);
  return *screen;
}

class ModuleTaskFlowTest : public ::testing::Test {
 protected:
  ModuleTaskFlowTest() : streamerRecord_(&streamerSession_, &streamer()) {
    if (!theQVTree.exists(QVPath("6"))) {
      addedBranch_ = true;
      for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"})
        theQVTree.add(QVPath(path), new QVBranch("branch", 1), false);
    }
  }
  ~ModuleTaskFlowTest() override {
    proc_.reset();
    if (addedBranch_) theQVTree.remove(QVPath("6"));
    STREAMER_ResetModuleTaskServices();
    STREAMER_ResetModuleTaskPlayServices();
    seams() = Seams();
    if (!menuFile_.empty()) std::remove(menuFile_.c_str());
  }

  void SetUp() override {
    menuFile_ = "/tmp/bctask-flow-" + std::to_string(getpid()) + ".json";
    std::ofstream(menuFile_) << menuJson();
    sim_ = moduleForCurrentTest(kOnPythonStandIn, menuFile_);
    ASSERT_GT(sim_->modulePort(), 0);
    module_.reset(
        new StreamerBcModule(manager_, "127.0.0.1", sim_->modulePort(), acpBridge_.port()));
    proc_.reset(new TaskProcWith<Task>(*module_, &subscribers_));
    module_->setEventHandler(proc_.get());
    proc_->start();
    moduleHasStarted(*module_);

    TIMER_Init();
    seams().nowPlaying = &nowPlaying_;
    seams().optionsMenu = &optionsMenu_;
    STREAMER_InstallModuleTaskServices(
        {[] { return seams().nowPlaying; },
         [](StreamSession& session) { seams().nowPlaying->copyContextList(session); }});
    STREAMER_InstallModuleTaskPlayServices(
        {[](const std::string& station) {
           seams().stationNames.push_back(station);
           return seams().optionsMenu;
         },
         [](int mode) { seams().clearedRestores.push_back(mode); }});
    keypad_.topContext().addStartChoice(MenuItem(0, "Pandora", &pandoraScreen_), -1);
  }

  // The simulated module's menu; a suite may give its own.
  virtual std::string menuJson() const { return kMenu; }

  Task& task() { return proc_->recorder(); }

  // Runs the machines as the main loop does after a socket pass.
  void run() {
    for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
  }
  // Serves the link and the machines until the condition holds; false after
  // ten seconds.
  bool serveUntil(const std::function<bool()>& done) {
    return ::serveUntil(manager_, [&] {
      run();
      return done();
    });
  }
  // Serves until the module has taken everything that went out and its
  // answers are in and handled.
  void settle() {
    serveUntil([&] { return sim_->caughtUp(traffic_); });
  }
  // Time passes for the machines' timers, in ticks of 10 ms.
  void ticks(unsigned count) {
    for (unsigned passed = 0; passed < count; passed += HSMBaseTime) {
      StateMachineTimer::tick(0);
      run();
    }
  }
  // The software clock moves on, in ticks of 10 ms; the timers that fall
  // due run, and the machines after each tick.
  void clockTicks(unsigned count) {
    for (unsigned passed = 0; passed < count; ++passed) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
      run();
    }
  }
  // The held task's pause runs its full length.
  void passPause() { clockTicks(Task::kPauseTicks); }
  std::string state() const { return proc_->currentState()->name(); }
  bool idle() { return state() == "idle" && task().type() == Type::None; }

  void queue(Type type, StreamSession& session, uint32_t d1 = 0, const std::string& string1 = "",
             const std::string& string2 = "") {
    proc_->queueTask(StreamerTask(type, &streamer(), &session, kReqId, d1, 0, string1, string2));
  }
  // Queues the task and serves until the processor is idle again; a pause
  // of the task runs its length.
  bool runTask(Type type, StreamSession& session, uint32_t d1 = 0, const std::string& string1 = "",
               const std::string& string2 = "") {
    queue(type, session, d1, string1, string2);
    run();
    return serveUntil([&] {
      if (task().paused()) passPause();
      return idle();
    });
  }

  // The packets the module received, as the simulator describes them.
  std::vector<std::string> received() {
    std::vector<std::string> lines;
    std::istringstream log(sim_->command("log"));
    for (std::string line; std::getline(log, line);)
      if (line.rfind("RX ", 0) == 0) lines.push_back(line.substr(line.find(" | ") + 3));
    return lines;
  }
  // What reached the module after the first `from` packets: the DRC keys
  // by their code ("b2", or "c8 30" for a key with its character), every
  // other packet as described.
  std::vector<std::string> sentSince(size_t from) {
    std::vector<std::string> all = received();
    std::vector<std::string> out;
    for (size_t i = from; i < all.size(); ++i) {
      const std::string& line = all[i];
      if (line.rfind("FW reg 72 [", 0) != 0) {
        out.push_back(line);
        continue;
      }
      const std::string key = line.substr(11, 2);
      if (!out.empty() && awaitsCharacter(out.back())) {
        out.back() += " " + key;
      } else {
        out.push_back(key);
      }
    }
    return out;
  }
  // The mute, repeat and shuffle keys come with their character.
  static bool awaitsCharacter(const std::string& key) {
    return key == "c8" || key == "c6" || key == "c7";
  }
  // The same, once at least `count` have arrived whole.
  std::vector<std::string> sentAtLeast(size_t from, size_t count) {
    std::vector<std::string> out;
    serveUntil([&] {
      out = sentSince(from);
      return out.size() >= count && !awaitsCharacter(out.back());
    });
    return out;
  }
  size_t sent() { return received().size(); }
  // Nothing more reached the module after the first `from` packets.
  bool quietSince(size_t from) {
    settle();
    return received().size() == from;
  }
  bool logged(const std::string& line) const {
    return taskLog_.text().find(line) != std::string::npos;
  }
  void command(const std::string& line) { ASSERT_EQ(sim_->command(line), "OK\n") << line; }

  // Plays Pandora's first station and shows its play view, as the module
  // does after the keys a keypad's selection sends (which also note the
  // service that plays).
  // The screen a task put up for the session: a screen opens a level of
  // its own above its entry, so the entry is the selected row of the level
  // below the top. Null without such a level.
  static MenuExtension* shownScreen(const StreamSession& session) {
    const std::vector<StreamContext> levels = session.contextList();
    if (levels.size() < 2) return nullptr;
    const MenuItem& entry = levels[levels.size() - 2].selected();
    return entry.hasNoScreen() ? nullptr : entry.mx();
  }

  void playPandoraStation() {
    module_->drcCmdGoTo(BC_CBID_PANDORA);
    module_->drcCmdRightArrow();
    ASSERT_TRUE(serveUntil([&] { return module_->isPlaying(); }));
    module_->setCurrentServiceId(BC_CBID_PANDORA);
    // A station that starts shows its play view.
    ASSERT_TRUE(serveUntil([&] { return module_->isPlayView(); }));
    settle();
    ui_.received.clear();
    sys_.received.clear();
  }

  Locale locale_;
  std::string menuFile_;
  // Before the module: it counts on the link's operations it finds, and
  // the fake's come and go inside its life.
  LinkTraffic traffic_;
  std::unique_ptr<ModuleStandIn> sim_;
  // The authentication bridge the proxy's relay client connects to.
  LoopbackListener acpBridge_;
  // Built with its links once the module is there.
  std::unique_ptr<StreamerBcModule> module_;
  CSocketManager manager_;  // owns the links
  // Every session's top level is the Streamer's: its START rows, none.
  TestTopLevel topLevel_{&streamer()};
  StreamSession streamerSession_{"Streamer", topLevel_, StreamSession::Kind::Streamer};
  StreamSession nowPlaying_{"NowPlaying", topLevel_, StreamSession::Kind::Streamer};
  StreamSession keypad_{kKeypad, topLevel_};
  RecordingStreamer streamerRecord_;
  StreamerRecord& record = RecordingStreamer::record();
  Subscriber ui_{kKeypad};
  Subscriber sys_{"0:0:115"};
  std::vector<std::string> subscribers_{kKeypad, "0:0:115"};
  CountingScreen optionsMenu_{"Pandora Options"};
  CountingScreen pandoraScreen_{"Pandora"};
  StreamCapture taskLog_{cstrmtask};
  std::unique_ptr<TaskProcWith<Task>> proc_;
  bool addedBranch_ = false;
};

// The single reply of its kind the keypad's machine got (the broadcasts of
// the module's news aside).
inline void expectReply(const Subscriber& machine, int event, int status) {
  std::vector<Msg> replies;
  for (const Msg& msg : machine.received)
    if (msg.event == event) replies.push_back(msg);
  ASSERT_EQ(replies.size(), 1u) << "replies";
  EXPECT_EQ(replies[0].d1, status);
  EXPECT_EQ(replies[0].d2, kReqId);
}

// The ErrorMsg events a subscriber got, as (d1, text).
inline std::vector<std::pair<int, std::string>> errorsOf(const Subscriber& machine) {
  std::vector<std::pair<int, std::string>> errors;
  for (const Msg& msg : machine.received)
    if (msg.event == StreamerEvent::ErrorMsg) errors.emplace_back(msg.d1, msg.sData);
  return errors;
}

}  // namespace flow
