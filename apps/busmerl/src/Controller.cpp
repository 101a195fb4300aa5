#include "Controller.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "AddressAssign.h"
#include "AudioHw.h"
#include "BoardGpio.h"
#include "ControllerEvent.h"
#include "ControllerHooks.h"
#include "ControllerStreams.h"
#include "DevicePath.h"
#include "FactoryButton.h"
#include "I2c.h"
#include "InputSense.h"
#include "ObjectTree.h"
#include "PortTable.h"
#include "PowerSignals.h"
#include "QuilAck.h"
#include "QuilEngine.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilIoRawSocket.h"
#include "QuilIoRawSocketSerial.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilRelay.h"
#include "QuilResult.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "SocketManager.h"
#include "Timer.h"
#include "TimerPipe.h"
#include "cpu.h"
#include "dbstrm.h"
#include "ttySerial.h"

namespace {
QuilAddress gOwnAddress = {0, CONTROLLER_ZONE, CONTROLLER_KEYPAD};

constexpr unsigned kLoopWaitMs = 100;
constexpr uint16_t kAmplifierPulseMs = 250;
constexpr uint8_t kRetries = 3;

// Everything not addressed to busmerl itself goes across, between the link
// and the bus.
const QuilRelay kBridge = {{CONTROLLER_PORT_LINK, CONTROLLER_PORT_SERIAL},
                           QUILRELAY_KEEPS_OWN_ADDRESS};

// Keypad bytes of the devices whose SETs busmerl acknowledges.
bool isAcknowledgedKeypad(uint8_t keypad) {
  return (keypad >= 81 && keypad <= 107) || (keypad >= 129 && keypad <= 137);
}

// Re-frames a frame from the bus for the TCP link: the decoded bytes are
// escaped again and get a new checksum, so strovel sees the same content.
void relayToLink(const QuilPortRx* rx) {
  QuilTxFrame frame;
  if (QUILPORT_Reframe(&frame, rx->bytes, rx->length) != QUIL_OK) {
    cerror << "CONTROLLER_PacketHook: frame of " << rx->length
           << " bytes from the bus does not fit the transmit buffer, dropped" << std::endl;
    return;
  }
  QUILPORT_SendFrame(&frame, CONTROLLER_PORT_LINK);
}
}  // namespace

// Sockets registered here live for the process; the manager is never
// destroyed, so nothing is torn down under the timer thread at exit.
CSocketManager& CONTROLLER_SocketManager() {
  static CSocketManager* manager = new CSocketManager;
  return *manager;
}

void CONTROLLER_InitSystem() {
  BOARD_InitGpio();
  TIMER_CreateThread();
  CONTROLLER_SocketManager().AddConnection(new TimerPipe);
  BOARDGPIO_Write(GPIO_AMPLIFIER_ENABLE, 0);
  BOARDGPIO_Write(GPIO_AMPLIFIER_ENABLE, 1);
  CPU_DelayMs(kAmplifierPulseMs);
  BOARDGPIO_Write(GPIO_AMPLIFIER_ENABLE, 0);
  I2C_Init(0);
  QUILHW_Init(&kAudioHwOps, AUDIOHW_SelectChip, AUDIOHW_I2cWrite);
  QUILHW_Call12(0, 1);  // line-level mode on chip 0
  QUILHW_Call11(1, 0);  // chip 1 follows chip 0
}

void CONTROLLER_InitEngine() {
  QUILADDR_SetFilterHook(CONTROLLER_AcceptAddress);
  QUILADDR_SetEventFilterHook(CONTROLLER_AcceptEventAddress);
  QUILENGINE_Init(nullptr);  // replies go out on the port of the request
  // Every device on the bus shares this loop: no sender waits in it for a
  // slot.
  QUILXACT_SetSlotWait(QUILXACT_NEVER_WAIT);
  QUILEVENT_SetObjectRouting(1);
  QUILXACT_SetRetries(kRetries);
  QUILADDR_Reset();
  QUILADDR_SetOwnController(static_cast<uint8_t>(CONTROLLER_Settings().controllerId));
  QUILADDR_SetOwnZone(CONTROLLER_ZONE);
  QUILADDR_SetOwnKeypad(CONTROLLER_KEYPAD);
  QUILADDR_GetOwnAddress(&gOwnAddress);
  QUILADDR_SetAckHook(CONTROLLER_IsAckTarget);
  CONTROLLER_InstallObjectTree();
}

