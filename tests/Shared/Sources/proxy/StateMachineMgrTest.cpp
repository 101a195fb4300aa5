// Queues, the registry's passes, its dump, the error machine and the library's
// reset.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ProxyTestSupport.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"

namespace {

enum : int {
  kForward = 1,   // post kReceived to the peer
  kReceived = 2,  // recorded
  kToSelf = 3,    // post kReceived to itself
  kRegister = 4,  // register the extra machine
  kGo = 5,        // transition to running
  kHold = 6,      // hold itself
};

// One state below top; records what it receives into a log shared by all
// machines of a test, as "<machine>:<event>".
class RelayMachine : public StateMachine {
 public:
  // The registry and the log are kept as references, so both must outlive the machine.
  RelayMachine(const std::string& name, StateMachineMgr& registry, std::vector<std::string>& log)
      : StateMachine(name, &RelayMachine::topHandler, 0),
        idle("idle", &top, &RelayMachine::idleHandler),
        running("running", &top, &RelayMachine::runningHandler),
        registry_(registry),
        log_(log) {}

  HSMState idle, running;
  // Looked up in the registry when kForward is handled, so it can be set after construction and
  // may name a machine registered later.
  std::string peer;
  // Not owned; it must be set before kRegister arrives.
  StateMachine* extra = nullptr;

 private:
  const Msg* topHandler(const Msg* msg) {
    // Starting the machine therefore leaves it in idle, the state that records and acts on
    // messages.
    if (msg->event == Msg::START) STATE_START(&idle);
    return nullptr;
  }
  const Msg* idleHandler(const Msg* msg) {
    // Keeps the machine's own start and enter messages out of the log, so that the tests compare
    // posted events only.
    if (msg->event < 0) return nullptr;
    // Recorded before the event is acted on, so an event that holds the machine or changes its
    // state is still in the log.
    log_.push_back(name() + ":" + std::to_string(msg->event));
    switch (msg->event) {
      case kForward: registry_.get(peer)->post(Msg(kReceived, 0, 0)); break;
      case kToSelf: post(Msg(kReceived, 0, 0)); break;
      case kRegister: registry_.add(extra); break;
      case kGo: STATE_TRANSITION(&running); break;
      case kHold: hold(); break;
    }
    return nullptr;
  }
  // Passes everything up to top, which consumes it. Once in running, the machine therefore records
  // nothing more.
  const Msg* runningHandler(const Msg* msg) { return msg; }

  StateMachineMgr& registry_;
  std::vector<std::string>& log_;
};

class StateMachineMgrTest : public ::testing::Test {
 protected:
  // Both machines are registered and started before each test. Passes visit machines in name
  // order, so sys comes before ui1; the tests about earlier and later machines depend on that.
  StateMachineMgrTest() : sys("sys", registry, log), ui1("ui1", registry, log) {
    sys.peer = "ui1";
    ui1.peer = "sys";
    registry.add(&sys);
    registry.add(&ui1);
    sys.start();
    ui1.start();
  }

  // Declared before the machines because their constructors take references to the registry and
  // the log. Destruction runs the other way round, so both outlive the machines.
  StateMachineMgr registry;
  std::vector<std::string> log;
  RelayMachine sys, ui1;
};

TEST_F(StateMachineMgrTest, QueueIsFirstInFirstOutAndKeepsCopies) {
  Msg msg(kReceived, 1, 2);
  msg.sData = "text";
  msg.params["k"] = "v";
  sys.post(msg);
  // Changes the original after it was posted. The first message popped must still carry 1, the
  // second carries 9.
  msg.d1 = 9;
  sys.post(msg);
  Msg out;
  ASSERT_EQ(sys.pop(out), 1);
  EXPECT_EQ(out.event, kReceived);
  EXPECT_EQ(out.d1, 1);
  EXPECT_EQ(out.d2, 2);
  EXPECT_EQ(out.sData, "text");
  EXPECT_EQ(out.params.at("k"), "v");
  ASSERT_EQ(sys.pop(out), 1);
  EXPECT_EQ(out.d1, 9);
  // An empty queue returns 0 and leaves the argument as it was, hence the old d1 below.
  EXPECT_EQ(sys.pop(out), 0);
  EXPECT_EQ(out.d1, 9);
}

// While sys handles its message it posts to ui1, whose turn in this pass is still to come. One
// pass therefore delivers both.
TEST_F(StateMachineMgrTest, MessageToALaterMachineIsHandledInTheSamePass) {
  sys.post(Msg(kForward, 0, 0));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"sys:1", "ui1:2"}));
}

// The reverse direction: sys has had its turn when ui1 posts to it, so the message stays queued
// until the second pass.
TEST_F(StateMachineMgrTest, MessageToAnEarlierMachineWaitsForTheNextPass) {
  ui1.post(Msg(kForward, 0, 0));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"ui1:1"}));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"ui1:1", "sys:2"}));
}

