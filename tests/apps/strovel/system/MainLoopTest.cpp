// The main loop's pass: what a message leads to in other machines is handled
// in the same pass, and machines that keep posting to each other cannot keep
// the pass from waiting for input again.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "MainLoop.h"
#include "QuilPortHarness.h"
#include "QuilSocket.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "StrovelSysProxy.h"

namespace {

constexpr int kForward = 1;  // post one message to the target
constexpr int kBounce = 2;   // post kBounce to the target while bouncing

// Counts what it handles; forwards to the machine named by target.
class Relay : public StateMachine {
 public:
  Relay(const std::string& name, const std::string& target)
      : StateMachine(name, &Relay::topHndlr, 0), target_(target) {}
  int handled = 0;
  bool bouncing = true;

 private:
  const Msg* topHndlr(const Msg* msg) {
    if (msg->event < 0) return nullptr;
    ++handled;
    if (msg->event == kForward) theStateMachineMgr().get(target_)->post(Msg(0, 0, 0));
    if (msg->event == kBounce && bouncing) theStateMachineMgr().get(target_)->post(*msg);
    return nullptr;
  }
  std::string target_;
};

// Registered for the rest of the process, as the registry keeps them.
Relay& registered(const std::string& name, const std::string& target) {
  Relay& machine = *new Relay(name, target);
  theStateMachineMgr().add(&machine);
  machine.start();
  return machine;
}

TEST(MainLoop, PostToAnEarlierMachineIsHandledInTheSamePass) {
  // "loop:a" comes before "loop:b" in the registry's order.
  Relay& a = registered("loop:a", "");
  Relay& b = registered("loop:b", "loop:a");
  StateMachineMgr& registry = theStateMachineMgr();
  CSocketManager manager;

  EXPECT_EQ(kLoopIdleWaitMs, STROVEL_LoopPass(manager, registry, 0));
  b.post(Msg(kForward, 0, 0));
  EXPECT_EQ(kLoopIdleWaitMs, STROVEL_LoopPass(manager, registry, 0));
  EXPECT_EQ(1, b.handled);
  EXPECT_EQ(1, a.handled);
}

TEST(MainLoop, MachinesThatKeepPostingEndThePassAndTheNextOneDoesNotWait) {
  Relay& c = registered("loop:c", "loop:d");
  Relay& d = registered("loop:d", "loop:c");
  StateMachineMgr& registry = theStateMachineMgr();
  CSocketManager manager;

  c.post(Msg(kBounce, 0, 0));
  EXPECT_EQ(0u, STROVEL_LoopPass(manager, registry, 0));
  EXPECT_GT(c.handled, 1);
  EXPECT_LT(c.handled, 100);
  const int handledInOnePass = c.handled;

  c.bouncing = d.bouncing = false;
  EXPECT_EQ(kLoopIdleWaitMs, STROVEL_LoopPass(manager, registry, 0));
  EXPECT_EQ(c.handled, handledInOnePass + 1);
}

// Sends two frames to the Quil peer on stream 0 for each message, looking
// at the peer's side between them; ends the program after them when asked.
class Sender : public StateMachine {
 public:
  Sender(const std::string& name, int peer)
      : StateMachine(name, &Sender::topHndlr, 0), peer_(peer) {}
  static const Bytes& first() {
    static const Bytes frame = encodeFrame(kKeypad, kStrovel, QUILMSG_ACK, {7});
    return frame;
  }
  static const Bytes& second() {
    static const Bytes frame = encodeFrame(kKeypad, kStrovel, QUILMSG_ACK, {2});
    return frame;
  }
  bool peerGotTheFirstAtOnce = false;
  int exitStatus = -1;

 private:
  const Msg* topHndlr(const Msg* msg) {
    if (msg->event < 0) return nullptr;
    QUILSOCKET_SendData(0, first().data(), static_cast<uint16_t>(first().size()));
    uint8_t byte;
    peerGotTheFirstAtOnce = recv(peer_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 1;
    QUILSOCKET_SendData(0, second().data(), static_cast<uint16_t>(second().size()));
    if (exitStatus >= 0) StrovelSysProxy::terminate(exitStatus);
    return nullptr;
  }
  int peer_;
};

Sender& registeredSender(const std::string& name, int peer) {
  Sender& machine = *new Sender(name, peer);
  theStateMachineMgr().add(&machine);
  machine.start();
  return machine;
}

Bytes bothFrames() {
  Bytes both = Sender::first();
  both.insert(both.end(), Sender::second().begin(), Sender::second().end());
  return both;
}

// What a pass sends to a Quil peer leaves in one write at its end.
TEST(MainLoop, APassSendsItsFramesToAQuilPeerInOneWriteAtItsEnd) {
  QuilPortHarness port;
  const int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return QuilSocket::get(0) != nullptr; }));
  Sender& sender = registeredSender("loop:sender", client);
  CSocketManager manager;

  sender.post(Msg(kForward, 0, 0));
  STROVEL_LoopPass(manager, theStateMachineMgr(), 0);
  EXPECT_FALSE(sender.peerGotTheFirstAtOnce);
  uint8_t buffer[64];
  const ssize_t count = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
  ASSERT_GT(count, 0);
  EXPECT_EQ(Bytes(buffer, buffer + count), bothFrames());

  // Outside a pass every frame goes at once.
  QUILSOCKET_SendData(0, Sender::first().data(), static_cast<uint16_t>(Sender::first().size()));
  EXPECT_EQ(port.readFrame(client, 0), Sender::first());
}

// A pass that ends the program loses nothing it sent.
TEST(MainLoopDeathTest, APassThatEndsTheProgramSendsItsFramesFirst) {
  QuilPortHarness port;
  const int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return QuilSocket::get(0) != nullptr; }));
  Sender& sender = registeredSender("loop:ender", client);
  sender.exitStatus = 3;
  CSocketManager manager;

  sender.post(Msg(kForward, 0, 0));
  EXPECT_EXIT(STROVEL_LoopPass(manager, theStateMachineMgr(), 0), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(port.readFrame(client), Sender::first());
  EXPECT_EQ(port.readFrame(client), Sender::second());
  // The message is still queued here, in the test's own process.
  sender.exitStatus = -1;
  STROVEL_LoopPass(manager, theStateMachineMgr(), 0);
}

}  // namespace
