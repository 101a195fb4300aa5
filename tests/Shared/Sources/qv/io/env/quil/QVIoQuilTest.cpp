/*
 * Drives the bus I/O against the engine's test build and checks return codes, the frames sent and
 * the variables registered for notification. The BusIoTest fixture opens a transaction that keeps
 * the peer busy and feeds in the acknowledgement that ends it. QueuedBusIoTest adds a queueing
 * instance: a request to a busy device becomes a waiting record, and dispatching the state
 * machines after a release sends the next one. AnswerGetTest works in the other direction, feeding
 * GETs from the peer to the engine. Transactions, queue, variable tree and installed bus I/O are
 * process-wide, so the fixtures tidy them in TearDown, before the base class does.
 */
#include "QVIoQuil.h"

#include <gtest/gtest.h>

#include <memory>

#include "DebugStreamCapture.h"
#include "MessageTestSupport.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVTree.h"
#include "QuilMessage.h"
#include "QuilResult.h"
#include "QuilTransaction.h"
#include "QuilTxQueue.h"
#include "StateMachineMgr.h"

namespace {

// A second device beside kPeer, used to show that waiting records and refusals concern one device
// and leave others unaffected.
constexpr QuilAddress kOther = {4, 5, 6};
constexpr QuilAddress kChangeListener = {0, 0, 108};

// IQVIo takes a device address as three bytes in the order controller, zone, keypad, so the
// constants are unpacked in that order.
const unsigned char kPeerBytes[3] = {kPeer.controller, kPeer.zone, kPeer.keypad};
const unsigned char kOtherBytes[3] = {kOther.controller, kOther.zone, kOther.keypad};
// As the acknowledge argument of Set, this opens a transaction, and the device counts as busy
// until it answers.
const unsigned char kAck = 1;

// The message tree's byte (3), word (6) and 8-byte "small" object (9), each
// as both the remote and the local path.
const PATH kByte = pathOf({3});
const PATH kWord = pathOf({6});
const PATH kSmall = pathOf({9});
const QVPathPair kBytePair = {&kByte, &kByte};
const QVPathPair kSmallPair = {&kSmall, &kSmall};

// The engine's test build with the message tree; sends cost no sleep.
class BusIoTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    // No clock ticks while the engine waits: nothing is resent.
    pollScript() = nullptr;
    // An idle function that returns at once, so tests in which the engine waits take no real time.
    // TearDown takes it out again before the base class finishes.
    QUILXACT_SetIdleFn([] {});
  }
  void TearDown() override {
    QUILXACT_SetIdleFn(nullptr);
    MessageTest::TearDown();
  }

  // A SET of the byte to the peer, acknowledged: the peer is busy until it
  // answers.
  void openTransactionWithPeer(IQVIo& io) {
    // A null value with length 0 makes Set read the value at the local path. A failed ASSERT here
    // returns from this helper alone, so the calling test still runs on.
    ASSERT_EQ(io.Set(kBytePair, 0, kPeerBytes, kAck, nullptr, 0), QUIL_OK);
    ASSERT_NE(QUILXACT_Busy(&kPeer), QUIL_XACT_NONE);
  }
  // Ends the open transaction on port 0. The queued tests follow this with dispatchMachines(),
  // because the release reaches the queue as a message and the next record leaves when that
  // message is processed.
  void peerAcknowledges() { receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT)); }
  static void dispatchMachines() { theStateMachineMgr().processEvents(); }
};

// The queued bus I/O: its queue machine is registered once per process, so
// the queued tests share one, whose release hook each test installs again.
class QueuedBusIoTest : public BusIoTest {
 protected:
  void SetUp() override {
    BusIoTest::SetUp();
    static QVIoQuil* shared = nullptr;
    if (shared == nullptr) {
      shared = new QVIoQuil;
      // The first flag turns queueing on. The second, off here and on in AnswerGetTest, makes a
      // GET from the bus register the variable it asked for.
      shared->Configure(true, false);
    }
    io_ = shared;
    QUILXACT_SetEndHook(QVIoQuil::OnTransactionEnd);
  }
  void TearDown() override {
    // Whatever a test left waiting goes out here, and releases it left
    // undispatched find nothing.
    for (const QuilAddress& device : {kPeer, kOther}) {
      // A sent record may ask for an acknowledgement and make the device busy again, which would
      // hold back the next one. The transactions are therefore dropped before each SendNext, so
      // that each round can take one record off the queue.
      while (QuilTxQueue::Pending(device) > 0) {
        QUILXACT_Init();
        QuilTxQueue::SendNext(device);
      }
    }
    dispatchMachines();
    BusIoTest::TearDown();
  }
  // Points at the shared instance, which outlives the tests; a test must not delete it.
  QVIoQuil* io_ = nullptr;
};

