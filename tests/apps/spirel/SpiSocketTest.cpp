// A module's pass through its SpiSocket: the messages the module has ready
// reach the client in one pass while its request line stays asserted, and
// no more than the per-pass bound.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "FakeSpiDevice.h"
#include "RouterPort.h"
#include "SocketManager.h"
#include "SpiSocket.h"
#include "SpirelPort.h"

namespace {

const Bytes kRequestWord(spirelRequestWord, spirelRequestWord + 4);

// The client end: every message it is sent, in order.
class RecordingPeer : public CRouterPort {
 public:
  int send(const char* data, int n) override {
    received.emplace_back(data, data + n);
    return 0;
  }
  std::vector<Bytes> received;
};

// A module with messages queued: each request word is answered with the
// next one. Its request line is asserted while messages are left and fewer
// than lineHeldFor have been sent; a module stops asserting it mid-way when
// it has nothing more to say for now.
struct QueuedModule {
  std::deque<Bytes> messages;
  int lineHeldFor = 0;
  int sent = 0;

  void updateLine(FakeSpiDevice& device) const {
    device.requestLevel = !messages.empty() && sent < lineHeldFor ? 1 : 0;
  }
  void attach(FakeSpiDevice& device) {
    updateLine(device);
    device.onWrite = [this](FakeSpiDevice& d) {
      if (d.writes.back() != kRequestWord || messages.empty()) return;
      d.queue(messages.front());
      messages.pop_front();
      ++sent;
      updateLine(d);
    };
  }
};

Bytes message(int number) { return {0x00, 0x11, static_cast<uint8_t>(number), 0x00, 0xFF}; }

std::vector<Bytes> messages(int first, int count) {
  std::vector<Bytes> all;
  for (int number = first; number < first + count; ++number) all.push_back(message(number));
  return all;
}

class SpiSocketPass : public ::testing::Test {
 protected:
  void SetUp() override {
    port_.attach(42, 0);  // the fake device ignores the descriptor
    ASSERT_EQ(1, port_.initializeBridgeCo());
    module_.clientSent(&peer_);
  }
  void queue(int count, int lineHeldFor) {
    for (const Bytes& each : messages(0, count)) scripted_.messages.push_back(each);
    scripted_.lineHeldFor = lineHeldFor;
    scripted_.attach(device_);
  }

