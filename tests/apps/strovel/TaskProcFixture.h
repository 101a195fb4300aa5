// The task processor in one test process: the real module proxy with its
// link to a loopback listener (what it sends is read back from "cbctx"),
// its cache set by feeding it packets as the module sends them, a recording
// module task, recording Streamer services and recording subscribers. Time
// moves by driving the state machines' base tick, so no test waits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BcModule.h"
#include "DebugStreamCapture.h"
#include "LoopbackListener.h"
#include "ModuleStreamerTask.h"
#include "StateMachine.h"
#include "StreamSession.h"
#include "StreamerTaskProc.h"
#include "dbstrm.h"

// The module proxy with a link whose packets the test reads as the lines the
// link logs, blanks squeezed, such as
// "FW 72(0x48) l=2 - DRC Cmd: 0xBA - Information".
class ModuleUnderTest {
 public:
  ModuleUnderTest();
  ~ModuleUnderTest();

  BcModule& module() { return module_; }
  // The packets sent since the last call, one printed line each.
  std::vector<std::string> sent();

  // The module's reports.
  void process(const BcCmd& cmd) { module_.processCommand(cmd); }
  void drc(const std::string& xml);
  void showBrowseView(const std::string& screenId = "102.1");
  void showPlayView();
  void showContextView();
  void showMsgView(unsigned screenId, const std::string& text);
  void showStatus(const std::string& playIcon, const std::string& busy = "0");
  // Register 50: the state digit and the medium digit.
  void networkStatus(char state, char medium = '1');
  void wifiLinkUp(bool up);

 private:
  LoopbackListener listener_;
  BcModule module_;
  std::unique_ptr<BcIO> link_;
  std::ostringstream sentLog_;
};

// A started machine, registered under a name, that keeps what it receives.
class Subscriber : public StateMachine {
 public:
  explicit Subscriber(const std::string& name);
  ~Subscriber() override;
  std::vector<Msg> received;
  // The ids of the events received, in order.
  std::vector<int> events() const;

 private:
  const Msg* topHandler(const Msg* msg);
};

// Every operation records its name; what it then does is the test's choice.
class RecordingModuleTask : public ModuleStreamerTask {
 public:
  RecordingModuleTask(std::vector<std::string>* subscribers, BcModule* module, StreamerTaskProc* proc)
      : ModuleStreamerTask(subscribers, module, proc) {}

  // Operations finish their task at once unless this is cleared.
  bool finishAtOnce = true;
  bool listPositionDone = true;
  std::vector<std::string> calls;

  using ModuleStreamerTask::step_;

  bool processListPosition() override;
  void processAirPlayCtlRequest(int d1, int d2) override;
  void processMsgView(unsigned screenId, const std::string& text) override;
  void processMsgViewDone() override;
  void processNetworkChange() override;
  void processWiFiChange() override;
  void processPlayChange() override;
  void processUPnPGetSortCaps(const std::string& caps) override;
  void processAirPlayPrevent() override;
  void processAirPlayAllow() override;
  void processAirPlayBusy() override;
  void processAirPlayAvailable() override;

