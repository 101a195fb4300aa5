// CONTROLLER_InitIo with ends the caller made (as the fuzz target makes
// them): the link handed in is the one that sends, and a sender waiting for
// a slot reads it through the engine's nested poll.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Controller.h"
#include "LoopbackListener.h"
#include "QuilIoRawSocket.h"
#include "QuilIoRawSocketSerial.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "Timer.h"
#include "WireTestKit.h"

namespace {

const Bytes kOwn = {0, 0, 116};
const QuilAddress kKeypad = {0, 0, 5};
constexpr uint8_t ACK = 2;
constexpr uint8_t kAckDone = 5;  // ends the transaction

int gIdleRounds = 0;
void countRound() { ++gIdleRounds; }

class HandedInPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = new QuilIoRawSocket("127.0.0.1", listener_.port(), "handed in");
    peer_ = listener_.accept();
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    bus_ = pair[0];
    tty_ = pair[1];
    serial_ = new CQuilIoRawSocketSerial(CONTROLLER_PORT_SERIAL, tty_, nullptr, 1);
    TIMER_Init();
    CONTROLLER_Settings().controllerId = 0;
    CONTROLLER_InitEngine();
    CONTROLLER_InitIo(ControllerPorts{link_, serial_, tty_});
    gIdleRounds = 0;
    QUILXACT_SetIdleFn(countRound);
  }
  void TearDown() override {
    QUILXACT_SetIdleFn(nullptr);
    QUILXACT_Init();
    QUILPORT_Init();
    CQuilIoRawSocketSerial::clearStreams();
    delete serial_;
    delete link_;
    close(peer_);
    close(bus_);
    TIMER_Init();
  }

  // Bytes the peer of the link has received within a moment.
  size_t bytesAtPeer() {
    pollfd entry = {peer_, POLLIN, 0};
    if (poll(&entry, 1, 2000) <= 0) return 0;
    uint8_t buffer[512];
    ssize_t n = read(peer_, buffer, sizeof buffer);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  LoopbackListener listener_;
  QuilIoRawSocket* link_ = nullptr;
  CQuilIoRawSocketSerial* serial_ = nullptr;
  int peer_ = -1, bus_ = -1, tty_ = -1;
};

TEST_F(HandedInPorts, TheLinkHandedInSends) {
  EXPECT_EQ(link_, QuilIoRawSocket_Get());
  CONTROLLER_SendBusEvent(1, 2, 3);
  EXPECT_GT(bytesAtPeer(), 0u);
}

TEST_F(HandedInPorts, AWaitingSenderReadsTheLinkThroughTheNestedPoll) {
  // A transaction awaits the keypad's answer; the answer already waits on
  // the link. A second sender to the keypad waits for the slot: its first
  // poll of the ports reads the answer, which frees the slot. (busmerl's own
  // senders never wait; the engine's default sender does.)
  QUILXACT_SetSlotWait(QUILXACT_WAIT_IN_PLACE);
  QuilTransaction* awaiting = QUILXACT_TryAcquire(&kKeypad, 1);
  ASSERT_NE(nullptr, awaiting);
  const Bytes answer =
      quilFrame(kOwn, {kKeypad.controller, kKeypad.zone, kKeypad.keypad}, ACK, ackBody(kAckDone));
  ASSERT_EQ(static_cast<ssize_t>(answer.size()), write(peer_, answer.data(), answer.size()));
  pollfd entry = {link_->GetSocketFD(), POLLIN, 0};
  ASSERT_EQ(1, poll(&entry, 1, 2000)) << "the answer did not come in";

  QuilTransaction* next = QUILXACT_Acquire(&kKeypad, 1);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(1, gIdleRounds) << "the slot came free on the first poll, not by the forced release";
  QUILXACT_Release(next);
}

}  // namespace