// The peer is busy from the opening SET on, yet the GET and the event leave at once and no record
// is left waiting.
TEST_F(BusIoTest, NotQueuedEveryRequestGoesStraightOut) {
  QVIoQuil io;
  io.Configure(false, false);
  openTransactionWithPeer(io);
  EXPECT_EQ(io.Get(kBytePair, 0, kPeerBytes), QUIL_OK);
  const QuilEvent event = {7, 8, 9};
  EXPECT_EQ(io.EventFromOwnAddress(nullptr, 0, kPeerBytes, 1, event), QUIL_OK);

  const std::vector<SentFrame>& frames = sentFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, QUILMSG_SET);
  EXPECT_EQ(frames[1].type, QUILMSG_GET);
  EXPECT_EQ(frames[1].body, getBody(kByte, kByte, QUILGET_ANSWER_SET, 0xFFFF));
  EXPECT_EQ(frames[2].type, QUILMSG_EVENT);
  EXPECT_EQ(frames[2].source, kOwn);
  // An event sent without a path pair carries path 1.0 as both its paths, followed by the three
  // event values unchanged.
  EXPECT_EQ(frames[2].body, eventBody(pathOf({1, 0}), pathOf({1, 0}), 7, 8, 9, 1));
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 0u);
}

// Explicit data goes out as given: three bytes are sent although the object at the path has eight.
// The source of the event is the address passed in, not the engine's own.
TEST_F(BusIoTest, SetWithDataAndEventFromAnotherSource) {
  QVIoQuil io;
  const uint8_t value[3] = {1, 2, 3};
  EXPECT_EQ(io.Set(kSmallPair, 1, kOtherBytes, 0, value, sizeof value), QUIL_OK);
  const unsigned char source[3] = {9, 9, 9};
  // Two different paths, so that swapping them on the way into the event body would show.
  const QVPathPair eventPaths = {&kWord, &kByte};
  EXPECT_EQ(io.Event(&eventPaths, 1, kOtherBytes, source, 0, QuilEvent{1, 2, 3}), QUIL_OK);

  ASSERT_EQ(sentFrames().size(), 2u);
  const SentFrame& set = sentFrames()[0];
  EXPECT_EQ(set.port, 1);
  EXPECT_EQ(set.target, kOther);
  EXPECT_EQ(parseSetBody(set.body).data, Bytes({1, 2, 3}));
  const SentFrame& event = sentFrames()[1];
  EXPECT_EQ(event.source, (QuilAddress{9, 9, 9}));
  EXPECT_EQ(event.body, eventBody(kWord, kByte, 1, 2, 3, 0));
}

// Without a queue, WaitIdle polls the bus until the path's transaction ends and returns 1, or
// gives up and returns 0.
TEST_F(BusIoTest, WaitIdleServesTheBusUntilThePathIsFree) {
  QVIoQuil io;
  openTransactionWithPeer(io);
  pollScript() = [this](unsigned round) {
    if (round == 3) peerAcknowledges();
  };
  EXPECT_EQ(io.WaitIdle(kByte), 1);
  // The script counts rounds from 0, so an acknowledgement in round 3 means rounds 0, 1, 2 and 3
  // were polled: four in all.
  EXPECT_EQ(pollRounds(), 4u);

  openTransactionWithPeer(io);
  pollScript() = nullptr;
  EXPECT_EQ(io.WaitIdle(kByte), 0);  // nobody answers
}

