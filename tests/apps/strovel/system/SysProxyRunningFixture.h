// The system machine in running against the whole tree schema, a Streamer
// whose tasks are recorded, on a module proxy built with its links to
// listeners of the test, and a keypad link that receives what the machine
// draws and sends on the bus. Timers run on the driven base tick.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "FakeStreamerView.h"
#include "KeypadReader.h"
#include "Locale.h"
#include "MainMenu.h"
#include "MenuTestScreens.h"
#include "ModuleBridges.h"
#include "NVTreeFfs.h"
#include "QVInteger.h"
#include "QVTree.h"
#include "QuilPortHarness.h"
#include "QuilSocket.h"
#include "StateMachineTimer.h"
#include "StreamerEvent.h"
#include "StreamerTestKit.h"
#include "StreamerTreeFixture.h"
#include "SysProxyTestKit.h"

// A test event that brings the machine from loading back to running, as the
// loading state does when a stream has started.
inline constexpr int kBackToRunning = 0x7000;

class RunningProxy : public TestProxy {
 public:
  RunningProxy() : TestProxy(StartupNormal) {}
  // The first poll after StreamerReady would fall into the tests' timings.
  void quietWatchdog() { moduleWdTimer.stop(); }

 protected:
  const Msg* loadingHndlr(const Msg* msg) override {
    if (msg->event != kBackToRunning) return TestProxy::loadingHndlr(msg);
    STATE_TRANSITION(&running);
    return nullptr;
  }
};

inline Msg withText(int event, int d1, int d2, const std::string& text) {
  Msg msg(event, d1, d2);
  msg.sData = text;
  return msg;
}

// One register of the module, as its link delivers it.
inline void moduleSays(BcModule& module, uint8_t reg, const std::string& bytes) {
  module.processCommand(moduleNotification(reg, std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

// Proxy: the machine under test, a RunningProxy or a class derived from it.
template <class Proxy>
class SysProxyMachineFixture : public StreamerTreeFixture {
 protected:
  void SetUp() override {
    StreamerTreeFixture::SetUp();
    build();
    theQVTree.add(QVPath("11.0"), new QVInteger(3, "status", 0, 4, 0, 0x7fffffff), false);
    moduleBridges_.accept();
    client_ = port_.connect();
    ASSERT_TRUE(port_.pumpUntil([] { return QuilSocket::get(0) != nullptr; }));
    std::string offered = "Pandora:TuneIn:SiriusXM:vTuner:";
    menu_.setSelected(offered);
    streamer_.add(&mainScreen_, 1);
    // The store keeps what earlier tests saved.
    streamer_.clearServiceRestore(ProviderMode_TuneIn);
    SysProxyServices services = SYSPROXY_Services();
    services.streamerView = &view_;
    saved_ = SYSPROXY_InstallServices(services);

    proxy_.start();
    if (readyAtSetUp_) becomeReady();
  }
  // The Streamer reports ready: the machine leaves start-up for running.
  void becomeReady() {
    proxy_.handle(Msg(StreamerEvent::StreamerReady, 0, 0));
    proxy_.run();
    proxy_.quietWatchdog();
    receive();
    streamer_.tasks.clear();
  }
  void TearDown() override {
    SYSPROXY_InstallServices(saved_);
    StreamerTreeFixture::TearDown();
  }

  // Half-second base ticks, each followed by what the machine posted.
  void advance(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 2 + 0.5); ++i) {
      StateMachineTimer::tick(0);
      proxy_.run();
    }
  }
  void handleAll(const Msg& msg) {
    proxy_.handle(msg);
    proxy_.run();
  }

  // The tasks queued since the last call: type name and d1, and string1
  // where there is one.
  std::vector<std::string> tasks() {
    std::vector<std::string> rows;
    for (const StreamerTask& task : streamer_.tasks) {
      std::string row = std::string(task.typeName()) + " " + std::to_string(task.d1());
      if (!task.string1().empty()) row += " " + task.string1();
      rows.push_back(row);
    }
    streamer_.tasks.clear();
    return rows;
  }

  std::vector<KeypadFrame> receive() { return readKeypadFrames(port_, client_); }
  // The source-screen items received: "field:text", or "field:text@item"
  // for an item other than the whole field's (-1: none, as item 0 goes out).
  std::vector<std::string> sourceFields() {
    std::vector<std::string> fields;
    for (const KeypadFrame& frame : receive()) {
      if (frame.isEvent || frame.items.empty() || frame.items[0].screen != kSourceScreen) continue;
      const DisplayItem& item = frame.items[0];
      std::string row = std::to_string(item.field) + ":" + item.text;
      if (item.wordValue != 200) row += "@" + std::to_string(item.wordValue);
      fields.push_back(row);
    }
    return fields;
  }
  // Bus events received: "id d1 d2" with the target.
  struct BusEvent {
    int id, d1, d2;
    QuilAddress target;
    bool operator==(const BusEvent& o) const {
      return id == o.id && d1 == o.d1 && d2 == o.d2 && target == o.target;
    }
  };
  std::vector<BusEvent> busEvents() {
    std::vector<BusEvent> events;
    for (const KeypadFrame& frame : receive()) {
      if (frame.isEvent) events.push_back({frame.id, frame.word2, frame.word1, frame.target});
    }
    return events;
  }

  void setMode(int mode) { streamer_.setProviderMode(mode); }
  // The TuneIn row of the restore store: a station replayed by its URL.
  void storeTuneInStation(const std::string& title) {
    theQVTree.set(QVPath("6.3.7.12.12.0"), title, true);
    theQVTree.set(QVPath("6.3.7.12.12.1"), "http://radio.example/" + title, true);
    theQVTree.set(QVPath("6.3.7.12.12.2"), 3, true);
    theQVTree.set(QVPath("6.3.7.12.12.3"), std::string(), true);
    theQVTree.set(QVPath("6.3.7.12.12.4"), "pid-" + title, true);
  }

  Locale locale_;
  QuilPortHarness port_;
  int client_ = -1;
  MainMenu menu_;
  // The test is both bridges; modulePeer() reads what the proxy sends.
  ModuleBridges moduleBridges_;
  BcModule module_{moduleBridges_.manager(), ModuleBridges::kHost, moduleBridges_.modulePort(),
                   moduleBridges_.acpPort()};
  TestStreamer streamer_{theQVTree, menu_, module_};
  TestScreen mainScreen_{"Main Menu"};
  FakeStreamerView view_;
  SysProxyServices saved_{};
  Proxy proxy_;
  // False: the test starts in the start-up state and calls becomeReady.
  bool readyAtSetUp_ = true;
};

using SysProxyRunningFixture = SysProxyMachineFixture<RunningProxy>;
