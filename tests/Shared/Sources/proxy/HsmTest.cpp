// The machine core: start-up, dispatch, transitions and their traces.
#include "HSM.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProxyTestSupport.h"
#include "StateMachine.h"

namespace {

// Events, by the transition they cause.
enum : int {
  kSibling = 1,   // A: to A2, A's other child
  kSelf = 2,      // A1: to itself
  kGrand = 3,     // A11: to its grandparent A
  kToB = 4,       // top: to B
  kChild = 5,     // B: to its child B1
  kCross = 6,     // A2: to B1 in the other branch
  kDouble = 7,    // A11: two transitions in one handler
  kConsume = 17,  // A11: consumed, no transition
  kUnhandled = 99,
};

using Log = std::vector<std::string>;

//   top
//   +-- A (initial)
//   |   +-- A1 (initial)
//   |   |   +-- A11 (initial)
//   |   +-- A2
//   +-- B (no initial substate)
//       +-- B1
//
// Every handler call is logged as "<state>:<event>", every state change as
// "=<state>".
class ShapeMachine : public StateMachine {
 public:
  // The instance number goes straight to the base class. Each state is given its parent's address
  // and its handler, so the parent links built here are the tree drawn above.
  explicit ShapeMachine(int instance = 0)
      : StateMachine("m", &ShapeMachine::topHandler, instance),
        a("A", &top, &ShapeMachine::aHandler),
        a1("A1", &a, &ShapeMachine::a1Handler),
        a11("A11", &a1, &ShapeMachine::a11Handler),
        a2("A2", &a, &ShapeMachine::a2Handler),
        b("B", &top, &ShapeMachine::bHandler),
        b1("B1", &b, &ShapeMachine::b1Handler) {}

  // Logs before handing on to the base class, so the "=" entry stands in the log at the point
  // where the machine reported the change.
  void onStateChange(HSMState* state) override {
    log.push_back("=" + state->name());
    StateMachine::onStateChange(state);
  }

  // Members are constructed in this order, so a parent exists before its children.
  // ConstructionNotesAndInstanceNumber relies on A being built right after the base class.
  HSMState a, a1, a11, a2, b, b1;
  Log log;
  bool a2StartsOutside = false;  // A2's start picks B1, which is not inside A2
  // B1's entry action then asks for a transition to A while the transition into B1 is still under
  // way.
  bool b1TransitionsOnEntry = false;

 private:
  // Each handler calls this first, so a state that merely passes a message on still leaves an
  // entry. Start, enter and exit become words, other events their decimal number: A11 receiving
  // kConsume gives "A11:17".
  void note(const HSMState& state, const Msg* msg) {
    std::string event;
    switch (msg->event) {
      case Msg::START: event = "start"; break;
      case Msg::ENTER: event = "enter"; break;
      case Msg::EXIT: event = "exit"; break;
      default: event = std::to_string(msg->event);
    }
    log.push_back(state.name() + ":" + event);
  }

