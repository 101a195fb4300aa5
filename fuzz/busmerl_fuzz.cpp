// Arbitrary bytes into busmerl as its peers send them: busmerl's own start-up
// of its engine, object tree and hooks, with a TCP link to an in-process
// peer as engine port 0 and the serial adapter on one end of a socket pair
// as engine port 1. Each chunk of input is written by the peer and read by
// the adapters as the select loop would have them do; a sender that waits
// for a slot polls both adapters for real.
//
// The input is a row of chunks {control, length, bytes...}:
//   bit 0 of control: 1 = the bus, 0 = the link;
//   bit 1: the bytes are {target[3], source[3], type, body...} and become one
//          well-formed frame (escapes and checksum), else they go in raw;
//   bit 2: sends on the link fail while this chunk is handled;
//   bit 3: afterwards the clock runs until no transaction awaits an answer.
//
// The hardware stays out of reach: DEVICE_ROOT is a temporary tree with the
// board's GPIO files, the audio chip's register writes and the
// address-assignment driver are fakes. A waiting sender moves the software
// clock on instead of sleeping, so such a wait ends after a few rounds
// instead of a second.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "AddressAssign.h"
#include "AudioHw.h"
#include "BoardGpio.h"
#include "Controller.h"
#include "ControllerEvent.h"
#include "ControllerHooks.h"
#include "DeviceRoot.h"
#include "FactoryButton.h"
#include "InputSense.h"
#include "LoopbackListener.h"
#include "QuilDisplay.h"
#include "QuilFrame.h"
#include "QuilHooks.h"
#include "QuilIoRawSocket.h"
#include "QuilIoRawSocketSerial.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "RunMode.h"
#include "SocketManager.h"
#include "Timer.h"
#include "WireTestKit.h"
#include "dbstrm.h"

namespace {

constexpr uint8_t kBoardLines[] = {32, 33, 34, 35, 36, 37, 38, 39, 81,
                                   82, 84, 92, 97, 99, 104, 108};
// Enough ticks for every acknowledgement time-out with its retries, and for
// the longest hold a peer may ask for.
constexpr int kDrainTicks = QUIL_HOLD_TICKS_MAX + 200;
// Ticks per poll round of a waiting sender: a one-second wait ends in about
// two rounds.
constexpr int kTicksPerPoll = 50;

uint8_t failOnLink(uint8_t, const uint8_t*, uint16_t) { return 0; }

// The audio chip and its select line.
void selectNothing(uint8_t) {}
uint8_t writeRegister(uint8_t, uint8_t) { return 0; }
void ampLine(int) {}

// The address-assignment driver: every telegram completes at once.
int addrelOpen(const char*) { return 1000; }
long addrelWrite(int, const void*, unsigned long length) { return static_cast<long>(length); }
int addrelPoll(int, int) { return 1; }
long addrelRead(int, void* buffer, unsigned long length) {
  const uint8_t status[2] = {0, 6};
  std::memcpy(buffer, status, length < 2 ? length : 2);
  return 2;
}
void addrelClose(int) {}
const AddressAssignDevice kFakeAddrel = {addrelOpen, addrelWrite, addrelPoll, addrelRead,
                                         addrelClose};

void tick() {
  TIMER_Tick();
  TIMER_MainTimerUpdate();
}

// A waiting sender's idle step: a one-second wait ends in about two rounds.
void advanceClock() {
  for (int i = 0; i < kTicksPerPoll; ++i) TIMER_Tick();
}

bool anyAwaiting() {
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i)
    if (QUILXACT_Slot(i)->awaitingAck) return true;
  return false;
}

void drainClock() {
  for (int i = 0; i < kDrainTicks && anyAwaiting(); ++i) tick();
}

std::ostringstream& debugSink() {
  static std::ostringstream sink;
  return sink;
}

// Process-wide stand-ins, made once: the device tree, strovel's end of the
// link and the far end of the bus.
struct Fixture {
  DeviceRoot root;
  ControllerPorts ports{};
  int strovel = -1;  // the peer's end of the link
  int bus = -1;      // the far end of the bus
  CSocketManager manager;

