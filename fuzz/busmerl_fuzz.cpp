// Arbitrary bytes into busmerl as its peers send them: the engine of its own
// build with its object tree, hooks, packet hook and address filters, both
// sides fed byte by byte. Port 1 is the serial bus (its sends go through the
// real serial adapter, writing to /dev/null), port 0 the TCP link to strovel
// (its sends are counted).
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
// address-assignment driver are fakes. The engine waits for a free
// transaction slot while polling its ports; the link's poll function moves
// the clock on, so such a wait ends after a few rounds instead of a second.
#include <fcntl.h>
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
#include "QuilDisplay.h"
#include "QuilFrame.h"
#include "QuilHooks.h"
#include "QuilIoRawSocketSerial.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "RunMode.h"
#include "Timer.h"
#include "dbstrm.h"

uint8_t ERROR_LogError(uint8_t) { return 0; }

namespace {

constexpr uint8_t kBoardLines[] = {32, 33, 34, 35, 36, 37, 38, 39, 81,
                                   82, 84, 92, 97, 99, 104, 108};
// Enough ticks for every acknowledgement time-out with its retries.
constexpr int kDrainTicks = 1000;
// Ticks per poll round of a waiting sender: a one-second wait ends in about
// two rounds.
constexpr int kTicksPerPoll = 50;

bool gLinkFails = false;

uint8_t sendOnLink(uint8_t, const uint8_t*, uint16_t) { return gLinkFails ? 0 : 1; }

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

void advanceClock(uint8_t) {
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

// Process-wide stand-ins, made once: the device tree and the bus adapter.
struct Fixture {
  DeviceRoot root;
  std::unique_ptr<CQuilIoRawSocketSerial> bus;

  Fixture() {
    for (uint8_t line : kBoardLines) root.addGpio(line, line == 104 || line == 81 ? "1" : "0");
    // The debug lines are formatted but kept in memory.
    CONTROLLER_DefineStreams();
    RegisterDebugStream("fuzzsink", &debugSink());
    RedirectAllDebugStreams("Sfuzzsink");
    BOARD_InitGpio();
    AUDIOHW_SetAmpLineFn(ampLine);
    ADDRESSASSIGN_SetDevice(&kFakeAddrel);
    int sink = open("/dev/null", O_WRONLY);
    bus.reset(new CQuilIoRawSocketSerial(CONTROLLER_PORT_SERIAL, sink, nullptr, 1));
  }
  ~Fixture() {
    CQuilIoRawSocketSerial::clearStreams();
    BOARDGPIO_CloseAll();
    UnregisterDebugStream("fuzzsink");
  }
};

// busmerl as its start-up leaves it, afresh for every input.
void startBusmerl(Fixture& fixture) {
  TIMER_Init();
  CONTROLLER_Settings().controllerId = 0;
  CONTROLLER_InitEngine();
  QUILPORT_SetSendFn(CONTROLLER_PORT_LINK, sendOnLink);
  QUILPORT_SetPollFn(CONTROLLER_PORT_LINK, advanceClock);
  CQuilIoRawSocketSerial::registerStream(CONTROLLER_PORT_SERIAL, fixture.bus.get());
  QUILPORT_SetPacketHook(CONTROLLER_PacketHook);
  QUILHW_Init(&kAudioHwOps, reinterpret_cast<QuilHwHostFn>(selectNothing),
              reinterpret_cast<QuilHwHostFn>(writeRegister));
  CONTROLLER_SetControllerId(0);
  CONTROLLER_SetEventSender(CONTROLLER_SendBusEvent);
  CONTROLLER_InstallControllerHooks();
  CONTROLLER_InstallSystemHooks();
  INPUT_InstallHooks();
  INPUTSENSE_Init();
  CONTROLLER_FactoryButtonInit();
  QUILDISPLAY_ResetText();
  gLinkFails = false;
  debugSink().str("");
}

void feedRaw(uint8_t port, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) QUILPORT_RxByte(port, bytes[i]);
}

void feedFrame(uint8_t port, const uint8_t* bytes, size_t count) {
  if (count < 7) return;
  QuilTxFrame frame;
  QUILFRAME_Clear(&frame);
  QUILFRAME_PutByte(&frame, QUIL_FRAME_START);
  for (size_t i = 0; i < 7; ++i) QUILFRAME_PutByte(&frame, bytes[i]);
  if (QUILFRAME_PutEscaped(&frame, bytes + 7, static_cast<uint16_t>(count - 7)) != 0) return;
  if (QUILFRAME_Finish(&frame) != 0) return;
  feedRaw(port, frame.bytes, frame.length);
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
    const uint8_t port = control & 1 ? CONTROLLER_PORT_SERIAL : CONTROLLER_PORT_LINK;
    gLinkFails = (control & 4) != 0;
    if (control & 2)
      feedFrame(port, data, length);
    else
      feedRaw(port, data, length);
    gLinkFails = false;
    if (control & 8) drainClock();
    data += length, size -= length;
  }
  drainClock();
  QUILXACT_Init();
  return 0;
}