ControllerPorts CONTROLLER_OpenPorts() {
  ControllerSettings& settings = CONTROLLER_Settings();
  CSocketManager& manager = CONTROLLER_SocketManager();
  ControllerPorts ports;
  ports.link = QuilIoRawSocket_Create(settings.routerIp.c_str());
  manager.AddConnection(ports.link);
  TTYSERIAL_SetQuilMode(1);
  ports.tty = ttySerialInit(devicePath(settings.serialDevice).c_str(), B19200, 0);
  ports.serial = new CQuilIoRawSocketSerial(CONTROLLER_PORT_SERIAL, ports.tty, &manager, 1);
  manager.AddConnection(ports.serial);
  return ports;
}

void CONTROLLER_InitIo(const ControllerPorts& ports) {
  QuilAddress own;
  QUILADDR_GetOwnAddress(&own);

  QuilIoRawSocket_Bind(ports.link, CONTROLLER_PORT_LINK);

  const uint8_t address[3] = {own.controller, own.zone, own.keypad};
  ports.serial->SetTiming(2, address);
  CQuilIoRawSocketSerial::registerStream(CONTROLLER_PORT_SERIAL, ports.serial);
  // A sender waiting for a slot keeps the bus moving too.
  QUILPORT_SetPollFn(CONTROLLER_PORT_SERIAL, QUILIORAWSOCKETSERIAL_Poll);
  PORT_SetBusTty(ports.tty);

  QUILPORT_SetPacketHook(CONTROLLER_PacketHook);
}

void CONTROLLER_InitProject() {
  CONTROLLER_SetControllerId(static_cast<uint8_t>(CONTROLLER_Settings().controllerId));
  CONTROLLER_SetEventSender(CONTROLLER_SendBusEvent);
  CONTROLLER_InstallControllerHooks();
  CONTROLLER_InstallSystemHooks();
  INPUT_InstallHooks();
  INPUTSENSE_Init();
  CONTROLLER_FactoryButtonInit();
}

void CONTROLLER_OnRtSignal(int) {}

void CONTROLLER_MainLoop(const sigset_t& signals) {
  CSocketManager& manager = CONTROLLER_SocketManager();
  // The signals stay blocked while a pass works and come in only while it
  // waits: the wait itself lets them through.
  sigset_t waitMask;
  blockSignalsOutsideWaits(signals, &waitMask);
  manager.SetWaitSignalMask(&waitMask);
  for (;;) {
    manager.Wait(kLoopWaitMs);
    manager.Dispatch();
    TIMER_MainTimerUpdate();
    // Frames held back while a timer's or a handler's send waited.
    QUILPORT_DispatchHeld();
  }
}

uint8_t CONTROLLER_AcceptAddress(const QuilAddress* target, uint8_t) {
  return *target == gOwnAddress ? 1 : 0;
}

uint8_t CONTROLLER_AcceptEventAddress(const QuilAddress* target, uint8_t msgType) {
  if (QUILADDR_IsSpecialFrame()) return 1;
  return CONTROLLER_AcceptAddress(target, msgType);
}

uint8_t CONTROLLER_IsAckTarget(const QuilAddress* target, const uint8_t*) {
  if (*target == gOwnAddress) return 1;
  return isAcknowledgedKeypad(target->keypad) ? 1 : 0;
}

uint8_t CONTROLLER_PacketHook(QuilPortRx* rx) {
  const uint8_t to = QUILRELAY_Destination(kBridge, rx->port, rx->bytes);
  if (to == QUILRELAY_NONE) return QUILPORT_FRAME_PASSED;
  // The relay is built in a record of its own, as an acknowledgement is:
  // with the ten slots held by transactions of other devices it would
  // otherwise wait, and then be dropped.
  QuilTransaction relay{};
  relay.target = QUILMSG_FrameTarget(rx);
  relay.source = QUILMSG_FrameSource(rx);
  if (to == CONTROLLER_PORT_LINK)
    relayToLink(rx);
  else
    QUILPORT_Forward(to, rx, &relay);
  QUILXACT_Release(&relay);
  // Dispatched as well: the address filters decide whether busmerl takes it.
  return QUILPORT_FRAME_PASSED;
}

void CONTROLLER_SendBusEvent(uint16_t id, uint16_t data1, uint16_t data2) {
  static const PATH kRunModePath = {2, {2, 0}};
  static const QuilAddress kStrovel = {0, 0, 127};
  QuilHandler cursor{};
  QUILOBJ_ParsePath(&cursor, &kRunModePath);
  int resolved = QUILOBJ_Resolve(&cursor);
  if (resolved != QUILOBJ_FOUND) {
    cerror << "CONTROLLER_SendEvent: source object 2.0 does not resolve (" << resolved
           << "), event " << id << " not sent" << std::endl;
    return;
  }
  const QuilEvent event = {id, data1, data2};
  const QuilPathPair pair = {&kRunModePath, &kRunModePath};
  QUILEVENT_SendTo(&pair, &event, 1, CONTROLLER_PORT_LINK, &kStrovel);
}
