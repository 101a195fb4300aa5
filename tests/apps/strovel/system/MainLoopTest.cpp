// The main loop's pass: a message posted to a machine the pass had already
// visited is taken by the next pass without waiting for input.
#include <gtest/gtest.h>

#include <chrono>

#include "MainLoop.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"

namespace {

constexpr int kForward = 1;

// Counts what it handles; forwards kForward to the machine named by target.
class Relay : public StateMachine {
 public:
  Relay(const std::string& name, const std::string& target)
      : StateMachine(name, &Relay::topHndlr, 0), target_(target) {}
  int handled = 0;

 private:
  const Msg* topHndlr(const Msg* msg) {
    if (msg->event < 0) return nullptr;
    ++handled;
    if (msg->event == kForward && !target_.empty())
      theStateMachineMgr().get(target_)->post(Msg(0, 0, 0));
    return nullptr;
  }
  std::string target_;
};

TEST(MainLoop, PostToAnEarlierMachineRunsTheNextPassAtOnce) {
  // "loop:a" comes before "loop:b" in the registry's order; the registry
  // keeps its machines for the rest of the process.
  Relay& a = *new Relay("loop:a", "");
  Relay& b = *new Relay("loop:b", "loop:a");
  StateMachineMgr& registry = theStateMachineMgr();
  registry.add(&a);
  registry.add(&b);
  a.start();
  b.start();
  CSocketManager manager;

  EXPECT_EQ(kLoopIdleWaitMs, STROVEL_LoopPass(manager, registry, 0));
  b.post(Msg(kForward, 0, 0));
  EXPECT_EQ(0u, STROVEL_LoopPass(manager, registry, 0));
  EXPECT_EQ(1, b.handled);
  EXPECT_EQ(0, a.handled);  // posted after a's turn in this pass

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kLoopIdleWaitMs, STROVEL_LoopPass(manager, registry, 0));
  EXPECT_EQ(1, a.handled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