  // A handler returns nullptr when it has consumed the message and the message itself to pass it
  // to its parent. Top has no parent, so what it returns is what dispatch gives back.
  const Msg* topHandler(const Msg* msg) {
    note(top, msg);
    switch (msg->event) {
      case Msg::START: STATE_START(&a); return nullptr;
      case kToB: STATE_TRANSITION(&b); return nullptr;
      case Msg::ENTER:
      case Msg::EXIT: return nullptr;
    }
    return msg;
  }
  const Msg* aHandler(const Msg* msg) {
    note(a, msg);
    switch (msg->event) {
      case Msg::START: STATE_START(&a1); return nullptr;
      // Handled here rather than in A1 or A11, so from A11 the message first climbs two levels:
      // "A11:1", "A1:1", "A:1".
      case kSibling: STATE_TRANSITION(&a2); return nullptr;
      case Msg::ENTER:
      case Msg::EXIT: return nullptr;
    }
    return msg;
  }
  const Msg* a1Handler(const Msg* msg) {
    note(a1, msg);
    switch (msg->event) {
      case Msg::START: STATE_START(&a11); return nullptr;
      // A1 is source and target at once. It is exited and entered again, and its start then leads
      // back down to A11.
      case kSelf: STATE_TRANSITION(&a1); return nullptr;
      case Msg::ENTER:
      case Msg::EXIT: return nullptr;
    }
    return msg;
  }
  const Msg* a11Handler(const Msg* msg) {
    note(a11, msg);
    switch (msg->event) {
      // The target encloses the source, so A11 and A1 are exited while A stays active. A only
      // receives a new start, which descends to A11 again.
      case kGrand: STATE_TRANSITION(&a); return nullptr;
      case kDouble:
        STATE_TRANSITION(&a2);
        // The first call has already set the pending target, so this one trips the "next == 0"
        // assertion, even though it names the same state.
        STATE_TRANSITION(&a2);
        return nullptr;
      case kConsume:
      case Msg::START:
      case Msg::ENTER:
      case Msg::EXIT: return nullptr;
    }
    return msg;
  }
  const Msg* a2Handler(const Msg* msg) {
    note(a2, msg);
    switch (msg->event) {
      case Msg::START:
        // Without the flag A2 picks no substate and remains the current state. With it, the start
        // names a state whose ancestors are B and top, not A2.
        if (a2StartsOutside) STATE_START(&b1);
        return nullptr;
      case kCross: STATE_TRANSITION(&b1); return nullptr;
      case Msg::ENTER:
      case Msg::EXIT: return nullptr;
    }
    return msg;
  }
  const Msg* bHandler(const Msg* msg) {
    note(b, msg);
    switch (msg->event) {
      case kChild: STATE_TRANSITION(&b1); return nullptr;
      case Msg::START:
      case Msg::ENTER:
      case Msg::EXIT: return nullptr;
    }
    return msg;
  }
  const Msg* b1Handler(const Msg* msg) {
    note(b1, msg);
    // Tested apart from the return below because the entry message still counts as consumed, with
    // or without the transition.
    if (msg->event == Msg::ENTER && b1TransitionsOnEntry) STATE_TRANSITION(&a);
    if (msg->event == Msg::START || msg->event == Msg::ENTER || msg->event == Msg::EXIT) {
      return nullptr;
    }
    return msg;
  }
};

// Sends one event and returns what was logged for it.
Log send(ShapeMachine& machine, int event) {
  // Cleared first, so the returned log holds this event's calls and nothing from start-up or an
  // earlier send.
  machine.log.clear();
  Msg msg(event, 0, 0);
  // The qualified name selects HSM's own dispatch at compile time, so an override further down the
  // hierarchy is not involved.
  machine.HSM::dispatch(&msg);
  return machine.log;
}

// Starts the machine and drops the start-up entries. It returns the object it was given, which the
// caller keeps owning.
ShapeMachine& started(ShapeMachine& machine) {
  machine.onStart();
  machine.log.clear();
  return machine;
}

// Top is reported before its entry action runs, whereas the states below it are entered first and
// reported afterwards. Each start picks one child, so the descent goes top, A, A1, A11.
TEST(HsmTest, StartEntersOutermostFirstAndReportsEveryStep) {
  ShapeMachine machine;
  machine.onStart();
  EXPECT_EQ(machine.log, (Log{"=top", "top:enter", "top:start", "A:enter", "=A", "A:start",
                              "A1:enter", "=A1", "A1:start", "A11:enter", "=A11", "A11:start"}));
  EXPECT_EQ(machine.currentState(), &machine.a11);
}

struct TransitionCase {
  const char* what;
  // Empty means the case begins in A11, where start-up ends. {kToB} begins it in B, {kSibling} in
  // A2.
  std::vector<int> before;  // events that lead to the starting state
  int event;
  Log expected;
  const char* finalState;
};

// Each expected log has up to three parts: the climb to the handling state, the exits from the
// inside out, then the entries and starts from the outside in. For kCross these are "A2:6", then
// A2 and A left, then B and B1 entered. Only B1 gets an "=" entry, since B is merely passed
// through.
const TransitionCase kTransitions[] = {
    {"unhandled below, sibling of the leaf's parent",
     {},
     kSibling,
     {"A11:1", "A1:1", "A:1", "A11:exit", "A1:exit", "A2:enter", "=A2", "A2:start"},
     "A2"},
    {"self-transition exits and re-enters the source",
     {},
     kSelf,
     {"A11:2", "A1:2", "A11:exit", "A1:exit", "A1:enter", "=A1", "A1:start", "A11:enter", "=A11",
      "A11:start"},
     "A11"},
    {"to the grandparent, which is neither exited nor entered",
     {},
     kGrand,
     {"A11:3", "A11:exit", "A1:exit", "=A", "A:start", "A1:enter", "=A1", "A1:start",
      "A11:enter", "=A11", "A11:start"},
     "A11"},
    {"from top to another branch",
     {},
     kToB,
     {"A11:4", "A1:4", "A:4", "top:4", "A11:exit", "A1:exit", "A:exit", "B:enter", "=B",
      "B:start"},
     "B"},
    {"parent to child exits nothing",
     {kToB},
     kChild,
     {"B:5", "B1:enter", "=B1", "B1:start"},
     "B1"},
    {"across branches up to top; states passed on the way get no state change",
     {kSibling},
     kCross,
     {"A2:6", "A2:exit", "A:exit", "B:enter", "B1:enter", "=B1", "B1:start"},
     "B1"},
    {"consumed without a transition",
     {},
     kConsume,
     {"A11:17"},
     "A11"},
};

TEST(HsmTest, TransitionsExitAndEnterUpToTheCommonAncestor) {
  for (const auto& c : kTransitions) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, so neither the state nor what a transition site remembers
    // carries over from the previous row.
    ShapeMachine machine;
    started(machine);
    for (int event : c.before) send(machine, event);
    EXPECT_EQ(send(machine, c.event), c.expected);
    EXPECT_EQ(machine.currentState()->name(), c.finalState);
    // The transition site keeps its exit count; a second run from the same
    // state behaves alike.
    if (c.before.empty() && std::string(c.finalState) == "A11") {
      // Runs for the self-transition, the grandparent and the consumed event, which end where they
      // began. The log must match the first one entry for entry.
      EXPECT_EQ(send(machine, c.event), c.expected);
    }
  }
}

