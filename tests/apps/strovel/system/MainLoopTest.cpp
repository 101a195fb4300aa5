// The main loop's pass: what a message leads to in other machines is handled
// in the same pass, and machines that keep posting to each other cannot keep
// the pass from waiting for input again.
#include <gtest/gtest.h>

#include "MainLoop.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"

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

}  // namespace