TEST_F(QueuedBusIoTest, RequestsToABusyDeviceWaitAndLeaveInOrderOnePerRelease) {
  openTransactionWithPeer(*io_);
  // With queueing on, a busy device is no reason to wait, since a request can be queued. The
  // answer is 1 at once, without a single poll round.
  EXPECT_EQ(io_->WaitIdle(kByte), 1);
  EXPECT_EQ(pollRounds(), 0u);

  const uint8_t first[2] = {0xAA, 0xBB};
  EXPECT_EQ(io_->Set(kSmallPair, 0, kPeerBytes, kAck, first, sizeof first), QuilTxQueue::kQueued);
  // A queued SET without data takes its value when it is queued, not when it is sent. The byte is
  // changed on both sides of the call to tell the two apart.
  msgtree::state().byte = 5;
  EXPECT_EQ(io_->Set(kBytePair, 0, kPeerBytes, kAck, nullptr, 0), QuilTxQueue::kQueued);
  msgtree::state().byte = 9;  // the queued SET keeps 5
  EXPECT_EQ(io_->EventFromOwnAddress(nullptr, 0, kPeerBytes, 1, QuilEvent{495, 1, 2}), QuilTxQueue::kQueued);
  EXPECT_EQ(io_->Get(kBytePair, 0, kPeerBytes), QuilTxQueue::kQueued);
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 4u);
  // The one frame so far is the SET that made the peer busy; the four requests are still records.
  ASSERT_EQ(sentFrames().size(), 1u);

  // Another device is served at once.
  EXPECT_EQ(io_->Set(kBytePair, 0, kOtherBytes, kAck, nullptr, 0), QUIL_OK);
  ASSERT_EQ(sentFrames().size(), 2u);
  EXPECT_EQ(sentFrames()[1].target, kOther);
  sentFrames().clear();

  // A release of another device, or one with nothing queued, sends nothing.
  theStateMachineMgr().get(QuilTxQueue::kName)->post(Msg(QuilTxQueue::kSessionCleared, 0x0203, 0));
  // The posted message names device 0:2:3, which differs from the peer 1:2:3 in the controller
  // alone, so the peer's four records must stay where they are.
  dispatchMachines();
  EXPECT_TRUE(sentFrames().empty());

  peerAcknowledges();
  dispatchMachines();
  // One release lets out one record: this SET asks for an acknowledgement itself, so the peer is
  // busy again and three records remain.
  ASSERT_EQ(sentFrames().size(), 1u);
  EXPECT_EQ(parseSetBody(sentFrames()[0].body).data, Bytes({0xAA, 0xBB}));

  // A release that finds the device busy again keeps the record.
  theStateMachineMgr().get(QuilTxQueue::kName)->post(Msg(QuilTxQueue::kSessionCleared, 0x0203, 1));
  dispatchMachines();
  EXPECT_EQ(sentFrames().size(), 1u);
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 3u);

  peerAcknowledges();
  dispatchMachines();
  // The frames were cleared before the first release, so the indexes below count the released
  // requests in the order they were queued.
  ASSERT_EQ(sentFrames().size(), 2u);
  EXPECT_EQ(parseSetBody(sentFrames()[1].body).data, Bytes({5}));

  // The event goes without acknowledgement, so its release brings the GET
  // in the same pass.
  peerAcknowledges();
  dispatchMachines();
  ASSERT_EQ(sentFrames().size(), 4u);
  EXPECT_EQ(sentFrames()[2].type, QUILMSG_EVENT);
  EXPECT_EQ(sentFrames()[2].source, kOwn);
  EXPECT_EQ(sentFrames()[2].body, eventBody(pathOf({1, 0}), pathOf({1, 0}), 495, 1, 2, 1));
  EXPECT_EQ(sentFrames()[3].type, QUILMSG_GET);
  EXPECT_EQ(sentFrames()[3].body, getBody(kByte, kByte, QUILGET_ANSWER_SET, 0xFFFF));
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 0u);
}

// Whether a request is queued depends on the device being busy, not on records already waiting.
// The second GET therefore overtakes the first, which stays queued until TearDown sends it.
TEST_F(QueuedBusIoTest, AnIdleDeviceIsNotQueuedEvenWithOlderRecordsWaiting) {
  openTransactionWithPeer(*io_);
  EXPECT_EQ(io_->Get(kBytePair, 0, kPeerBytes), QuilTxQueue::kQueued);
  QUILXACT_Init();  // the transaction is gone, its release unreported
  EXPECT_EQ(io_->Get(kBytePair, 0, kPeerBytes), QUIL_OK);
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 1u);
  EXPECT_EQ(sentOfType(QUILMSG_GET).size(), 1u);
}

