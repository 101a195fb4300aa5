// The task processor in one test process: the real module proxy with its
// links to loopback listeners (what it sends is read back from "cbctx"),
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
#include "Locale.h"
#include "ModuleBridges.h"
#include "ModuleStreamerTask.h"
#include "StateMachine.h"
#include "StreamSession.h"
#include "StreamerTaskProc.h"
#include "TaskProcKit.h"
#include "TestTopLevel.h"
#include "dbstrm.h"

// The module proxy built with its links, whose packets the test reads as the
// lines the link logs, blanks squeezed, such as
// "FW 72(0x48) l=2 - DRC Cmd: 0xBA - Information".
class ModuleUnderTest {
 public:
  ModuleUnderTest();
  ~ModuleUnderTest();

  BcModule& module() { return module_; }
  // The packets sent since the last call, one printed line each.
  std::vector<std::string> sent();
  // The module link lost before is taken again, as the proxy's retry takes
  // it once its pause has run; the events hear it.
  void linkBack();

  // The module's reports.
  void process(const BcCmd& cmd) { module_.processCommand(cmd); }
  void drc(const std::string& xml);
  void showBrowseView(const std::string& screenId = "102.1");
  void showPlayView();
  void showContextView();
  void showMsgView(unsigned screenId, const std::string& text);
  void showStatus(const std::string& playIcon, const std::string& busy = "0");
  // Register 17: the module's Device Status (BcModule::kDeviceReady once
  // it has started). Answers the oldest status read still awaited: its
  // ticket (kNoTicket for a report nobody asked for, or one dropped as sent
  // before a power-down).
  BcTicket deviceStatus(uint8_t status);
  // Powered up again (or with its link back), the module answers a read of
  // its new life that it has started.
  void backAndStarted(BcModuleReason reason);
  // Register 50: the state digit and the medium digit.
  void networkStatus(char state, char medium = '1');
  void wifiLinkUp(bool up);

 private:
  // The proxy, with the ticket of the read each packet answered.
  class TicketedModule : public BcModule {
   public:
    using BcModule::BcModule;
    void applyCommand(const BcCmd& cmd) override {
      answered = answeringTicket();
      BcModule::applyCommand(cmd);
    }
    BcTicket answered = kNoTicket;
  };

  ModuleBridges bridges_;
  TicketedModule module_{bridges_.manager(), ModuleBridges::kHost, bridges_.modulePort(),
                         bridges_.acpPort()};
  std::ostringstream sentLog_;
};

using TestTaskProc = TaskProcWith<RecordingModuleTask>;

class TaskProcTest : public ::testing::Test {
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

  // The module, back after a loss, says it has started and, asked for the
  // view it shows, reports what it kept.
  void moduleStartsAgain();
  // The module answers the oldest status read still awaited, and the link
  // posts the answer with its ticket, as it does.
  void answerStatus(uint8_t status);
  // The module link goes and comes back, the processor taking both as
  // strovel does; it waits for the module to say it started.
  void linkLostAndBack();
  StreamerTask taskOf(StreamerTaskType type, StreamSession& session, int reqId = 0, uint32_t d1 = 0,
                      const std::string& string1 = "", const std::string& string2 = "");
  void queue(StreamerTaskType type, StreamSession& session, int reqId = 0) {
    proc_->queueTask(taskOf(type, session, reqId));
  }
  RecordingModuleTask& moduleTask() { return proc_->recorder(); }
  std::string taskLog() { return taskLog_.text(); }

  // The sessions read translated menu names.
  Locale locale_;
  ModuleUnderTest module_;
  TestTopLevel topLevel_;
  StreamSession streamerSession_{"Streamer", topLevel_, StreamSession::Kind::Streamer};
  RecordingStreamer streamer_;
  // What the recording Streamer services saw.
  StreamerRecord& record = RecordingStreamer::record();
  StreamSession keypad_{"UI:0:1:81", topLevel_};
  StreamSession keypad2_{"UI:0:1:82", topLevel_};
  StreamSession system_{"0:0:115", topLevel_, StreamSession::Kind::System};
  Subscriber ui_{"UI:0:1:81"};
  Subscriber ui2_{"UI:0:1:82"};
  Subscriber sys_{"0:0:115"};
  std::vector<std::string> subscribers_{"UI:0:1:81", "UI:0:1:82", "0:0:115"};
  StreamCapture taskLog_{cstrmtask};
  StreamCapture procLog_{cstrmproc};
  std::unique_ptr<TestTaskProc> proc_;
};
