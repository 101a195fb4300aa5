/*
 * Records what the engine does, so that a test can look at it afterwards. Each frame sent through
 * a port is decoded and appended to one list, hook calls go into one log, and every poll of port 0
 * runs a script that can move the clock, so a waiting engine gets on without real time. The
 * objects of the tree are constant but point into one mutable state that reset() refills. All of
 * this is shared at file level, so the fixture sets it up afresh before each test.
 */
#include "MessageTestSupport.h"

#include <algorithm>
#include <cstring>

#include "QuilAck.h"
#include "QuilAnswerQueue.h"
#include "QuilDisplay.h"
#include "QuilEvents.h"
#include "QuilFrame.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilSet.h"
#include "RecordingErrorLog.h"
#include "Timer.h"

namespace {

std::vector<SentFrame> frames;
uint8_t sendResults[QUIL_PORT_COUNT];
unsigned rounds;
std::function<void(unsigned)> script;
HookLog log;

SentFrame decodeWire(uint8_t port, const uint8_t* bytes, uint16_t length) {
  WireFrame wire = decodeFrame(bytes, length);
  return {port, wire.wellFormed, wire.target, wire.source, wire.type, wire.body};
}

// The frame is recorded before the result is looked up, so a send that a test makes fail through
// sendResult() still appears in sentFrames().
uint8_t captureSend(uint8_t port, const uint8_t* bytes, uint16_t length) {
  frames.push_back(decodeWire(port, bytes, length));
  return sendResults[port];
}

// The script gets the number of rounds completed before this one, so its first call after SetUp
// sees 0. With an empty script a round is only counted.
void countPoll(uint8_t) {
  if (script) script(rounds);
  ++rounds;
}

// Moves the clock alone; unlike advanceTicks it does not call TIMER_MainTimerUpdate.
void oneTick(unsigned) {
  TIMER_Tick();
}

// Done, failed and get-failed calls share lastCursorPath, so it holds the path of whichever came
// last.
void onDone(QuilHandler* cursor) {
  ++log.done;
  log.lastCursorPath = cursor->path;
}
void onSent(QuilHandler*) { ++log.sent; }
void onSegment(QuilHandler*) { ++log.segments; }
void onFailed(QuilHandler* cursor) {
  ++log.failed;
  log.lastCursorPath = cursor->path;
}
void onRejected(QuilHandler*) { ++log.rejected; }
void onEventFailed(QuilHandler*) { ++log.eventFailed; }
void onEventAcked(QuilHandler*) { ++log.eventAcked; }
void onGetFailed(QuilHandler* cursor) {
  ++log.getFailed;
  log.lastCursorPath = cursor->path;
}
void onGetRefused(QuilHandler*) { ++log.getRefused; }
void onEnd(uint32_t target, uint32_t) { log.ended.push_back(target); }
// The three lists grow together: the same index in events, requesters and eventHadObject belongs
// to one call.
void onEvent(QuilHandler* cursor, const QuilPathPair*, const QuilEvent* event,
             const QuilFrameContext* frame) {
  log.events.push_back(*event);
  log.requesters.push_back(frame->source);
  log.eventHadObject.push_back(cursor->object != nullptr);
}
void onReceived(const QuilSetBody* set, uint8_t, const QuilFrameContext*) {
  log.receivedNumbers.push_back(set->packetNumber);
}

}  // namespace

std::vector<SentFrame>& sentFrames() { return frames; }
uint8_t& sendResult(uint8_t port) { return sendResults[port]; }

// Returns copies in sending order, so a result kept by a test does not change when the engine
// sends more.
std::vector<SentFrame> sentOfType(uint8_t type) {
  std::vector<SentFrame> result;
  for (const SentFrame& frame : frames) {
    if (frame.type == type) result.push_back(frame);
  }
  return result;
}

void receive(uint8_t port, const QuilAddress& to, const QuilAddress& from, uint8_t type,
             const Bytes& body) {
  feed(port, encodeFrame(to, from, type, body));
}