// None of the four handlers knows the event, so each passes it on. The caller gets back the
// pointer it sent, which tells it that nothing consumed the message, and the current state stays
// A11.
TEST(HsmTest, UnhandledMessageClimbsToTopAndComesBack) {
  ShapeMachine machine;
  started(machine);
  Msg msg(kUnhandled, 1, 2);
  machine.log.clear();
  EXPECT_EQ(machine.HSM::dispatch(&msg), &msg);
  EXPECT_EQ(machine.log, (Log{"A11:99", "A1:99", "A:99", "top:99"}));
  EXPECT_EQ(machine.currentState(), &machine.a11);
}

// Without a current state there is no handler to ask, so the empty log matters as much as the
// returned pointer. The same event is consumed by A11 once the machine has started.
TEST(HsmTest, DispatchBeforeStartHandsTheMessageBack) {
  ShapeMachine machine;
  Msg msg(kConsume, 0, 0);
  EXPECT_EQ(machine.HSM::dispatch(&msg), &msg);
  EXPECT_TRUE(machine.log.empty());
}

TEST(HsmTest, TraceShowsUnsignedDataQuotedTextAndSortedParameters) {
  ShapeMachine machine;
  started(machine);
  // Attached after start-up, so the captured text begins with the message under test.
  StreamCapture trace(chsm);
  // The data fields are signed but traced as unsigned 32-bit values: -1 appears as 4294967295,
  // which is 2^32 - 1.
  Msg msg(kConsume, -1, 7);
  msg.sData = "x";
  // Inserted as b, then a, to show that the trace follows key order and not insertion order.
  msg.params["b"] = "2";
  msg.params["a"] = "1";
  machine.HSM::dispatch(&msg);
  EXPECT_EQ(trace.text(), "m:A11(KeyCode_ENTER, 4294967295, 7, 'x' [a=1] [b=2]) \n");

  trace.clear();
  // An event without a name is shown as question marks. Empty text and parameters add neither
  // quotes nor brackets, and each state the message climbs through writes its own line.
  Msg plain(0x50000, 0, -2);
  machine.HSM::dispatch(&plain);
  EXPECT_EQ(trace.text(),
            "m:A11(??? ???, 0, 4294967294) \nm:A1(??? ???, 0, 4294967294) \n"
            "m:A(??? ???, 0, 4294967294) \nm:top(??? ???, 0, 4294967294) \n");
}

// Start-up writes the steps into one running text, with a blank line after each state reached
// below top. A transition goes on in that text with the climb, the exits, the entry and the new
// start.
TEST(HsmTest, TraceOfStartAndOfATransition) {
  ShapeMachine machine;
  StreamCapture trace(chsm);
  machine.onStart();
  EXPECT_EQ(trace.text(),
            "m::onStart() top(enter, 0, 0) top(start, 0, 0) A(enter, 0, 0) \n\n"
            "A(start, 0, 0) A1(enter, 0, 0) \n\n"
            "A1(start, 0, 0) A11(enter, 0, 0) \n\n");
  trace.clear();
  send(machine, kSibling);
  // The start of the new state has no line end of its own: the next trace
  // line continues it.
  EXPECT_EQ(trace.finish(),
            "A11(start, 0, 0) m:A11(KeyCode_INPUT_SURR_MODE_1, 0, 0) \n"
            "m:A1(KeyCode_INPUT_SURR_MODE_1, 0, 0) \n"
            "m:A(KeyCode_INPUT_SURR_MODE_1, 0, 0) A11(exit, 0, 0) A1(exit, 0, 0) \n"
            "A2(enter, 0, 0) \n"
            "A2(start, 0, 0) \n");
}