TEST_F(QueuedBusIoTest, RequestsThatCannotBeQueuedAreRefused) {
  openTransactionWithPeer(*io_);
  // One byte more than a record can hold; the array of exactly kDataSize bytes further down shows
  // that the limit itself is accepted.
  const uint8_t tooLong[QuilTxRecord::kDataSize + 1] = {};
  EXPECT_EQ(io_->Set(kSmallPair, 0, kPeerBytes, kAck, tooLong, sizeof tooLong), QuilTxQueue::kTooLong);
  const PATH big = pathOf({2});  // 600 bytes
  const PATH absent = pathOf({10});
  PATH malformed = pathOf({1});
  // One level more than a path may have, so the path must be refused for its count.
  malformed.NumLevels = PATH_MAX_LEVELS + 1;
  // Without explicit data the size comes from the object itself, so the limit applies to the value
  // read from the tree too.
  EXPECT_EQ(io_->Set(QVPathPair{&big, &big}, 0, kPeerBytes, kAck, nullptr, 0), QuilTxQueue::kTooLong);
  EXPECT_EQ(io_->Set(QVPathPair{&absent, &absent}, 0, kPeerBytes, kAck, nullptr, 0), QuilTxQueue::kNoValue);
  EXPECT_EQ(io_->Set(QVPathPair{&malformed, &malformed}, 0, kPeerBytes, kAck, nullptr, 0),
            QuilTxQueue::kBadPath);
  const uint8_t exact[QuilTxRecord::kDataSize] = {};
  EXPECT_EQ(io_->Set(kSmallPair, 0, kPeerBytes, kAck, exact, sizeof exact), QuilTxQueue::kQueued);
  // The one record is the SET of exact size; the four refused requests left nothing behind.
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 1u);
}