  Fixture() {
    for (uint8_t line : kBoardLines) root.addGpio(line, line == 104 || line == 81 ? "1" : "0");
    // The debug lines are formatted but kept in memory.
    CONTROLLER_DefineStreams();
    RegisterDebugStream("fuzzsink", &debugSink());
    RedirectAllDebugStreams("Sfuzzsink");
    BOARD_InitGpio();
    AUDIOHW_SetAmpLineFn(ampLine);
    ADDRESSASSIGN_SetDevice(&kFakeAddrel);
    LoopbackListener listener;  // strovel's Quil port
    ports.link = new QuilIoRawSocket("127.0.0.1", listener.port(), "fuzz link");
    strovel = listener.accept();
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    bus = pair[0];
    ports.tty = pair[1];
    ports.serial = new CQuilIoRawSocketSerial(CONTROLLER_PORT_SERIAL, ports.tty, &manager, 1);
    fcntl(strovel, F_SETFL, O_NONBLOCK);
    fcntl(bus, F_SETFL, O_NONBLOCK);
  }
  ~Fixture() {
    CQuilIoRawSocketSerial::clearStreams();
    BOARDGPIO_CloseAll();
    UnregisterDebugStream("fuzzsink");
  }

  // What busmerl sent to either side is read and dropped.
  void discardSent() {
    uint8_t buffer[4096];
    while (read(strovel, buffer, sizeof buffer) > 0) {
    }
    while (read(bus, buffer, sizeof buffer) > 0) {
    }
  }

  // The peer writes the bytes; the adapter reads them as the select loop
  // would make it, until none are left.
  void deliver(bool onTheBus, const uint8_t* bytes, size_t count) {
    if (write(onTheBus ? bus : strovel, bytes, count) != static_cast<ssize_t>(count)) return;
    CSocket* side = onTheBus ? static_cast<CSocket*>(ports.serial) : ports.link;
    while (side->BytesAvailable() > 0) {
      side->HandleInput(manager);
      discardSent();
    }
    QUILPORT_DispatchHeld();
    discardSent();
  }
};

// busmerl as its start-up leaves it, afresh for every input.
void startBusmerl(Fixture& fixture) {
  TIMER_Init();
  CONTROLLER_Settings().controllerId = 0;
  QUILHW_Init(&kAudioHwOps, selectNothing, writeRegister);
  CONTROLLER_InitEngine();
  CONTROLLER_InitIo(fixture.ports);
  QUILXACT_SetIdleFn(advanceClock);
  CONTROLLER_InitProject();
  QUILDISPLAY_ResetText();
  debugSink().str("");
}

void feedFrame(Fixture& fixture, bool onTheBus, const uint8_t* bytes, size_t count) {
  if (count < 7) return;
  const Bytes frame = quilFrame(Bytes(bytes, bytes + 3), Bytes(bytes + 3, bytes + 6), bytes[6],
                                Bytes(bytes + 7, bytes + count));
  fixture.deliver(onTheBus, frame.data(), frame.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  startBusmerl(fixture);
  while (size >= 2) {
    const uint8_t control = data[0];
    size_t length = data[1];
    data += 2, size -= 2;
    if (length > size) length = size;
    const bool onTheBus = (control & 1) != 0;
    if (control & 4) QUILPORT_SetSendFn(CONTROLLER_PORT_LINK, failOnLink);
    if (control & 2)
      feedFrame(fixture, onTheBus, data, length);
    else
      fixture.deliver(onTheBus, data, length);
    QUILPORT_SetSendFn(CONTROLLER_PORT_LINK, QUILIORAWSOCKET_0_SendData);
    if (control & 8) drainClock();
    fixture.discardSent();
    data += length, size -= length;
  }
  drainClock();
  fixture.discardSent();
  QUILXACT_Init();
  return 0;
}
