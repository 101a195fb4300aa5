// Cost of posting one message to a three-level machine and dispatching it
// from the registry, with the traces discarded as in normal operation.
#include <benchmark/benchmark.h>

#include "StateMachineMgr.h"

namespace {

// top > outer > inner; the leaf consumes kLeaf, kTop climbs to top.
class ThreeLevelMachine : public StateMachine {
 public:
  enum : int { kLeaf = 17, kTop = 18 };

  ThreeLevelMachine()
      : StateMachine("bench", &ThreeLevelMachine::topHandler, 0),
        outer("outer", &top, &ThreeLevelMachine::outerHandler),
        inner("inner", &outer, &ThreeLevelMachine::innerHandler) {}

  HSMState outer, inner;
  long handled = 0;

 private:
  const Msg* topHandler(const Msg* msg) {
    if (msg->event == Msg::START) STATE_START(&inner);
    if (msg->event == kTop) ++handled;
    return nullptr;
  }
  const Msg* outerHandler(const Msg* msg) { return msg->event == kTop ? msg : nullptr; }
  const Msg* innerHandler(const Msg* msg) {
    if (msg->event != kLeaf) return msg;
    ++handled;
    return nullptr;
  }
};

void postAndDispatch(benchmark::State& state, int event) {
  StateMachineMgr registry;
  ThreeLevelMachine machine;
  registry.add(&machine);
  machine.start();
  Msg msg(event, 1, 2);
  for (auto _ : state) {
    machine.post(msg);
    registry.processEvents();
  }
  benchmark::DoNotOptimize(machine.handled);
}

void BM_PostDispatchConsumedByLeaf(benchmark::State& state) {
  postAndDispatch(state, ThreeLevelMachine::kLeaf);
}
BENCHMARK(BM_PostDispatchConsumedByLeaf);

void BM_PostDispatchClimbingToTop(benchmark::State& state) {
  postAndDispatch(state, ThreeLevelMachine::kTop);
}
BENCHMARK(BM_PostDispatchClimbingToTop);

}  // namespace