// Timers are updated after each single tick, so what falls due at one tick runs before the next
// tick is counted.
void advanceTicks(unsigned ticks) {
  for (unsigned i = 0; i < ticks; ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
}

unsigned& pollRounds() { return rounds; }
std::function<void(unsigned)>& pollScript() { return script; }
HookLog& hookLog() { return log; }

namespace msgtree {
namespace {

State current;

// Counting the acknowledgements at the moment of the write shows the order of the two: 0 for the
// first write means that it ran before any acknowledgement went out. The bytes written are not
// recorded.
uint8_t recordBigWrite(QuilHandler* cursor, const uint8_t*) {
  current.bigWrites.push_back({cursor->DataOffset, cursor->segmentLength, sentOfType(QUILMSG_ACK).size()});
  return 0;
}

uint8_t refuse(QuilHandler*, const uint8_t*) { return 255; }
uint8_t refuseGet(QuilHandler*, uint8_t*) { return 255; }

uint8_t leafEvent(QuilHandler*, const QuilEvent* event) {
  current.leafEvents.push_back(event->id);
  return 0;
}

uint8_t getLead(QuilHandler*) { return static_cast<uint8_t>(current.leadOut); }
uint8_t setLead(QuilHandler*, uint8_t byte) {
  current.leadsSet.push_back(byte);
  return current.leadSetResult;
}
uint16_t hasLead(QuilHandler*, uint16_t) { return 1; }

// Code 1 has no record in the test build; here it is SetFunct with a lead byte.
constexpr uint8_t kLeadType = 1;

// Shares current.byte with kByte, so paths 1.0 and 3 show the same value, though their limits
// differ (255 and 200).
const QuilUInt8Param kLeaf = {{QUILTYPE_UInt8Param, 0x40, 1}, 255, 0, 0, &current.byte, nullptr, nullptr, leafEvent};
const QuilSetFunctVariableSize kDisplay = {{QUILTYPE_SetFunctVariableSize, 0x20, 3}, 106, QUIL_DISPLAY_BUFFER_SIZE,
                                           QUILDISPLAY_TextBuffer(), nullptr, QUILDISPLAY_TextSet, nullptr,
                                           QUILDISPLAY_TextSize};
const QuilObject* const kOneChildren[] = {&kLeaf, &kDisplay};
const QuilDirectory kOne = {{QUILTYPE_Directory, 0x41, 0}, 1, kOneChildren, 324, nullptr, nullptr, nullptr};
const QuilSetFunct kBig = {{QUILTYPE_SetFunct, 0x00, 15}, 0, kBigSize, current.big, nullptr, recordBigWrite, nullptr, nullptr};
const QuilUInt8Param kByte = {{QUILTYPE_UInt8Param, 0x40, 1}, 200, 0, 0, &current.byte, nullptr, nullptr, nullptr};
const QuilConst8 kConst = {{QUILTYPE_Const8, 0x08, 1}, 0, 42, nullptr};
const QuilSetFunct kLead = {{kLeadType, 0x00, 15}, 0, 8, current.lead, nullptr, nullptr, nullptr, nullptr};
const QuilUInt16Param kWord = {{QUILTYPE_UInt16Param, 0x40, 2}, 60000, 0, 0, &current.word, nullptr, nullptr, nullptr};
const QuilSetFunct kRefusing = {{QUILTYPE_SetFunct, 0x00, 15}, 0, 8, nullptr, nullptr, refuse, refuseGet, nullptr};
char greeting[8];
const QuilStringObj kText = {{QUILTYPE_StringObj, 0x20, 3}, 0, 0, 7, greeting, nullptr};
const QuilSetFunct kSmall = {{QUILTYPE_SetFunct, 0x00, 15}, 0, 8, current.small, nullptr, nullptr, nullptr, nullptr};
// The position in the array is the object's id, with null for an absent one. The directory gives
// the last id, not the count: 10 for these 11 entries, as kOne gives 1 for its two. A new child
// needs both changed.
const QuilObject* const kRootChildren[] = {nullptr, &kOne, &kBig, &kByte, &kConst, &kLead,
                                           &kWord, &kRefusing, &kText, &kSmall, nullptr};
const QuilDirectory kRoot = {{QUILTYPE_Directory, 0x41, 0}, 10, kRootChildren, 0, nullptr, nullptr, nullptr};

QuilObjectHandlers leadRecord;

}  // namespace

State& state() { return current; }
const QuilObject* root() { return &kRoot; }

void reset() {
  // Assigned in place, so the pointers the constant objects hold into current stay valid. Whatever
  // is not set below starts at zero or empty, leadSetResult and the recorded writes among them.
  current = State{};
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a segment copied
  // from a slightly wrong offset shows: bytes 0, 1 and 2 are 1, 8 and 15, and byte 37 wraps from
  // 260 to 4.
  for (unsigned i = 0; i < kBigSize; ++i) current.big[i] = static_cast<uint8_t>(i * 7 + 1);
  current.byte = 5;
  current.word = 1000;
  for (uint8_t i = 0; i < 8; ++i) current.lead[i] = static_cast<uint8_t>(0xA0 + i);
  current.leadOut = 0x5A;
  std::strcpy(greeting, "Hello");
  QUILDISPLAY_ResetText();
  // Starts as a copy of the SetFunct handlers, so the type differs from it only in the three
  // lead-byte functions. The copy has to come first, or it would overwrite them.
  leadRecord = QuilSetFunctHandlers;
  leadRecord.getLeadByte = getLead;
  leadRecord.setLeadByte = setLead;
  leadRecord.hasLeadByte = hasLead;
  QUILOBJ_SetTypeHandlers(kLeadType, &leadRecord);
}

}  // namespace msgtree

void MessageTest::SetUp() {
  resetEngine();
  QUILXACT_Init();
  QUILANSWER_Init();
  QUILSET_Init();
  QUILEVENT_Init();
  QUILACK_Init();
  QUILGET_Init();
  QUILEVENT_SetObjectRouting(1);
  QUILXACT_SetSegmentSize(QUIL_SEGMENT_SIZE_DEFAULT);
  QUILADDR_SetOwnAddress(&kOwn);
  QUILOBJ_SetRoot(msgtree::root());
  msgtree::reset();

  // Cleared after the initialisation above, so a test's list starts without frames from earlier
  // tests or from the set-up.
  frames.clear();
  for (uint8_t port = 0; port < QUIL_PORT_COUNT; ++port) {
    sendResults[port] = 1;
    QUILPORT_SetSendFn(port, captureSend);
  }
  rounds = 0;
  script = oneTick;
  // Only port 0 gets the counting function, so rounds counts polls of that port and not of every
  // port.
  QUILPORT_SetPollFn(0, countPoll);

  log = HookLog{};
  QUILSET_SetDoneHook(onDone);
  QUILSET_SetSentHook(onSent);
  QUILSET_SetSegmentHook(onSegment);
  QUILSET_SetFailedHook(onFailed);
  QUILSET_SetRejectedHook(onRejected);
  QUILSET_SetReceivedHook(onReceived);
  QUILEVENT_SetHook(onEvent);
  QUILEVENT_SetFailedHook(onEventFailed);
  QUILEVENT_SetAckedHook(onEventAcked);
  QUILGET_SetFailedHook(onGetFailed);
  QUILGET_SetRefusedHook(onGetRefused);
  QUILXACT_SetEndHook(onEnd);
}

void MessageTest::TearDown() {
  // Goes first, so a poll during the rest of the teardown no longer moves the clock.
  script = nullptr;
  QUILXACT_Init();
  QUILXACT_SetEndHook(nullptr);
  QUILSET_SetReceivedHook(nullptr);
  QUILSET_SetSentHook(nullptr);
  QUILSET_SetDoneHook(nullptr);
  QUILSET_SetSegmentHook(nullptr);
  QUILSET_SetFailedHook(nullptr);
  QUILSET_SetRejectedHook(nullptr);
  QUILEVENT_SetHook(nullptr);
  QUILEVENT_SetFailedHook(nullptr);
  QUILEVENT_SetAckedHook(nullptr);
  QUILGET_SetFailedHook(nullptr);
  QUILGET_SetRefusedHook(nullptr);
  resetEngine();
}

// Looks at every transaction slot, whichever port or target it serves.
int MessageTest::awaitingSlots() {
  int count = 0;
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) count += QUILXACT_Slot(i)->awaitingAck ? 1 : 0;
  return count;
}

size_t MessageTest::errorCount(uint8_t code) {
  const std::vector<uint8_t>& codes = loggedErrorCodes();
  return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
}
