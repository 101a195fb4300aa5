// The system state machine that strovel runs: the frame of StrovelSysProxy
// with the states of the one-shot set-up modes and of party mode, and the
// entry points through which bus events reach it.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilEvents.h"
#include "StrovelSysProxy.h"

class CSysProxy : public StrovelSysProxy {
 public:
  // Bus event ids the machine takes itself.
  static constexpr int kAccessPointEvent = 503;
  // AccessPointStep's d1 for a wired and a wireless module.
  static constexpr int kAccessPointWired = 1;
  static constexpr int kAccessPointWireless = 3;

  CSysProxy(int srcNumber, int hwId, const StartupConfig& config);
  ~CSysProxy() override;

 protected:
  const Msg* topHndlr(const Msg* msg) override;
  const Msg* startupHndlr(const Msg* msg) override;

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
// port it came in on.
void quilEventCallback(QuilHandler* cursor, const QuilPathPair* pair, const QuilEvent* event,
                       const QuilAddress* source);
// The text command server's injected event: from device, as if local.
int SYSPROXY_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2);
