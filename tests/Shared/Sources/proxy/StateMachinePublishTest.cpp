// Publication of a machine's name, state and info under 6.6.4.0.a.b.c.
#include <gtest/gtest.h>

#include <string>

#include "ProxyTestSupport.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "StateMachine.h"

namespace {

class PublishedMachine : public StateMachine {
 public:
  // The three numbers become the last parts of the path: a machine at 0, 0, 115 is published below
  // 6.6.4.0.0.0.115, with its name at .0, its state at .1 and its info at .2.
  PublishedMachine(const std::string& name, int a, int b, int c)
      : StateMachine(name, a, b, c, &PublishedMachine::topHandler, 0),
        idle("idle", &top, &PublishedMachine::idleHandler),
        running("running", &top, &PublishedMachine::runningHandler) {}

  // Returns the text as it is at the time of the call, so a test can change infoText and see
  // whether a read asks again.
  std::string info() override { return infoText; }

  HSMState idle, running;
  std::string infoText = "first";
  static constexpr int kGo = 1;

 private:
  const Msg* topHandler(const Msg* msg) {
    if (msg->event == Msg::START) STATE_START(&idle);
    return nullptr;
  }
  const Msg* idleHandler(const Msg* msg) {
    // Events other than kGo, the machine's own messages included, go up to top, which consumes
    // them.
    if (msg->event != kGo) return msg;
    STATE_TRANSITION(&running);
    return nullptr;
  }
  const Msg* runningHandler(const Msg* msg) { return msg; }
};

std::string text(const char* path) {
  std::string value;
  // A failed read marks the test as failed and names the path, but the test goes on.
  EXPECT_EQ(theQVTree.get(QVPath(path), value), 0) << path;
  return value;
}

// Builds the branch 6.6.4.0 that the strovel schema provides, and removes
// everything below 6 again afterwards.
class StateMachinePublishTest : public ::testing::Test {
 protected:
  StateMachinePublishTest() {
    // From the shortest path to the longest, so each branch is added below one that already
    // exists.
    for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"}) {
      theQVTree.add(QVPath(path), new QVBranch("branch", 1), false);
    }
  }
  // The tree is shared by the process, so what one test published must not be found by the next.
  ~StateMachinePublishTest() override { theQVTree.remove(QVPath("6")); }
};

TEST_F(StateMachinePublishTest, StartPublishesNameStateAndInfo) {
  PublishedMachine machine("sys", 0, 0, 115);
  // Constructing the machine publishes nothing; the branches and leaves appear with start().
  EXPECT_FALSE(theQVTree.exists(QVPath("6.6.4.0.0")));
  machine.start();

  EXPECT_EQ(text("6.6.4.0.0.0.115.0"), "sys");
  EXPECT_EQ(text("6.6.4.0.0.0.115.1"), "idle");
  EXPECT_EQ(text("6.6.4.0.0.0.115.2"), "first");
  machine.infoText = "later";
  // The info changed without a transition, so the leaf has to ask the machine on each read and not
  // keep a copy from start-up.
  EXPECT_EQ(text("6.6.4.0.0.0.115.2"), "later");
  // A byte read (as the bus reads) refreshes the text at its first chunk.
  machine.infoText = "second";
  char bytes[8] = {};
  // At most seven of the eight zeroed bytes are filled, so the text stays terminated. "second" has
  // six characters, hence the result 6.
  EXPECT_EQ(theQVTree.get(QVPath("6.6.4.0.0.0.115.2"), bytes, 7, 0), 6u);
  EXPECT_EQ(std::string(bytes), "second");

  std::ostringstream dump;
  theQVTree.dump(dump, QVPath("6.6.4.0.0"), 0);
  EXPECT_NE(dump.str().find("(HsmTblEntry1)"), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("(HsmTblEntry2)"), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("(HsmTblEntry3)"), std::string::npos) << dump.str();

  // The info leaf is read-only; name and state are not.
  EXPECT_EQ(theQVTree.set(QVPath("6.6.4.0.0.0.115.2"), std::string("x"), true), -1);
  EXPECT_EQ(theQVTree.set(QVPath("6.6.4.0.0.0.115.0"), std::string("x"), true), 0);
}

