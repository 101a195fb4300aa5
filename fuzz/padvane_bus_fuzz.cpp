// Arbitrary bytes from the bus into padvane: its own engine build, object
// tree and handlers, with the update job in the state the input names and a
// product 55 image selected. Frames padvane sends are dropped; a sender that
// waits for an answer moves the software clock on instead of sleeping.
//
// Input: {state, substate, events, bytes...}: the job's state and substate
// (taken modulo their counts), the number of job events to dispatch after
// the bytes (modulo 4), then the bytes as port 0 receives them.
#include <cstdint>
#include <vector>

#include "ErrorLog.h"
#include "PadvaneBus.h"
#include "PadvaneJob.h"
#include "PadvaneProgram.h"
#include "QffHeaderKit.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "Timer.h"
#include "UpdateStatus.h"

namespace {

constexpr int kStates = 7, kSubstates = 18, kMaxEvents = 4;
constexpr int kTicksPerIdle = 50;
const QuilAddress kKeypad = {0, 4, 1};

uint8_t dropFrame(uint8_t, const uint8_t*, uint16_t) { return 1; }
void tick() {
  for (int i = 0; i < kTicksPerIdle; ++i) TIMER_Tick();
}

std::vector<uint8_t>& image() {
  static std::vector<uint8_t> bytes(0x200, 0xA5);
  return bytes;
}

void setUp() {
  ERROR_InstallHooks({PADVANE_LogError});
  TIMER_Init();
  STATUS_Init(false, kKeypad.controller, kKeypad.zone, kKeypad.keypad, 55, kPadvaneErrorTexts);
  PADVANE_Init();
  QUILPORT_SetSendFn(PADVANE_PORT, dropFrame);
  QUILXACT_SetIdleFn(tick);
  PADVANE_SelectProduct(kKeypad, qff::twoSectionHeader(55, 0x100, 0x100), image().data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  if (size < 3) return 0;
  PADVANE_ResetJob();
  PADVANE_FlushEvents();
  PadvaneJob& job = PADVANE_Job();
  job.state = static_cast<PadvaneState>(data[0] % kStates);
  job.substate = static_cast<PadvaneSubstate>(data[1] % kSubstates);
  job.bootAnswerSlot = PADVANE_NO_SLOT;
  const int events = data[2] % kMaxEvents;
  for (size_t i = 3; i < size; ++i) QUILPORT_RxByte(PADVANE_PORT, data[i]);
  QUILPORT_DispatchHeld();
  for (int i = 0; i < events; ++i) PADVANE_Dispatch();
  // Whatever was sent ends before the next input.
  for (int i = 0; i < QUIL_HOLD_TICKS_MAX + 200; ++i) TIMER_Tick();
  TIMER_MainTimerUpdate();
  return 0;
}
