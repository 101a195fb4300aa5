// A Streamer for the tests: its module proxy is built with its links to
// listeners of the test, so the DRC keys it sends can be counted, its task
// processor records the tasks and messages it is handed, and its top menu is
// a test screen whose rows are "Now Playing", "Party" and four providers, in
// the order the main-menu table lists them.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BcModule.h"
#include "Locale.h"
#include "MainMenu.h"
#include "MenuTestScreens.h"
#include "ModuleBridges.h"
#include "QVTree.h"
#include "RecordingMachine.h"
#include "RestoreTree.h"
#include "StateMachineMgr.h"
#include "Streamer.h"

class TestStreamer : public Streamer {
 public:
  // The module proxy is the caller's, and outlasts the Streamer.
  TestStreamer(QVTree& tree, MainMenu& menu, BcModule& module)
      : Streamer("strovel", tree, menu), module(module) {}

  BcModule& bcModule() override { return module; }
  void queueOnTaskProc(const StreamerTask& task) override { tasks.push_back(task); }
  void postToTaskProc(const Msg& msg) override { procMessages.push_back(msg); }

  BcModule& module;
  std::vector<StreamerTask> tasks;
  std::vector<Msg> procMessages;
};

// A machine registered under the name for the whole test program.
inline RecordingMachine& registeredMachine(const std::string& name) {
  StateMachine* found = theStateMachineMgr().get(name);
  if (found->status() == 0) return *static_cast<RecordingMachine*>(found);
  auto* machine = new RecordingMachine(name);
  theStateMachineMgr().add(machine->name(), machine);
  return *machine;
}

// One task as the tests compare it: type, reqID, d1, d2, string1, string2,
// and whether it answers the keypad ("keypad") or the Streamer ("own").
struct TaskRow {
  StreamerTaskType type;
  int reqId;
  int d1;
  int d2;
  std::string string1;
  std::string string2;
  std::string session;
  bool operator==(const TaskRow& o) const {
    return type == o.type && reqId == o.reqId && d1 == o.d1 && d2 == o.d2 && string1 == o.string1 &&
           string2 == o.string2 && session == o.session;
  }
};
inline std::ostream& operator<<(std::ostream& os, const TaskRow& row) {
  return os << StreamerTask::typeName(row.type) << " req " << row.reqId << " d1 " << row.d1
            << " d2 " << row.d2 << " \"" << row.string1 << "\" \"" << row.string2 << "\" "
            << row.session;
}

class StreamerFixture : public ::testing::Test {
 protected:
  static constexpr const char* kKeypad = "StreamerTest:keypad";

  void SetUp() override {
    registeredMachine(kKeypad).drain();
    registeredMachine(Streamer::kSessionName).drain();
    std::string selection = "Pandora:TuneIn:SiriusXM:vTuner:";
    menu.setSelected(selection);
    for (TestScreen* screen : {&nowPlaying, &party, &pandora, &tuneIn, &sirius, &vTuner}) {
      mainScreen.add(screen, 1);
    }
    streamer.add(&mainScreen, 1);
    bridges_.accept();
  }

  // Bytes the module link has sent since the last call.
  size_t sentBytes() {
    char buffer[4096];
    size_t total = 0;
    ssize_t n;
    while ((n = recv(bridges_.modulePeer(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) total += n;
    return total;
  }

  std::vector<TaskRow> taken() {
    std::vector<TaskRow> rows;
    for (const StreamerTask& task : streamer.tasks) {
      EXPECT_EQ(task.pStreamer(), &streamer);
      rows.push_back({task.type(), task.reqID(), static_cast<int>(task.d1()),
                      static_cast<int>(task.d2()), task.string1(), task.string2(),
                      task.pSession() == &streamer.session() ? "own" : task.pSession()->name()});
    }
    streamer.tasks.clear();
    return rows;
  }

  std::vector<Msg> keypadMessages() { return registeredMachine(kKeypad).drain(); }

  // The top menu in a new session history, with row `line` (0-based) chosen.
  void openTop(StreamSession& session, int line = -1) {
    session.clear();
    if (line >= 0) session.currentContext().selectedItem(static_cast<unsigned>(line));
  }
  // A module list below the current level: rows of the Streamer with ids
  // 1.. and the given texts and play ids; row `line` chosen unless -1.
  void openModuleList(StreamSession& session,
                      const std::vector<std::pair<std::string, std::string>>& rows, int line = -1) {
    StreamContext& context = session.pushContext();
    context.setMaxDevChoices(static_cast<unsigned>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      MenuItem item(static_cast<unsigned>(i + 1), rows[i].first, &streamer);
      item.setUid(rows[i].second);
      context.addDevChoice(item);
    }
    if (line >= 0) context.selectedItem(static_cast<unsigned>(line));
  }

  Locale locale;
  RestoreTree tree;
  MainMenu menu;

 private:
  ModuleBridges bridges_;
  BcModule module_{bridges_.manager(), ModuleBridges::kHost, bridges_.modulePort(),
                   bridges_.acpPort()};

 protected:
  TestStreamer streamer{tree, menu, module_};
  TestScreen mainScreen{"Main Menu"};
  TestScreen nowPlaying{"Now Playing"};
  TestScreen party{"Party", MenuItemType_Menu, ProviderMode_Party};
  TestScreen pandora{"Pandora", MenuItemType_Menu, ProviderMode_Pandora};
  TestScreen tuneIn{"TuneIn", MenuItemType_Menu, ProviderMode_TuneIn};
  TestScreen sirius{"SiriusXM", MenuItemType_Menu, ProviderMode_SiriusXM};
  TestScreen vTuner{"vTuner", MenuItemType_Menu, ProviderMode_VTuner};
  StreamSession keypad{kKeypad, streamer};

  // Top-menu rows (0-based lines) of the screens above.
  static constexpr int kPandoraLine = 2;
  static constexpr int kTuneInLine = 3;
  static constexpr int kSiriusLine = 4;
  static constexpr int kVTunerLine = 5;
};