// A machine's queue is emptied before the pass moves on, including what it posts to itself
// meanwhile. sys:2 therefore comes before ui1:2, although ui1's message was queued before sys ran.
TEST_F(StateMachineMgrTest, MessageToItselfIsHandledBeforeTheNextMachine) {
  sys.post(Msg(kToSelf, 0, 0));
  ui1.post(Msg(kReceived, 0, 0));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"sys:3", "sys:2", "ui1:2"}));
}

// A machine that holds itself in a handler keeps the rest of its queue, and
// what comes later, for after its release; the other machines go on and the
// loop is not told to hurry for the held messages.
TEST_F(StateMachineMgrTest, HeldMachineKeepsItsMessagesInOrderUntilReleased) {
  ui1.post(Msg(kHold, 0, 0));
  ui1.post(Msg(kReceived, 1, 0));
  sys.post(Msg(kForward, 0, 0));  // posts to ui1 while it is held
  // sys goes first, so ui1's queue is 6, 2, 2 when its turn comes. Handling the 6 holds the
  // machine, and both 2s stay behind.
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"sys:1", "ui1:6"}));
  EXPECT_TRUE(ui1.hasQueued());
  // The machine still reports its own queue, but the registry leaves held machines out of its
  // answer. Otherwise a loop asking it would keep hurrying for messages that no pass can deliver.
  EXPECT_FALSE(registry.hasQueuedMessages());
  registry.processEvents();
  EXPECT_EQ(log.size(), 2u);

  ui1.release();
  // The release alone makes the waiting messages count again; nothing new has to be posted.
  EXPECT_TRUE(registry.hasQueuedMessages());
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"sys:1", "ui1:6", "ui1:2", "ui1:2"}));
}

TEST_F(StateMachineMgrTest, MachineRegisteredDuringAPassIsVisitedWhenItSortsLater) {
  RelayMachine later("zed", registry, log);
  RelayMachine earlier("abc", registry, log);
  // Neither machine is registered yet. They can be started and can queue messages, but a pass does
  // not reach them.
  later.start();
  earlier.start();
  later.post(Msg(kReceived, 0, 0));
  earlier.post(Msg(kReceived, 0, 0));

  sys.extra = &later;
  // The machine is added while the pass is at sys. "zed" sorts after it and is visited in the same
  // pass.
  sys.post(Msg(kRegister, 0, 0));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"sys:4", "zed:2"}));

  log.clear();
  ui1.extra = &earlier;
  // "abc" sorts before ui1, so the running pass has already gone by its place and its message
  // waits for the next one.
  ui1.post(Msg(kRegister, 0, 0));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"ui1:4"}));
  registry.processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"ui1:4", "abc:2"}));
}

TEST_F(StateMachineMgrTest, DumpListsMachinesInNameOrder) {
  RelayMachine longName("a-very-long-name", registry, log);
  registry.add(&longName);
  // The same machine under a second name, built from the three numbers. A machine may be listed
  // more than once; only a name has to be unique.
  registry.add(1, 2, 3, &ui1);
  sys.post(Msg(kGo, 0, 0));
  registry.processEvents();
  std::ostringstream out;
  registry.dump(out);
  // The left column is the registered name, the right one the machine's own. Names are padded to
  // twelve columns, and longer ones are printed whole. A machine that was not started shows no
  // state.
  EXPECT_EQ(out.str(),
            "StateMachineDump:\n"
            "1:2:3       - ui1         \t(idle)\n"
            "a-very-long-name - a-very-long-name\n"
            "sys         - sys         \t(running)\n"
            "ui1         - ui1         \t(idle)\n");
}

TEST_F(StateMachineMgrTest, GetFindsByNameOrAddress) {
  // The three numbers are joined with colons into a name, so looking up the numbers or the text
  // "0:0:115" finds the same entry.
  registry.add(0, 0, 115, &sys);
  EXPECT_EQ(registry.get("sys"), &sys);
  EXPECT_EQ(registry.get(0, 0, 115), &sys);
  EXPECT_EQ(registry.get("0:0:115"), &sys);
}

TEST_F(StateMachineMgrTest, UnknownNameGivesTheErrorMachine) {
  StreamCapture notes(cproxy);
  // An unknown name does not give a null pointer but a stand-by machine with status -1, and writes
  // a note. Callers can tell it from a registered one by status().
  StateMachine* machine = registry.get(9, 9, 9);
  EXPECT_EQ(notes.text(), "StateMachineMgr::get(9:9:9) - proxy unavailable\n");
  EXPECT_EQ(machine->status(), -1);
  EXPECT_EQ(machine->name(), "noName");
  // Unknown names share one error machine, so the pointer is the same for a different name.
  EXPECT_EQ(registry.get("other"), machine);
  EXPECT_EQ(sys.status(), 0);

  // Whatever is posted to it is dropped.
  machine->post(Msg(kReceived, 0, 0));
  Msg out;
  EXPECT_EQ(machine->pop(out), 0);
}