TEST_F(QueuedBusIoTest, ADeviceThatNeverAnswersHoldsAtMost64Records) {
  openTransactionWithPeer(*io_);
  // Fills the queue to its limit; each of these requests must still be accepted, so the refusal
  // below comes from the next one and not earlier.
  for (std::size_t i = 0; i < QuilTxQueue::kMaxPerDevice; ++i) {
    ASSERT_EQ(io_->Get(kBytePair, 0, kPeerBytes), QuilTxQueue::kQueued);
  }
  StreamCapture log(cerror);
  EXPECT_EQ(io_->Get(kBytePair, 0, kPeerBytes), QuilTxQueue::kFull);
  EXPECT_EQ(io_->Set(kBytePair, 0, kPeerBytes, kAck, nullptr, 0), QuilTxQueue::kFull);
  const std::string lines = log.finish();
  // The two reports stand in the order of the calls: type 1 is the refused GET, type 0 the refused
  // SET.
  EXPECT_NE(lines.find("QuilTxQueue::Push(): 64 requests already wait for device 1:2:3, request of type 1 refused\n"
                       "QuilTxQueue::Push(): 64 requests already wait for device 1:2:3, request of type 0 refused\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), QuilTxQueue::kMaxPerDevice);
  // Other devices are not held back.
  EXPECT_EQ(io_->Get(kBytePair, 0, kOtherBytes), QUIL_OK);
  EXPECT_EQ(sentOfType(QUILMSG_GET).size(), 1u);
}

// The library back to start-up: the bus I/O that QVIo_create made is gone
// and uninstalled, so one can be made again, and no record waits for any
// device.
TEST_F(QueuedBusIoTest, ResetEndsTheProgramsBusIoAndDropsEveryWaitingRecord) {
  openTransactionWithPeer(*io_);
  ASSERT_EQ(io_->Get(kBytePair, 0, kPeerBytes), QuilTxQueue::kQueued);
  ASSERT_EQ(QuilTxQueue::Pending(kPeer), 1u);
  // A second bus I/O beside the shared one: QVIo_create installs it as the program's, and that
  // installed one is what QVIo_get returns and QVIo_reset ends.
  IQVIo* made = QVIo_create();
  ASSERT_EQ(QVIo_get(), made);

  QVIo_reset();
  EXPECT_EQ(QuilTxQueue::Pending(kPeer), 0u);
  EXPECT_DEATH(QVIo_get(), "ValidPtr");
  // A second QVIo_create in one process dies, so a normal exit proves the place is free. It runs
  // in a child process, which keeps the new instance out of this one.
  EXPECT_EXIT(
      {
        QVIo_create();
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Variables of theQVTree at the message tree's byte (3) and word (6), and a
// directory (1) whose object the engine answers too.
class AnswerGetTest : public BusIoTest {
 protected:
  void SetUp() override {
    BusIoTest::SetUp();
    theQVTree.add(QVPath("3"), new QVInteger(5, "byte", 0, 1, 0, 200), false);
    theQVTree.add(QVPath("6"), new QVInteger(1000, "word", 0, 2, 0, 60000), false);
    theQVTree.add(QVPath("1"), new QVBranch("one", 1), false);
    io_.reset(new QVIoQuil);
    // Not queued, but with registration switched on: a GET answered on port 0 makes the bus I/O
    // watch that variable.
    io_->Configure(false, true);
  }
  void TearDown() override {
    // The bus I/O goes first, so that the variables are removed with no bus I/O of this test left
    // to be told.
    io_.reset();
    for (const char* path : {"3", "6", "1"}) theQVTree.remove(QVPath(path));
    BusIoTest::TearDown();
  }
  // The request gives path 7 as its second path, different from the one asked for, and wants the
  // answer as a SET.
  void peerAsks(uint8_t port, const PATH& path) {
    receive(port, kOwn, kPeer, QUILMSG_GET, getBody(path, pathOf({7}), QUILGET_ANSWER_SET, 0xFFFF));
  }
  std::unique_ptr<QVIoQuil> io_;
};

TEST_F(AnswerGetTest, AGetOnPort0RegistersTheVariableOnceAndItsChangesGoTo108) {
  peerAsks(0, kByte);
  ASSERT_EQ(sentFrames().size(), 1u);
  EXPECT_EQ(sentFrames()[0].target, kPeer);
  EXPECT_EQ(parseSetBody(sentFrames()[0].body).data, Bytes({msgtree::state().byte}));
  EXPECT_TRUE(io_->notificationTree().exists(QVPath("3")));
  const int nodes = io_->notificationTree().nodeCount();
  peerAsks(0, kByte);
  // A repeated GET finds the variable registered and adds no node; a second registration would
  // send each change twice.
  EXPECT_EQ(io_->notificationTree().nodeCount(), nodes);
  sentFrames().clear();
  // The answers to the two GETs may still await acknowledgement, so the count is compared with
  // this one rather than with zero.
  const int awaiting = awaitingSlots();

  ASSERT_EQ(theQVTree.set(QVPath("3"), 42, true), QV_CHANGED);
  // One unacknowledged SET of 3 to 3 on every port.
  ASSERT_EQ(sentFrames().size(), static_cast<std::size_t>(QUIL_PORT_COUNT));
  for (const SentFrame& frame : sentFrames()) {
    EXPECT_EQ(frame.type, QUILMSG_SET);
    EXPECT_EQ(frame.target, kChangeListener);
    // The expected value is the message tree's byte, not the 42 just stored in theQVTree. The two
    // are separate here, and the SET carries what the engine holds at the path.
    EXPECT_EQ(frame.body, setBody(kByte, kByte, 0, 1, {msgtree::state().byte}));
  }
  EXPECT_EQ(awaitingSlots(), awaiting);
}

// Registration needs both port 0 and a variable in theQVTree. The word is asked for on port 1, and
// path 9 has no variable, so both GETs are answered and the notification tree stays empty.
TEST_F(AnswerGetTest, OnPort1OrWithoutAVariableTheGetIsOnlyAnswered) {
  peerAsks(1, kWord);
  receive(1, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  peerAsks(0, kSmall);  // the engine has it, the tree does not
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 2u);
  EXPECT_EQ(io_->notificationTree().nodeCount(), 0);
  sentFrames().clear();
  theQVTree.set(QVPath("6"), 7, true);
  EXPECT_TRUE(sentFrames().empty());
}

// The object at path 1 is answered and registered as a directory. A change of a child below it
// must not send a SET for either of them.
TEST_F(AnswerGetTest, ADirectoryRegistersABranchThatSendsNothing) {
  peerAsks(0, pathOf({1}));
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 1u);
  EXPECT_TRUE(io_->notificationTree().isDir(QVPath("1")));
  sentFrames().clear();
  theQVTree.add(QVPath("1.5"), new QVInteger(0, "child", 0, 1, 0, 9), false);
  theQVTree.set(QVPath("1.5"), 3, true);
  EXPECT_TRUE(sentFrames().empty());
}

// The engine has no object at path 10, so the peer gets a refusal in place of a SET and nothing is
// registered.
TEST_F(AnswerGetTest, AFailedAnswerRegistersNothing) {
  peerAsks(0, pathOf({10}));
  ASSERT_EQ(sentOfType(QUILMSG_ACK).size(), 1u);
  EXPECT_EQ(sentOfType(QUILMSG_ACK)[0].body, ackBody(QUILACK_NO_OBJECT));
  EXPECT_EQ(io_->notificationTree().nodeCount(), 0);
}

// Relies on no bus I/O being installed at the start, which the reset before each test provides.
// The deaths happen in child processes, so the instance made in between stays valid here.
TEST(QVIoSingleton, MadeOnceAndRequiredBeforeUse) {
  EXPECT_DEATH(QVIo_get(), "ValidPtr");
  IQVIo* io = QVIo_create();
  EXPECT_EQ(QVIo_get(), io);
  EXPECT_DEATH(QVIo_create(), "QVIo_create\\(\\) - IQVIo must be a singleton");
}

}  // namespace