  void accountStatus() override { operation("accountStatus"); }
  void addStation() override { operation("addStation"); }
  void deleteStation() override { operation("deleteStation"); }
  void devAttachStatus() override { operation("devAttachStatus"); }
  void deviceName() override { operation("deviceName"); }
  void getList() override { operation("getList"); }
  void getNetworkCfg() override { operation("getNetworkCfg"); }
  void getWiFiCfg() override { operation("getWiFiCfg"); }
  void goBack() override { operation("goBack"); }
  void goHome() override { operation("goHome"); }
  void goTo() override { operation("goTo"); }
  void initAirplay() override { operation("initAirplay"); }
  void initMasterVolume() override { operation("initMasterVolume"); }
  void jump() override { operation("jump"); }
  void linesPerPage() override { operation("linesPerPage"); }
  void login() override { operation("login"); }
  void logout() override { operation("logout"); }
  void masterVolume() override { operation("masterVolume"); }
  void moduleStatus() override { operation("moduleStatus"); }
  void moduleVersion() override { operation("moduleVersion"); }
  void msgViewBail() override { operation("msgViewBail"); }
  void optionsMenu() override { operation("optionsMenu"); }
  void pandoraStationList() override { operation("pandoraStationList"); }
  void update() override { operation("update"); }
  void rateTrack() override { operation("rateTrack"); }
  void renameStation() override { operation("renameStation"); }
  void restoreBreadCrumb() override { operation("restoreBreadCrumb"); }
  void selectItem() override { operation("selectItem"); }
  void sendControl() override { operation("sendControl"); }
  void setAirTunesPasswd() override { operation("setAirTunesPasswd"); }
  void setLanguage() override { operation("setLanguage"); }
  void setNapVolumeEnable() override { operation("setNapVolumeEnable"); }
  void setNetworkCfg() override { operation("setNetworkCfg"); }
  void setWiFiCfg() override { operation("setWiFiCfg"); }
  void selectPlayOption() override { operation("selectPlayOption"); }
  void startSpotify() override { operation("startSpotify"); }
  void stop() override { operation("stop"); }
  void tuneinSearch() override { operation("tuneinSearch"); }
  void whaLeaveParty() override { operation("whaLeaveParty"); }
  void whaGetZoneCtlStatus() override { operation("whaGetZoneCtlStatus"); }

 private:
  void operation(const char* name);
  void hook(const std::string& name) { calls.push_back(name); }
};

// The concrete processor of the tests.
class TestTaskProc : public StreamerTaskProc {
 public:
  TestTaskProc(BcModule& module, std::vector<std::string>* subscribers)
      : module_(module), moduleTask_(subscribers, &module, this) {}
  BcModule* bcModule() override { return &module_; }
  ModuleStreamerTask* moduleTask() override { return &moduleTask_; }
  RecordingModuleTask& recorder() { return moduleTask_; }

 private:
  BcModule& module_;
  RecordingModuleTask moduleTask_;
};

// What the processor did to the Streamer.
struct StreamerRecord {
  int providerMode = 0;
  std::vector<int> playStates;
  std::vector<int> providerModes;
  std::vector<int> underlyingModes;
  std::vector<std::string> playIds;
  std::vector<int> reportedErrors;
  bool inPandoraOptions = false;
  bool pandoraRecord = false;
  std::string pandoraUrl;
  std::string pandoraPlayId;
  StreamSession* session = nullptr;
  MenuExtension* streamer = nullptr;
};

class TaskProcTest : public ::testing::Test {
 public:
  // What the recording Streamer services saw; reset for every test.
  static StreamerRecord record;

 protected:
  TaskProcTest();
  ~TaskProcTest() override;

  // Runs every queued message of every machine.
  void run();
  static constexpr int kPasses = 4;
  // Lets ticks of 10 ms pass (whole base ticks), running the machines after
  // each base tick.
  void advance(unsigned ticks);
  std::string state() const { return proc_->currentState()->name(); }

  StreamerTask taskOf(StreamerTaskType type, StreamSession& session, int reqId = 0, uint32_t d1 = 0,
                      const std::string& string1 = "", const std::string& string2 = "");
  void queue(StreamerTaskType type, StreamSession& session, int reqId = 0) {
    proc_->queueTask(taskOf(type, session, reqId));
  }
  RecordingModuleTask& moduleTask() { return proc_->recorder(); }
  std::string taskLog() { return taskLog_.text(); }

  ModuleUnderTest module_;
  StreamSession streamerSession_{"Streamer"};
  StreamSession keypad_{"UI:0:1:81"};
  StreamSession keypad2_{"UI:0:1:82"};
  Subscriber ui_{"UI:0:1:81"};
  Subscriber ui2_{"UI:0:1:82"};
  Subscriber sys_{"0:0:115"};
  std::vector<std::string> subscribers_{"UI:0:1:81", "UI:0:1:82", "0:0:115"};
  StreamCapture taskLog_{cstrmtask};
  StreamCapture procLog_{cstrmproc};
  std::unique_ptr<TestTaskProc> proc_;
};
