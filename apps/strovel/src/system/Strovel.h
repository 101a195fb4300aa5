// The concrete Streamer of strovel: it ties the Streamer front end to the
// streaming module. It owns the module link, a copy of the start-up record
// and the task processor with its module task; building it connects the
// Streamer to the processor (task queue, the processor's and the module
// task's services, the process-wide module pointer) and queues the first
// tasks of the start-up mode, so the system comes up by running an ordinary
// task list that ends with the StreamerInitDone task.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "AcpIO.h"
#include "BcModuleEvents.h"
#include "BcModuleStreamerTask.h"
#include "MainMenu.h"
#include "OwnedTimer.h"
#include "PowerSignals.h"
#include "QVTree.h"
#include "StartupConfig.h"
#include "Streamer.h"
#include "StreamerBcModule.h"
#include "StreamerTaskProc.h"

class CSocketManager;
class Strovel;

// The task processor of strovel: the module link is the Strovel's, the
// module task is its own.
class StrovelTaskProc : public StreamerTaskProc {
 public:
  // Builds the module task, makes the Strovel's module link the program's
  // module (theBcModule) and starts the machine: it waits in idle.
  StrovelTaskProc(Strovel& streamer, std::vector<std::string>* subscribers);
  ~StrovelTaskProc() override;

  BcModule* bcModule() override;
  ModuleStreamerTask* moduleTask() override { return &moduleTask_; }
  BcModuleStreamerTask& bcModuleTask() { return moduleTask_; }

 private:
  Strovel* streamer_;
  BcModuleStreamerTask moduleTask_;
};

// One task of a start-up list. d1 and d2 are taken as written, or from the
// start-up record where they name one of its fields.
struct StartupTaskRow {
  // Values that stand for a field of the start-up record.
  static constexpr int kRecordMode = -1;
  static constexpr int kRecordStep = -2;
  enum Condition : int {
    Always,
    WithWiFi,         // only on a product with Wi-Fi
    WithCoprocessor,  // only when the authentication coprocessor is present
  };

  StreamerTaskType type;
  int d1;
  int d2;
  Condition condition;
};

// The tasks a start-up mode queues after ModuleStatus, in order. A mode
// without a row queues nothing more: the system state machine drives it.
struct StartupTaskList {
  int mode;
  const StartupTaskRow* rows;
  size_t count;
};

// It takes the board's power itself (PowerEvents: the module proxy keeps
// whether it is powered) and hears, through the module proxy, every way the
// module goes out of reach and comes back (BcModuleEvents), whether its link
// or its power, and tells the system machine each time. Out of reach, the
// tasks get what they get while the module is gone; on either return the
// task processor reads the module's Device Status first and takes the tasks
// held meanwhile once the module has started; power's return also restores
// the play view and has the system machine bring back what played. A
// device-id request without an answer ends the reads that wait for the id.
class Strovel : public Streamer, public PowerEvents, private BcModuleEvents {
 public:
  static constexpr const char* kName = "strovel";

  // What the program hands the Strovel besides the start-up record.
  struct Links {
    CSocketManager* manager = nullptr;  // serves the module link; required
    int hwId = 0;                       // module index: names the module info file
    int relayPort = AcpIO::kPort;       // the authentication bridge
  };

  Strovel(const StartupConfig& config, const Links& links, QVTree& tree = theQVTree,
          MainMenu& mainMenu = MainMenu::instance());
  ~Strovel() override;

  StreamerBcModule& bcModule() override { return bcModule_; }
  StrovelTaskProc& taskProc() { return taskProc_; }
  const StartupConfig& startupConfig() const { return config_; }

  void queueOnTaskProc(const StreamerTask& task) override { taskProc_.queueTask(task); }
  void postToTaskProc(const Msg& msg) override { taskProc_.post(msg); }

  // The tasks the constructor queues for the record: ModuleStatus, then the
  // list of the record's mode; every one on the Streamer's own session with
  // request id 0.
  std::vector<StreamerTask> startupTasks(const StartupConfig& config);
  // The lists by mode (normal operation, post-update and pre-update runs).
  static const std::vector<StartupTaskList>& startupLists();

  bool poweredDown() const override { return bcModule_.isPoweredDown(); }
  // The board powers the module down: it answers nothing until powerUp and
  // then starts afresh (its page size set anew), so nothing asked of it or
  // known of its views holds, as when its link is lost.
  void powerDown() override;
  // Power is back: the module starts afresh. The system machine resumes the
  // stream that played (ResumePlayback); the task processor brings the
  // module to its play view (RestorePlayView) and goes on with the tasks.
  void powerUp() override;
  void powerSignalRepeated(int signalNumber) override;

  // Drops the queued tasks (the processor posts TaskQCleared).
  void clearTaskQueue() { taskProc_.clearTaskQueue(); }
  // The module's cached Wi-Fi network mode is wireless.
  bool isWirelessMode();
  // DRC key Reset Network Settings.
  void resetNetworkSettings();
  // Gives the module the host name (at most 20 bytes) as its JBCONNECT SSID
  // and starts its access point.
  void syncHostName();

 private:
  void moduleUnreachable(BcModuleReason reason) override;
  void moduleReachable(BcModuleReason reason) override;
  void acpDeviceIdUnavailable() override;
  // Posts ModuleReach to the system machine: whether the module can be
  // reached now.
  void tellSystemTheModulesReach();
  void installServices();
  // Queues startupTasks of the copied record: nothing runs before the main
  // loop dispatches the processor's messages.
  void queueStartupTasks();
  StreamerTask task(StreamerTaskType type, int d1 = 0, int d2 = 0);
  void queueList(const StartupTaskList& list, const StartupConfig& config,
                 std::vector<StreamerTask>& out);

  StreamerBcModule bcModule_;
  StartupConfig config_;
  StrovelTaskProc taskProc_;
  // Tells the device-id variable's readers that no id comes.
  OwnedTimer deviceIdUnavailable_;
};