  FakeSpiDevice device_;
  SpirelPort port_;
  // The socket closes its descriptor; the fake device ignores it.
  SpiSocket module_{0, open("/dev/null", O_RDWR), &port_};
  RecordingPeer peer_;
  QueuedModule scripted_;
  CSocketManager manager_;
};

TEST_F(SpiSocketPass, ForwardsTheReadyMessagesWhileTheRequestLineStaysAsserted) {
  constexpr int kBound = SpiSocket::kMessagesPerPass;
  const struct {
    const char* what;
    int queued;
    int lineHeldFor;
    int forwarded;  // in the first pass
  } cases[] = {
      {"a page of views", 12, 12, 12},
      {"the line drops after the second", 3, 2, 2},
      {"one message", 1, 1, 1},
      {"a module that keeps streaming", kBound + 5, kBound + 5, kBound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device_.writes.clear();
    peer_.received.clear();
    scripted_ = QueuedModule();
    queue(c.queued, c.lineHeldFor);
    EXPECT_EQ(0, module_.HandleInput(manager_));
    EXPECT_EQ(messages(0, c.forwarded), peer_.received);
    EXPECT_EQ(c.forwarded, device_.requestWords()) << "no request beyond the line or the bound";
    EXPECT_EQ(static_cast<size_t>(c.queued - c.forwarded), scripted_.messages.size());
    EXPECT_TRUE(device_.moduleBytes.empty()) << "nothing left half read";
  }
}

TEST_F(SpiSocketPass, AModuleHeldBackByTheBoundGoesOnInTheNextPass) {
  constexpr int kBound = SpiSocket::kMessagesPerPass;
  queue(kBound + 3, kBound + 3);
  EXPECT_EQ(0, module_.HandleInput(manager_));
  EXPECT_EQ(0, module_.HandleInput(manager_));
  EXPECT_EQ(messages(0, kBound + 3), peer_.received);
  EXPECT_EQ(0, module_.HandleInput(manager_));
  EXPECT_EQ(static_cast<size_t>(kBound + 3), peer_.received.size()) << "the line is low now";
}

TEST_F(SpiSocketPass, AMessageForwardedBeforeTheModuleFallsSilentStillReachesTheClient) {
  // The line stays asserted after the first message, but no answer comes.
  device_.requestLevel = 1;
  device_.onWrite = [this, first = true](FakeSpiDevice& d) mutable {
    if (d.writes.back() != kRequestWord) return;
    if (first) d.queue(message(0));
    first = false;
    d.requestLevel = 1;
  };
  // Passes, each when the loop comes back for the reply's next read.
  int result = module_.HandleInput(manager_);
  for (int pass = 0; result == SpiSocket::kServed && pass < 10000; ++pass) {
    device_.clockMs += module_.msUntilDue(20);
    result = module_.HandleInput(manager_);
  }
  EXPECT_EQ(SpiSocket::kModuleTimedOut, result);
  EXPECT_EQ(messages(0, 1), peer_.received);
  EXPECT_EQ(2, device_.requestWords());
  EXPECT_EQ(5000, device_.clockMs);
}

// The module's messages go to the client that sent the module the latest
// packet: a local connection that sent once and stays takes nothing once
// another client asks again, and a client that goes hands over to the one
// left that sent most recently.
TEST_F(SpiSocketPass, TheClientThatSentTheLatestPacketTakesTheModulesMessages) {
  RecordingPeer second, third, silent;
  struct Step {
    const char* what;
    std::function<void()> act;
    CRouterPort* peer;
  };
  const Step steps[] = {
      {"another client sends: it takes them", [&] { module_.clientSent(&second); }, &second},
      {"it sends again: it keeps them", [&] { module_.clientSent(&second); }, &second},
      {"the first sends again: it takes them back", [&] { module_.clientSent(&peer_); }, &peer_},
      {"a third sends", [&] { module_.clientSent(&third); }, &third},
      {"the second sends after it", [&] { module_.clientSent(&second); }, &second},
      {"the peer goes: the one that sent before it takes over",
       [&] { module_.removeClient(&second); }, &third},
      {"a client that has gone already changes nothing", [&] { module_.removeClient(&second); },
       &third},
      {"a client that goes without being the peer changes nothing",
       [&] { module_.removeClient(&peer_); }, &third},
      {"a client that never sent goes: nothing changes", [&] { module_.removeClient(&silent); },
       &third},
      {"no sender left: no peer", [&] { module_.removeClient(&third); }, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(step.peer, module_.peer());
  }
}

// A message goes to the peer of the moment it completes, and to no one
// while no connected client has sent.
TEST_F(SpiSocketPass, EachMessageGoesToThePeerOfTheMomentOrToNoOne) {
  RecordingPeer other;
  device_.queue(message(1));
  module_.clientSent(&other);
  EXPECT_EQ(0, module_.HandleInput(manager_));
  module_.clientSent(&peer_);
  device_.queue(message(2));
  EXPECT_EQ(0, module_.HandleInput(manager_));
  module_.removeClient(&peer_);
  module_.removeClient(&other);
  device_.queue(message(3));
  EXPECT_EQ(0, module_.HandleInput(manager_));
  EXPECT_EQ(messages(1, 1), other.received);
  EXPECT_EQ(messages(2, 1), peer_.received);
  EXPECT_TRUE(device_.moduleBytes.empty()) << "a message with no one to take it is dropped";
}

// While the module's reply to a request word is awaited, its pass returns
// at once: the module's clients are held and the loop comes back when the
// next read is due; once the reply has come, or the board has been powered
// down, neither holds.
TEST_F(SpiSocketPass, AnAwaitedReplyHoldsTheClientsAndBringsTheLoopBackForItsReads) {
  constexpr long long kLoopWaitMs = 20;
  device_.requestLevel = 1;
  EXPECT_EQ(SpiSocket::kServed, module_.HandleInput(manager_));
  EXPECT_TRUE(module_.holdsClients());
  EXPECT_EQ(1, module_.msUntilDue(kLoopWaitMs));
  device_.clockMs += 1;
  EXPECT_EQ(0, module_.msUntilDue(kLoopWaitMs));
  EXPECT_EQ(SpiSocket::kServed, module_.HandleInput(manager_));
  EXPECT_TRUE(peer_.received.empty());

  device_.queue(message(1));
  device_.requestLevel = 0;
  device_.clockMs += 1;
  EXPECT_EQ(SpiSocket::kServed, module_.HandleInput(manager_));
  EXPECT_EQ(std::vector<Bytes>{message(1)}, peer_.received);
  EXPECT_FALSE(module_.holdsClients());
  EXPECT_EQ(kLoopWaitMs, module_.msUntilDue(kLoopWaitMs));
  EXPECT_EQ(0, device_.delayedMs);

  device_.requestLevel = 1;
  EXPECT_EQ(SpiSocket::kServed, module_.HandleInput(manager_));
  ASSERT_TRUE(module_.holdsClients());
  module_.powerDown();
  EXPECT_FALSE(module_.holdsClients());
  EXPECT_EQ(kLoopWaitMs, module_.msUntilDue(kLoopWaitMs));
}

// A module whose device fails in the middle of a message: the pass reports
// the loss, the client takes nothing of the cut message, and the loop is
// to come back at once, to end spirel.
TEST_F(SpiSocketPass, ALostDeviceIsReportedAndItsCutMessageReachesNoOne) {
  StreamCapture errors(cerror);
  device_.queue({0x05, 0x11});
  device_.readError = EIO;
  EXPECT_EQ(SpiSocket::kDeviceLost, module_.HandleInput(manager_));
  EXPECT_TRUE(module_.deviceLost());
  EXPECT_TRUE(peer_.received.empty());
  EXPECT_EQ(0, module_.msUntilDue(20));
}

}  // namespace