TEST_F(StateMachinePublishTest, StateLeafFollowsTransitionsAndShowsDashesAfterDestruction) {
  {
    PublishedMachine machine("ui", 1, 2, 3);
    machine.start();
    EXPECT_EQ(text("6.6.4.0.1.2.3.1"), "idle");
    Msg go(PublishedMachine::kGo, 0, 0);
    // Sent straight to the machine without a registry pass. The state leaf is brought up to date
    // by the transition itself.
    machine.HSM::dispatch(&go);
    EXPECT_EQ(text("6.6.4.0.1.2.3.1"), "running");
    machine.infoText = "last words";
    EXPECT_EQ(text("6.6.4.0.1.2.3.2"), "last words");
  }
  // Destroying the machine leaves its three leaves in the tree. The name stays, the state turns to
  // dashes, and the info keeps the text read last.
  EXPECT_EQ(text("6.6.4.0.1.2.3.0"), "ui");
  EXPECT_EQ(text("6.6.4.0.1.2.3.1"), "---");
  // The leaf no longer reads through to the machine that is gone.
  EXPECT_EQ(text("6.6.4.0.1.2.3.2"), "last words");
}

TEST_F(StateMachinePublishTest, SecondMachineAtTheSameIndexTakesTheLeavesOver) {
  {
    PublishedMachine first("first", 1, 2, 3);
    // Starting it creates the leaves, and they remain after the end of this scope for the third
    // machine to find.
    first.start();
  }
  PublishedMachine second("second", 1, 2, 4);  // a sibling entry under 1.2
  second.start();
  // Has the index of the destroyed machine. Its start reuses the leaves under 1.2.3 instead of
  // failing on them, and the info leaf now reads from this machine.
  PublishedMachine again("again", 1, 2, 3);
  again.infoText = "again's info";
  again.start();
  EXPECT_EQ(text("6.6.4.0.1.2.3.0"), "again");
  EXPECT_EQ(text("6.6.4.0.1.2.3.1"), "idle");
  EXPECT_EQ(text("6.6.4.0.1.2.3.2"), "again's info");
  EXPECT_EQ(text("6.6.4.0.1.2.4.0"), "second");
}

TEST_F(StateMachinePublishTest, IllegalIndexIsLoggedAndNothingIsPublished) {
  struct Case {
    int a, b, c;
    const char* line;
  };
  // A first number of -1 means that the machine is not to be published, so that row expects
  // silence. The others are logged: 300 and 255 are too large, and -2 is not accepted in the
  // second place.
  const Case cases[] = {
      {-1, 5, 5, ""},
      {1, 2, 300, "StateMachine::addHsmTblNodes: illegal index 1:2:300\n"},
      {255, 255, 255, "StateMachine::addHsmTblNodes: illegal index 255:255:255\n"},
      {1, -2, 3, "StateMachine::addHsmTblNodes: illegal index 1:-2:3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StreamCapture notes(cproxy);
    {
      PublishedMachine machine("m", c.a, c.b, c.c);
      // Drops the notes written by the constructors, leaving only what start() writes.
      notes.clear();
      machine.start();
      const std::string line = c.line;
      // Once for the publication, once for the start's state change, once
      // per step of the initial descent.
      EXPECT_EQ(notes.text(), line + line + line);
      notes.clear();
    }
    EXPECT_EQ(notes.text(), c.line);  // and once at destruction
    std::ostringstream dump;
    theQVTree.dump(dump, QVPath("6.6.4.0"), 0);
    // Not even the outer levels of a rejected index may be created, for example the branch for 1
    // in 1:2:300.
    EXPECT_EQ(dump.str().find("HsmTblEntry"), std::string::npos) << dump.str();
  }
}

TEST(StateMachinePublishDeathTest, MissingBranchStopsTheProgram) {
  ChildResult result = runInChild([] {
    PublishedMachine machine("sys", 0, 0, 115);
    machine.start();
  });
  expectMessageAssertion(result, "Please populate the ExtIf.Common.Text branch and try again",
                         "theQVTree.exists(QVPath((PATH) {4, {6, 6, 4, 0}}))");
}

TEST(StateMachinePublishDeathTest, UnpublishedMachineNeedsNoBranch) {
  ChildResult result = runInChild([] {
    PublishedMachine machine("q", -1, -1, -1);
    machine.start();
  });
  // Without publication the branch is not asked for, so the child must end normally and write
  // nothing to its error output.
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.err, "");
}

}  // namespace
