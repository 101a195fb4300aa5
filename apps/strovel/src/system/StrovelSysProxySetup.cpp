// The one-shot set-up states of the system machine: an access-point step,
// setting the module's network mode, and factory initialisation. Each does
// one job on the module and ends the process; a state that queued tasks for
// the job ends with status 0 only once they have run, and with
// kExitModuleTimedOut when they have not run within kSetupWaitTicks.
#include <iostream>
#include <map>
#include <string>

#include "AltSrc.h"
#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "DevicePath.h"
#include "ProductIdentity.h"
#include "ProductTexts.h"
#include "StateMachineMgr.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StreamerTaskProc.h"
#include "Strovel.h"
#include "StrovelCodes.h"
#include "SysProxy.h"
#include "dbstrm.h"

namespace {

using Type = StreamerTaskType;

// The steps of AccessPointStep (d1).
enum AccessPointStepNumber : int {
  kStepWiredMode = 0,
  kStepWirelessMode = 1,
  kStepNetworkReset = 3,
  kStepAccessPoint = 5,
};
// Its texts (sData).
const char kOnStart[] = "onStart";
const char kDone[] = "done";
const char kTimedOut[] = "timedOut";

// SetWiFiCfg's values of the network-mode item.
constexpr int kWired = 0;
constexpr int kWireless = 1;
// The module's factory steps: 1 returns its settings to their defaults.
constexpr int kFactoryStepModuleDefaults = 1;
// The module gets a second to store what the queued tasks wrote before
// factory initialisation ends: in ticks of 10 ms, and one more, because a
// software timer counts from the clock's last tick.
constexpr uint16_t kFactoryExitPauseTicks = 101;

// ---- The defaults: the program's Strovel, task processor and module ----

StreamerTaskProc* taskProc() {
  StateMachine* machine = theStateMachineMgr().get(StreamerTaskProc::kName);
  return machine->status() == 0 ? dynamic_cast<StreamerTaskProc*>(machine) : nullptr;
}

// Null until the program has built its Strovel: the jobs then have nothing
// to act on.
Strovel* theStrovel() { return dynamic_cast<Strovel*>(STREAMER_Find()); }

void defaultSetWiFiCfgValue(int item, int value) { theStreamer().setWiFiCfgValue(item, value); }

void defaultClearTaskQueue() {
  if (Strovel* strovel = theStrovel()) strovel->clearTaskQueue();
}

void defaultResetNetworkSettings() {
  if (Strovel* strovel = theStrovel()) strovel->resetNetworkSettings();
}

void defaultSyncHostName() {
  if (Strovel* strovel = theStrovel()) strovel->syncHostName();
}

void defaultSetDeviceName(const std::string& name) { theStreamer().setDeviceName(name); }

void defaultResetModuleSettings() {
  if (BcModule* module = theBcModule()) module->reg40_hcrCtl();
}

void defaultWriteModuleSettings(const std::map<std::string, std::string>& settings,
                                std::function<void()> written) {
  if (BcModule* module = theBcModule())
    module->reg69_cne(settings, std::move(written));
  else
    written();
}

void defaultSpawn(const std::string& command) { SpawnSystemCommand(command); }

void defaultExitOnTaskTimeOut(int status) {
  if (StreamerTaskProc* proc = taskProc()) proc->setTimeOutExitStatus(status);
}

SetupServices& setupServices() {
  static SetupServices installed = {
      defaultSetWiFiCfgValue,     defaultClearTaskQueue, defaultResetNetworkSettings,
      defaultSyncHostName,        defaultSetDeviceName,  defaultResetModuleSettings,
      defaultWriteModuleSettings, defaultSpawn,          defaultExitOnTaskTimeOut,
      StrovelSysProxy::terminate,
  };
  return installed;
}

std::string accessPointCommand(const char* argument) {
  return devicePath(BcModuleStreamerTask::kAccessPointScript) + " " + argument;
}

}  // namespace

SetupServices SYSPROXY_InstallSetupServices(const SetupServices& services) {
  SetupServices before = setupServices();
  setupServices() = services;
  return before;
}

const SetupServices& SYSPROXY_SetupServices() { return setupServices(); }

bool SYSPROXY_IsOneShot(const StartupConfig& config) {
  switch (config.mode) {
    case StartupNormal: return false;
    case StartupAccessPointStep:
      return config.step == kStepWiredMode || config.step == kStepNetworkReset ||
             config.step == kStepAccessPoint;
    default: return true;
  }
}

void CSysProxy::awaitQueuedTasks(const Msg& onTimeOut) {
  if (SYSPROXY_Services().queueTask != nullptr)
    SYSPROXY_Services().queueTask(*this, Type::StreamerInitDone, 0, 0);
  awaitingTasks_ = true;
  exitTimer.stop();
  exitTimer.post(this, onTimeOut, kSetupWaitTicks);
}

// ---- accessPointSetup ----

