// The system state machine that strovel runs: the frame of StrovelSysProxy
// with the states of the one-shot set-up modes and of party mode, and the
// entry points through which bus events reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "OwnedTimer.h"
#include "QuilAddress.h"
#include "QuilEvents.h"
#include "StrovelSysProxy.h"

// What the one-shot set-up states ask of the Streamer, the task processor
// and the module, installed by the program at start-up; tests install
// recording ones. The defaults reach the one Streamer, its task processor and
// its module link, and end the process through StrovelSysProxy::terminate.
struct SetupServices {
  // Queues SetWiFiCfg (item, value) on the Streamer's own session.
  void (*setWiFiCfgValue)(int item, int value);
  // Empties the task processor's queue.
  void (*clearTaskQueue)();
  // The module's Reset Network Settings key.
  void (*resetNetworkSettings)();
  // Queues the host name as the JBCONNECT SSID, then Access Point Mode Start.
  void (*syncHostName)();
  // Writes the module's device name and tells the Streamer's subscribers.
  void (*setDeviceName)(const std::string& name);
  // HCR Ctl: the module returns its settings to their defaults.
  void (*resetModuleSettings)();
  // CnE writes of the entries, in path order, a second each; `written`
  // follows the last one's second.
  void (*writeModuleSettings)(const std::map<std::string, std::string>& settings,
                              std::function<void()> written);
  // Starts a board script detached.
  void (*spawn)(const std::string& command);
  // From now on a task time-out ends the process with the status.
  void (*exitOnTaskTimeOut)(int status);
  // Ends the process with the status.
  void (*end)(int status);
};
// Installs the services (copied) and returns those installed before.
SetupServices SYSPROXY_InstallSetupServices(const SetupServices& services);
const SetupServices& SYSPROXY_SetupServices();

// The start-up modes that end the process by themselves once their job is
// done. The access-point steps that start a script (1 and unknown ones) keep
// the system running instead.
bool SYSPROXY_IsOneShot(const StartupConfig& config);

class CSysProxy : public StrovelSysProxy {
 public:
  // Bus event ids the machine takes itself.
  static constexpr int kAccessPointEvent = 503;
  // AccessPointStep's d1 for a wired and a wireless module.
  static constexpr int kAccessPointWired = 1;
  static constexpr int kAccessPointWireless = 3;
  // Timer counts in ticks of 10 ms: how long the access-point steps give the
  // module before the process ends, and how long a set-up state waits for
  // the tasks it queued before it gives up.
  static constexpr unsigned kAccessPointExitTicks = 200;
  static constexpr unsigned kSetupWaitTicks = 6000;

  // Ticks (10 ms) of the party states' waits.
  static constexpr unsigned kJoinDelayTicks = 100;
  static constexpr unsigned kJoinStreamTicks = 6000;
  static constexpr unsigned kLeaveDelayTicks = 200;
  static constexpr unsigned kLeaveShownTicks = 1500;

  CSysProxy(int srcNumber, int hwId, const StartupConfig& config);
  ~CSysProxy() override;

  // The join flag: the last join succeeded (or none has failed yet).
  bool isJoined() const { return joined_; }

 protected:
  const Msg* topHndlr(const Msg* msg) override;
  const Msg* startupHndlr(const Msg* msg) override;
  const Msg* runningHndlr(const Msg* msg) override;
  const Msg* factoryInitHndlr(const Msg* msg) override;

  const Msg* accessPointSetupHndlr(const Msg* msg);
  const Msg* networkModeSetupHndlr(const Msg* msg);
  const Msg* partyJoinHndlr(const Msg* msg);
  const Msg* partyLeaveHndlr(const Msg* msg);

  HSMState accessPointSetup;
  HSMState networkModeSetup;
  HSMState partyJoin;
  HSMState partyLeave;
  StateMachineTimer partyTimer;
  StateMachineTimer exitTimer;

 private:
  // ---- One-shot set-up ----
  // Queues a StreamerInitDone task behind what the state queued: its
  // StreamerReady tells the state that those tasks have run. exitTimer posts
  // onTimeOut if it does not come within kSetupWaitTicks.
  void awaitQueuedTasks(const Msg& onTimeOut);
  void accessPointStep(const Msg& msg);
  // The product's module settings, then (after their writes) the device
  // name and the wait for the queued tasks.
  void factoryDefaults();
  void awaitTasksBeforeFactoryExit();
  bool awaitingTasks_ = false;
  // Factory initialisation's last second: the wait runs on the main loop,
  // which goes on meanwhile, and the process ends when it is over.
  OwnedTimer factoryExitPause_{[] { SYSPROXY_SetupServices().end(0); }};

  // ---- running, as CSysProxy extends it (SysProxy.cpp) ----
  // Each handles its own ids and returns false for any other.
  bool runningPartyEvent(const Msg& msg);
  bool runningPushContent(const Msg& msg);
  // ATTACHED_TO_SOURCE with data 0; true when it started a party leave.
  bool detachedFromSource();
  void showAccessPointTexts();
  void wifiStatus(const Msg& msg);

  // ---- partyJoin and partyLeave (StrovelSysProxyParty.cpp) ----
  // What a party guest remembers of the host's stream while joining.
  struct PartyMetaData {
    std::string channel, artist, album, song, albumArtUrl;
  };
  void partyJoinPhase(const Msg& msg);
  void partyJoinMetaData(const Msg& msg);
  void partyJoinExit();
  void partyLeavePhase(const Msg& msg);

  bool joined_ = true;
  int savedProviderMode_ = 0;
  PartyMetaData party_;
};

// The machine main made (null before).
CSysProxy* theSysProxy();
void SYSPROXY_SetInstance(CSysProxy* proxy);

// The bus engine's address filters: the default one (frames to this source:
// zone 125 and keypad the source number), and the one for EVENT frames,
// which also takes special addresses and keypad 112.
uint8_t isAddressedToThisSource(const QuilAddress* target, uint8_t msgType);
uint8_t quilRxAddressFilter(const QuilAddress* target, uint8_t msgType);
// The engine's event hook: hands the event to the machine's intake with the
// port it came in on and its frame's context.
void quilEventCallback(QuilHandler* cursor, const QuilPathPair* pair, const QuilEvent* event,
                       const QuilFrameContext* frame);
// The text command server's injected event: from device to this program, as
// if local, with a frame context of its own.
int SYSPROXY_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2);