TEST_F(StateMachineMgrTest, AddWritesItsNote) {
  RelayMachine extra("extra", registry, log);
  StreamCapture notes(cproxy);
  registry.add(4, 5, 6, &extra);
  EXPECT_EQ(notes.text(), "StateMachineMgr::add(4:5:6)\n");
}

TEST(StateMachineMgrDeathTest, ErrorMachineStopsWhenUsed) {
  struct Use {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*use)(StateMachine*);
  };
  const Use uses[] = {
      {"start", [](StateMachine* m) { m->start(); }},
      {"init", [](StateMachine* m) { m->init(); }},
      {"dispatch",
       [](StateMachine* m) {
         Msg msg(1, 0, 0);
         m->dispatch(&msg);
       }},
  };
  for (const auto& use : uses) {
    SCOPED_TRACE(use.what);
    ChildResult result = runInChild([&] {
      StateMachineMgr registry;
      // The lookup itself succeeds. The stop comes from what is then done with the error machine,
      // unlike post, which merely drops the message.
      use.use(registry.get("9:9:9"));
    });
    expectPlainAssertion(result, "A StateMachine of this name does not exist\n", "0");
  }
}

TEST(StateMachineMgrDeathTest, DuplicateNameStopsTheProgram) {
  ChildResult result = runInChild([] {
    StateMachineMgr registry;
    std::vector<std::string> log;
    // This machine's own name has the form of an address, so it collides with the name made from
    // 1, 2, 3 below. The machines are different objects; the equal name is what stops the program.
    RelayMachine first("1:2:3", registry, log);
    RelayMachine second("other", registry, log);
    registry.add(&first);
    registry.add(1, 2, 3, &second);
  });
  expectPlainAssertion(result, "StateMachineMgr::add(1:2:3) - state machine already exists\n",
                       "0");
}

TEST(StateMachineMgrStaticTest, MakeNameJoinsSignedNumbers) {
  EXPECT_EQ(StateMachineMgr::makeName(1, 2, 3), "1:2:3");
  EXPECT_EQ(StateMachineMgr::makeName(-1, 0, 7), "-1:0:7");
  EXPECT_EQ(StateMachineMgr::makeName(255, 255, 255), "255:255:255");
}

TEST(StateMachineMgrStaticTest, ProcessWideRegistryIsCreatedOnce) {
  StateMachineMgr& registry = theStateMachineMgr();
  // Both calls must give the same object, because code in different places finds its machines
  // through it.
  EXPECT_EQ(&theStateMachineMgr(), &registry);
  EXPECT_EQ(registry.get("nothing-here")->status(), -1);
}

// The library back to start-up: the process-wide registry forgets every
// machine (their names give the error machine and can be registered again)
// and no state-machine timer stays armed, however many were.
TEST(ProxyReset, ForgetsEveryMachineAndDisarmsEveryTimer) {
  StateMachineMgr& registry = theStateMachineMgr();
  std::vector<std::string> log;
  // The registry is shared by the whole process, so these names carry a prefix that sets them
  // apart from other machines in it.
  RelayMachine first("reset:first", registry, log);
  RelayMachine second("reset:second", registry, log);
  registry.add(&first);
  registry.add(&second);
  first.start();
  second.start();
  StateMachineTimer soon("soon");
  StateMachineTimer later("later");
  soon.post(&first, Msg(kReceived, 0, 0), HSMBaseTime);
  // One timer is due on the first base tick and the other on the second, so the two ticks after
  // the reset would deliver both messages if either timer were still armed.
  later.post(&second, Msg(kReceived, 0, 0), 2 * HSMBaseTime);

  PROXY_Reset();
  ASSERT_EQ(registry.get("reset:first")->status(), -1);
  ASSERT_EQ(registry.get("reset:second")->status(), -1);
  EXPECT_FALSE(soon.isArmed());
  EXPECT_FALSE(later.isArmed());
  StateMachineTimer::tick(0);
  StateMachineTimer::tick(0);
  EXPECT_FALSE(first.hasQueued());
  EXPECT_FALSE(second.hasQueued());
  // Registering a name that is still taken stops the program, so this also shows that the name was
  // freed.
  registry.add(&first);
  EXPECT_EQ(registry.get("reset:first"), &first);

  // The registry outlives the two local machines, so it has to forget the first one again before
  // they are destroyed.
  PROXY_Reset();
}

}  // namespace
