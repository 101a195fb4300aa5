// busmerl's start-up, main loop and bridging: the serial bus is engine port 1,
// the TCP link to strovel's Quil port is engine port 0. Frames for busmerl's
// own address {controllerId, 0, 116} are answered from its object tree; every
// other frame is relayed to the other side.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

#include "QuilAddress.h"
#include "QuilPort.h"

class CSocketManager;
class CQuilIoRawSocketSerial;
class QuilIoRawSocket;

constexpr uint8_t CONTROLLER_ZONE = 0;
constexpr uint8_t CONTROLLER_KEYPAD = 116;
constexpr uint8_t CONTROLLER_PORT_LINK = 0;    // TCP to strovel
constexpr uint8_t CONTROLLER_PORT_SERIAL = 1;  // the bus

struct ControllerSettings {
  int controllerId = 0;
  std::string routerIp = "localhost";
  std::string serialDevice = "/dev/ttyS1";
};
ControllerSettings& CONTROLLER_Settings();
CSocketManager& CONTROLLER_SocketManager();

// busmerl's error hook (ERROR_InstallHooks): one line on cerror per code.
uint8_t CONTROLLER_LogError(uint8_t code);

// Registers busmerl's own debug streams.
void CONTROLLER_DefineStreams();
// Prints the banner on standard output.
void CONTROLLER_PrintBanner();
// Parses the long options debugStream, controllerId and routerIp, applying
// and echoing each; other options are ignored.
void CONTROLLER_ParseOptions(int argc, char* argv[]);

// The two ends busmerl bridges.
struct ControllerPorts {
  QuilIoRawSocket* link;           // TCP to strovel's Quil port: engine port 0
  CQuilIoRawSocketSerial* serial;  // the bus: engine port 1
  int tty;                         // the bus descriptor, for speed changes
};

void CONTROLLER_InitSystem();
void CONTROLLER_InitEngine();
// Connects to strovel's Quil port at routerIp and opens the bus device, as
// the board has them, and adds both to the socket manager.
ControllerPorts CONTROLLER_OpenPorts();
// Wires the two ends into the engine (send, poll and stream functions, the
// bus timing) and installs the packet hook. Tests and the fuzz target hand
// in ends of their own.
void CONTROLLER_InitIo(const ControllerPorts& ports);
void CONTROLLER_InitProject();

// The handler of SIGRTMIN and SIGRTMIN+1: the power signals mean nothing to
// busmerl.
void CONTROLLER_OnRtSignal(int signal);
// Blocks the two signals while a pass works; runs forever.
[[noreturn]] void CONTROLLER_MainLoop(const sigset_t& signals);

// Engine hooks.
uint8_t CONTROLLER_AcceptAddress(const QuilAddress* target, uint8_t msgType);
uint8_t CONTROLLER_AcceptEventAddress(const QuilAddress* target, uint8_t msgType);
uint8_t CONTROLLER_IsAckTarget(const QuilAddress* target, const uint8_t* data);
uint8_t CONTROLLER_PacketHook(QuilPortRx* rx);

// Sends an event record to strovel (0:0:127, paths 2.0 and 2.0, without
// acknowledgement, on the TCP link).
void CONTROLLER_SendBusEvent(uint16_t id, uint16_t data1, uint16_t data2);