TEST(HsmTest, QuietEventIsNotTracedByThatStateButStillHandled) {
  ShapeMachine machine;
  started(machine);
  machine.a11.setQuiet(kUnhandled, true);
  // The repeated call must not store the event twice, or the single removal further down would
  // leave A11 quiet.
  machine.a11.setQuiet(kUnhandled, true);
  machine.a11.setQuiet(kConsume, true);
  StreamCapture trace(chsm);

  // A11 is quiet for this event and also consumes it, so no other state gets to trace it. The log
  // shows that the handler ran all the same.
  EXPECT_EQ(send(machine, kConsume), (Log{"A11:17"}));
  EXPECT_EQ(trace.text(), "");

  // Quietness belongs to one state and not to the machine: A11's line is missing, but A1, A and
  // top still write theirs.
  send(machine, kUnhandled);
  EXPECT_EQ(trace.text(),
            "m:A1(KeyCode_DISCREET_INPUT_10, 0, 0) \n"
            "m:A(KeyCode_DISCREET_INPUT_10, 0, 0) \n"
            "m:top(KeyCode_DISCREET_INPUT_10, 0, 0) \n");

  // Added once, so one removal makes it loud again.
  machine.a11.setQuiet(kUnhandled, false);
  Msg msg(kUnhandled, 0, 0);
  // isQuiet takes either a message or a bare event number; this line and the next use one form
  // each.
  EXPECT_FALSE(machine.a11.isQuiet(&msg));
  EXPECT_TRUE(machine.a11.isQuiet(kConsume));
  machine.a11.setQuiet(kSelf, false);  // not present: nothing happens
  EXPECT_TRUE(machine.a11.isQuiet(kConsume));
}

TEST(HsmTest, ConstructionNotesAndInstanceNumber) {
  // Attached before the first machine is built, because the notes are written during construction.
  StreamCapture notes(cproxy);
  ShapeMachine ui3(3);
  EXPECT_EQ(ui3.name(), "m3");
  // The temporary writes its notes to the same stream, but after those of ui3, so the first three
  // lines read below still belong to ui3.
  EXPECT_EQ(ShapeMachine(0).name(), "m");
  std::istringstream lines(notes.text());
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  EXPECT_EQ(first, "HSMState::HSMState(top)");
  // The note carries the bare name without the 3, although name() returns "m3".
  EXPECT_EQ(second, "HSMStateMachine::HSMStateMachine(m)");
  EXPECT_EQ(third, "HSMState::HSMState(A)");
}

TEST(HsmTest, PrinterPadsTheNameAndShowsTheCurrentState) {
  ShapeMachine machine;
  std::ostringstream before, after;
  before << machine;
  // The name is padded to twelve columns. Before start-up there is no current state, so the tab
  // and the parentheses are absent too.
  EXPECT_EQ(before.str(), "m           ");
  machine.onStart();
  after << machine;
  EXPECT_EQ(after.str(), "m           \t(A11)");
}

TEST(HsmTest, SecondTransitionInOneHandlerStopsTheProgram) {
  // The assertion ends the process with abort(), so the machine runs in a child and the test
  // examines its signal and error output.
  ChildResult result = runInChild([] {
    ShapeMachine machine;
    started(machine);
    send(machine, kDouble);
  });
  expectPlainAssertion(result, "", "next == 0");
}

TEST(HsmTest, TransitionFromAnEntryActionStopsTheProgram) {
  ChildResult result = runInChild([] {
    ShapeMachine machine;
    machine.b1TransitionsOnEntry = true;
    started(machine);
    // Only reaches B, which picks no substate, so the flag has no effect yet. The next event
    // enters B1 and with it runs the entry action that asks for a transition.
    send(machine, kToB);
    send(machine, kChild);
  });
  expectPlainAssertion(result, "", "next == 0");
}

TEST(HsmTest, StartTargetOutsideTheStartingStateStopsTheProgram) {
  ChildResult result = runInChild([] {
    ShapeMachine machine;
    machine.a2StartsOutside = true;
    started(machine);
    // The transition to A2 itself is valid. The stop comes from A2's start, because the way up
    // from B1 goes through B to top without meeting A2.
    send(machine, kSibling);
  });
  expectPlainAssertion(result, "", "s");
}

// A straight line of nested states below top: each state's start enters its
// child down to startDepth states. `jumpTo` makes top's start pick that state
// of the line at once, `loopsOnStart` makes the innermost state's start pick
// itself; kLeave transitions to `foreign`.
class ChainMachine : public HSM {
 public:
  static constexpr int kLeave = 1;