const Msg* CSysProxy::accessPointSetupHndlr(const Msg* msg) {
  const SetupServices& setup = SYSPROXY_SetupServices();
  if (msg->event == StreamerEvent::StreamerReady && awaitingTasks_) {
    exitTimer.stop();
    cstreamer << "Access Point Setup: queued tasks done" << std::endl;
    setup.end(0);
    return nullptr;
  }
  if (msg->event != StreamerEvent::AccessPointStep) return msg;
  cstreamer << "Access Point Setup: Step = " << msg->d1 << " " << msg->sData << std::endl;
  // "done" ends the process whatever the step says.
  if (msg->sData == kDone) {
    cstreamer << "Access Point Setup: exit timer expired" << std::endl;
    setup.end(0);
    return nullptr;
  }
  if (msg->sData == kTimedOut) {
    cstreamer << "Access Point Setup: the module did not take the step in time" << std::endl;
    setup.end(kExitModuleTimedOut);
    return nullptr;
  }
  accessPointStep(*msg);
  return nullptr;
}

void CSysProxy::accessPointStep(const Msg& msg) {
  const SetupServices& setup = SYSPROXY_SetupServices();
  Msg done(StreamerEvent::AccessPointStep, msg.d1, 0);
  done.sData = kDone;
  Msg timedOut(StreamerEvent::AccessPointStep, msg.d1, 0);
  timedOut.sData = kTimedOut;
  switch (msg.d1) {
    case kStepWirelessMode:
      cstreamer << "Access Point Setup: Setting Wireless Mode Register" << std::endl;
      setup.clearTaskQueue();
      setup.setWiFiCfgValue(kWiFiNetworkMode, kWireless);
      setup.spawn(accessPointCommand("wired"));
      break;
    case kStepWiredMode:
      cstreamer << "Access Point Setup: Wired detected, setting wired mode" << std::endl;
      setup.setWiFiCfgValue(kWiFiNetworkMode, kWired);
      awaitQueuedTasks(timedOut);
      break;
    case kStepNetworkReset:
      cstreamer << "Access Point Setup: Setting Network Reset Register" << std::endl;
      setup.clearTaskQueue();
      setup.resetNetworkSettings();
      if (msg.sData == kOnStart) {
        // The reset is a key, not a task: the module gets a moment to take it.
        exitTimer.stop();
        exitTimer.post(this, done, kAccessPointExitTicks);
      } else {
        setup.spawn(accessPointCommand("wireless"));
      }
      break;
    case kStepAccessPoint:
      cstreamer << "Access Point Setup: Setting AP Register" << std::endl;
      setup.syncHostName();
      awaitQueuedTasks(timedOut);
      break;
    default: cstreamer << "Access Point Setup: Unknown Step: " << msg.d1 << std::endl; break;
  }
}

// ---- networkModeSetup ----

const Msg* CSysProxy::networkModeSetupHndlr(const Msg* msg) {
  const SetupServices& setup = SYSPROXY_SetupServices();
  switch (msg->event) {
    case Msg::START:
      cstreamer << "Network Mode Setup: setting "
                << (startupConfig_.step != kWired ? "wireless" : "wired") << " mode" << std::endl;
      setup.setWiFiCfgValue(kWiFiNetworkMode, startupConfig_.step);
      awaitQueuedTasks(Msg(StreamerEvent::TaskDone, 0, 0));
      return nullptr;
    case StreamerEvent::StreamerReady:
      exitTimer.stop();
      cstreamer << "Network Mode Setup: network mode set" << std::endl;
      setup.end(0);
      return nullptr;
    case StreamerEvent::TaskDone:
      cstreamer << "Network Mode Setup: exit timer expired" << std::endl;
      setup.end(kExitModuleTimedOut);
      return nullptr;
    default: return msg;
  }
}

// ---- factoryInit ----

const Msg* CSysProxy::factoryInitHndlr(const Msg* msg) {
  const SetupServices& setup = SYSPROXY_SetupServices();
  switch (msg->event) {
    case Msg::START:
      if (startupConfig_.step == kFactoryStepModuleDefaults) {
        std::cout << "Factory Init: Set CNE to default values..." << std::endl;
        setup.resetModuleSettings();
        awaitTasksBeforeFactoryExit();
      } else {
        factoryDefaults();
      }
      return nullptr;
    case StreamerEvent::StreamerReady:
      exitTimer.stop();
      std::cout << "Factory Init: Qeueued tasks complete" << std::endl;
      factoryExitPause_.start(kFactoryExitPauseTicks);
      return nullptr;
    case StreamerEvent::TaskDone:
      std::cout << "Factory Init: the module did not finish in time" << std::endl;
      setup.end(kExitModuleTimedOut);
      return nullptr;
    default: return msg;
  }
}

void CSysProxy::factoryDefaults() {
  const SetupServices& setup = SYSPROXY_SetupServices();
  std::map<std::string, std::string> settings = productModuleSettings();
  settings[kSettingNetIfMode] = "wireless";
  const std::string name = deviceNameFromHostname(hwId_);
  std::cout << "Factory Init: Restoring device specific defaults..." << std::endl;
  // The device name and the queued tasks come after the module stored the
  // last entry.
  setup.writeModuleSettings(settings, [this, name] {
    std::cout << "Factory Init: Set Device Name to " << name << "... " << std::endl;
    SYSPROXY_SetupServices().setDeviceName(name);
    awaitTasksBeforeFactoryExit();
  });
}

// The tasks queued at start-up run first; StreamerReady follows them.
void CSysProxy::awaitTasksBeforeFactoryExit() {
  awaitQueuedTasks(Msg(StreamerEvent::TaskDone, 0, 0));
}
