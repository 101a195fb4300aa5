// Drives the engine's message layer as a peer would: every port's send
// function records the frames the engine sends (decoded back into header and
// body), frames built with the framing code go in through a port's receive
// function, and the software clock moves only when a test advances it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "EngineTestSupport.h"
#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilObject.h"
#include "QuilTransaction.h"
#include "WireTestKit.h"

// Addresses of the tests: this program and a peer that talks to it.
constexpr QuilAddress kOwn = {0, 0, 116};
constexpr QuilAddress kPeer = {1, 2, 3};

// A frame the engine handed to a port.
struct SentFrame {
  uint8_t port;
  bool wellFormed;  // start and end byte, checksum
  QuilAddress target;
  QuilAddress source;
  uint8_t type;
  Bytes body;  // unescaped
};
std::vector<SentFrame>& sentFrames();
// Result each port's send function answers (1 = sent).
uint8_t& sendResult(uint8_t port);
// The frames of one message type.
std::vector<SentFrame> sentOfType(uint8_t type);

// A frame from `from` to `to` into port.
void receive(uint8_t port, const QuilAddress& to, const QuilAddress& from, uint8_t type,
             const Bytes& body);

// Moves the software clock by ticks of 10 ms, running the due timers after
// each one.
void advanceTicks(unsigned ticks);

// What the engine does while it waits: port 0's poll function counts the
// rounds and runs the script (by default one clock tick per round).
unsigned& pollRounds();
std::function<void(unsigned round)>& pollScript();

// Calls of the engine hooks the tests install.
struct HookLog {
  int done = 0;
  int sent = 0;
  int segments = 0;
  int failed = 0;
  int rejected = 0;
  int eventFailed = 0;
  int eventAcked = 0;
  int getFailed = 0;
  int getRefused = 0;
  std::vector<uint32_t> ended;        // targets of released slots
  std::vector<QuilEvent> events;      // the event hook
  std::vector<QuilAddress> requesters;
  std::vector<bool> eventHadObject;
  std::vector<uint16_t> receivedNumbers;  // the SET received hook
  PATH lastCursorPath{};
};
HookLog& hookLog();

// The object tree of the message tests.
//   1     Directory (ids 0..1)
//   1.0   UInt8Param whose event function records and consumes events
//   1.1   display text (the engine's display-text buffer), flag 0x20
//   2     SetFunct of 600 bytes ("big"), recording every write
//   3     UInt8Param 0..200
//   4     Const8, read-only
//   5     SetFunct of 8 bytes with a lead byte (a type record of its own)
//   6     UInt16Param 0..60000
//   7     SetFunct of 8 bytes whose set and get refuse
//   8     StringObj, flag 0x20, "Hello"
//   9     SetFunct of 8 bytes ("small")
//   0, 10 absent
namespace msgtree {
constexpr uint16_t kBigSize = 600;
struct Write {
  uint16_t offset;
  uint16_t length;
  size_t acksSentBefore;  // acknowledgements already sent when the write ran
};
struct State {
  uint8_t big[kBigSize];
  std::vector<Write> bigWrites;
  uint8_t byte;
  uint16_t word;
  uint8_t lead[8];
  int leadOut;  // lead byte the object sends; 255 = unavailable
  std::vector<uint8_t> leadsSet;
  uint8_t leadSetResult;
  uint8_t small[8];
  std::vector<uint16_t> leafEvents;
};
State& state();
const QuilObject* root();
void reset();
}  // namespace msgtree

// The engine as the programs set it up, with own address kOwn, the message
// tree, the test hooks and every port sending into sentFrames().
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Slots awaiting an acknowledgement.
  static int awaitingSlots();
  static size_t errorCount(uint8_t code);
};