  // The states share one handler and are named c0, c1 and so on, each the parent of the next. They
  // live on the heap, so the parent pointers stay valid while the vector grows.
  ChainMachine(int length, int startDepth) : HSM("chain", &ChainMachine::handler, 0), startDepth_(startDepth) {
    HSMState* parent = &top;
    for (int i = 0; i < length; ++i) {
      chain_.push_back(std::make_unique<HSMState>("c" + std::to_string(i), parent, &ChainMachine::handler));
      parent = chain_.back().get();
    }
  }
  // Counts the steps from the current state up to top, so c0 is at depth 1. The machine must have
  // been started, since the walk begins at the current state.
  int depth() const {
    int levels = 0;
    for (const HSMState* s = currentState(); s != &top; s = s->super()) ++levels;
    return levels;
  }
  // An index into the line, counted from zero: the state it names lies at depth jumpTo + 1. A
  // negative value turns the jump off.
  int jumpTo = -1;
  bool loopsOnStart = false;
  // Not owned. It has to be set before kLeave is sent, and its machine must still exist then.
  HSMState* foreign = nullptr;

 private:
  const Msg* handler(const Msg* msg) {
    if (msg->event == Msg::START) {
      // Serves as the depth of the state being started and as the index of its child: at top,
      // level 0 picks c0; in c0, level 1 picks c1.
      const int level = current == &top ? 0 : depth();
      if (level == 0 && jumpTo >= 0) {
        STATE_START(chain_[static_cast<size_t>(jumpTo)].get());
      } else if (level < startDepth_) STATE_START(chain_[static_cast<size_t>(level)].get());
      // Reached only in the innermost started state, where the branch above has picked nothing.
      if (level == startDepth_ && loopsOnStart) STATE_START(current);
    }
    if (msg->event == kLeave) STATE_TRANSITION(foreign);
    // Each message counts as consumed, so dispatch returns nullptr even for an event the handler
    // does not look at.
    return nullptr;
  }
  std::vector<std::unique_ptr<HSMState>> chain_;
  int startDepth_;
};

TEST(HsmTest, NestingUpToTheBoundStartsAndDispatches) {
  // The bound itself is still allowed: exactly kMaxNesting states are entered one after the other,
  // and dispatch works from the innermost.
  ChainMachine machine(HSM::kMaxNesting, HSM::kMaxNesting);
  machine.onStart();
  EXPECT_EQ(machine.depth(), HSM::kMaxNesting);
  Msg msg(99, 0, 0);
  EXPECT_EQ(machine.dispatch(&msg), nullptr);
}

TEST(HsmTest, NestingBeyondTheBoundStopsTheProgram) {
  // Entered in one step (a start target far below) and by a start that keeps
  // picking the state it is in.
  ChildResult jump = runInChild([] {
    ChainMachine machine(HSM::kMaxNesting + 2, 0);
    // Index kMaxNesting + 1 is depth kMaxNesting + 2, so this single start has to enter more
    // states than the bound permits.
    machine.jumpTo = HSM::kMaxNesting + 1;
    machine.onStart();
  });
  expectPlainAssertion(jump, "", "depth <= kMaxNesting");
  ChildResult deep = runInChild([] {
    // The same depth, but reached one level at a time, so no single start exceeds the bound.
    ChainMachine machine(HSM::kMaxNesting + 2, HSM::kMaxNesting + 2);
    machine.onStart();
  });
  expectPlainAssertion(deep, "", "depth <= kMaxNesting");
  ChildResult loop = runInChild([] {
    ChainMachine machine(2, 2);
    // The line is only two states deep, yet c1's start picks c1 again and again. The bound has to
    // stop repeated starts as well as real depth.
    machine.loopsOnStart = true;
    machine.onStart();
  });
  expectPlainAssertion(loop, "", "depth <= kMaxNesting");
}

TEST(HsmTest, TransitionToAStateOfAnotherMachineStopsTheProgram) {
  ChildResult result = runInChild([] {
    ChainMachine other(1, 1);
    other.onStart();
    ChainMachine machine(2, 2);
    // The foreign state's ancestors end in the other machine's top, so the search for a common
    // ancestor finds none. The state's name, c0, also exists in this machine and makes no
    // difference.
    machine.foreign = other.currentState();
    machine.onStart();
    Msg msg(ChainMachine::kLeave, 0, 0);
    machine.dispatch(&msg);
  });
  expectPlainAssertion(result, "", "common");
}

}  // namespace
