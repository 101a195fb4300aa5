#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandProcesses.h"
#include "DevicePath.h"
#include "QVBranch.h"
#include "QVGpioReg.h"
#include "QVObservable.h"
#include "QVObserver.h"
#include "QVSystemCommand.h"
#include "QVTree.h"
#include "SocketManager.h"

namespace {

// A temporary device tree: DEVICE_ROOT points at it while the fixture lives.
class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qvext-devXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    setenv("DEVICE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("DEVICE_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + relative).parent_path());
    std::ofstream out(root_ + relative, std::ios::trunc);
    out << text;
  }
  std::string read(const std::string& relative) {
    std::ifstream in(root_ + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& relative) {
    return std::filesystem::exists(root_ + relative);
  }

  // A board script under /opt/halvaine/scripts; returns its command line.
  std::string script(const std::string& name, const std::string& body) {
    std::string relative = "/opt/halvaine/scripts/" + name;
    write(relative, "#!/bin/sh\n" + body);
    chmod((root_ + relative).c_str(), 0755);
    return devicePath(relative);
  }

  // A sysfs line with its direction and level.
  void gpio(int line, const std::string& direction, const std::string& level) {
    std::string dir = "/sys/class/gpio/gpio" + std::to_string(line);
    write(dir + "/direction", direction + "\n");
    write(dir + "/value", level + "\n");
  }

  std::string root_;
};

class IntegerWatch : public QVObserver {
 public:
  IntegerWatch() : QVObserver("watch") {}
  void notify(QVBase& variable) override {
    int value = -1;
    variable.get(value);
    values.push_back(value);
  }
  std::vector<int> values;
};

// Polls for a file the spawned command writes; it runs detached.
bool waitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

using QVSystemCommandTest = DeviceRootTest;
using QVGpioRegTest = DeviceRootTest;

// A reader of a variable of the tree: what it was told, in order; a
// failure reads "<failed>".
class Reader : public QVObserver {
 public:
  Reader() : QVObserver("reader") {}
  void notify(QVBase& variable) override {
    std::string value;
    if (variable.err() != QV_OK || variable.get(value) != QV_OK) value = "<failed>";
    told.push_back(value);
  }
  std::vector<std::string> told;
};

// A command-backed text at 60 whose command the fixture's loop serves.
class CommandLeafTest : public DeviceRootTest {
 protected:
  void add(const std::string& command, int flags = 0) {
    theQVTree.add(kPath, make(command, flags), false);
  }
  // The variable on the fixture's clock.
  QVSystemCommand* make(const std::string& command, int flags = 0,
                        long long timeLimitMs = CommandReading::kTimeLimitMs) {
    CommandReading::Means means;
    means.clock = [this] { return now_; };
    means.timeLimitMs = timeLimitMs;
    return new QVSystemCommand(command, "command", flags, loop_,
                               CommandReading::Refresh::kWhenStale, means);
  }
  void TearDown() override {
    if (theQVTree.exists(kPath)) theQVTree.remove(kPath);
    DeviceRootTest::TearDown();
  }
  // Subscribes the reader as a one-shot read does; true once it is told.
  bool readInto(Reader& reader, size_t tellings = 1) {
    theQVTree.subscribe(kPath, reader, false);
    return serveUntil([&] { return reader.told.size() >= tellings; });
  }
  bool serveUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      loop_.Wait(50);
      loop_.Dispatch();
    }
    return done();
  }
  int runs() {
    const std::string text = read("/runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  const QVPath kPath{"60"};
  CSocketManager loop_;
  long long now_ = 1000;
};

// The read starts the command; its readers hear when it has run, and the
// whole output, line ends included, is the value. A read answers that value
// at once while it is fresh; a later read runs the command again.
TEST_F(CommandLeafTest, ReadersAreToldTheWholeOutputWhenTheRunEnds) {
  write("/level", "a");
  add(script("progress.sh",
             "echo run >> \"$DEVICE_ROOT/runs\"\n"
             "cat \"$DEVICE_ROOT/level\"; echo\n"),
      QVLeaf::ReadOnly);
  std::string value = "untouched";
  EXPECT_EQ(theQVTree.get(kPath, value), 0);
  EXPECT_EQ(value, "");

  // Two readers during one run share it.
  Reader first, second;
  theQVTree.subscribe(kPath, first, false);
  EXPECT_TRUE(first.told.empty()) << "told before the command ran";
  ASSERT_TRUE(readInto(second));
  ASSERT_TRUE(serveUntil([&] { return !first.told.empty(); }));
  EXPECT_EQ(first.told, std::vector<std::string>{"a\n"});
  EXPECT_EQ(second.told, std::vector<std::string>{"a\n"});
  EXPECT_EQ(runs(), 1);
  theQVTree.unsubscribe(kPath, first);
  theQVTree.unsubscribe(kPath, second);

  write("/level", "bc");
  now_ += CommandReading::kFreshForMs - 1;
  Reader fresh;
  theQVTree.subscribe(kPath, fresh, false);
  EXPECT_EQ(fresh.told, std::vector<std::string>{"a\n"}) << "told at once";
  EXPECT_EQ(runs(), 1);
  theQVTree.unsubscribe(kPath, fresh);
  now_ += 1;
  Reader later;
  ASSERT_TRUE(readInto(later));
  EXPECT_EQ(later.told, std::vector<std::string>{"bc\n"});
  EXPECT_EQ(runs(), 2);
  theQVTree.get(kPath, value);
  EXPECT_EQ(value, "bc\n");
  theQVTree.unsubscribe(kPath, later);
  // A read-only variable refuses checked writes; the command is its source.
  EXPECT_EQ(theQVTree.set(kPath, std::string("x"), true), -1);
}

// A failed run leaves the last good output, which its readers are told; with
// no good output they are told of the failure, as of a remote value whose
// request timed out, and a reader that comes before the retry is told at once.
TEST_F(CommandLeafTest, AFailedRunAnswersTheLastGoodValueOrTheFailure) {
  write("/status", "0");
  add(script("flaky.sh",
             "echo run >> \"$DEVICE_ROOT/runs\"\n"
             "echo partial\n"
             "exit $(cat \"$DEVICE_ROOT/status\")\n"));
  Reader good;
  ASSERT_TRUE(readInto(good));
  theQVTree.unsubscribe(kPath, good);
  write("/status", "1");
  now_ += CommandReading::kFreshForMs;
  Reader afterFailure;
  ASSERT_TRUE(readInto(afterFailure));
  EXPECT_EQ(afterFailure.told, std::vector<std::string>{"partial\n"});
  theQVTree.unsubscribe(kPath, afterFailure);
  EXPECT_EQ(theQVTree.getQV(kPath).checkGet(), 0) << "the last good value, without a run";
  EXPECT_EQ(runs(), 2);
  theQVTree.remove(kPath);

  add(devicePath("/opt/halvaine/scripts/none.sh") + " 2>/dev/null");
  Reader failed;
  ASSERT_TRUE(readInto(failed));
  EXPECT_EQ(failed.told, std::vector<std::string>{"<failed>"});
  Reader beforeTheRetry;
  theQVTree.subscribe(kPath, beforeTheRetry, false);
  EXPECT_EQ(beforeTheRetry.told, std::vector<std::string>{"<failed>"});
  EXPECT_EQ(failed.told.size(), 2u) << "a waiting reader hears the failure again";
  EXPECT_EQ(theQVTree.getQV(kPath).checkGet(), -1);
  theQVTree.unsubscribe(kPath, failed);
  theQVTree.unsubscribe(kPath, beforeTheRetry);
}

// An observable with the variable in it, as the tree wraps one: no tree.
std::unique_ptr<QVObservable> observed(QVSystemCommand* variable) {
  auto observable = std::make_unique<QVObservable>(variable);
  observable->init(*observable);
  return observable;
}

// The variable answers the readers that wait for a run itself, through the
// observable that keeps them, whoever holds it and in whatever order it is
// asked: here no tree calls it.
TEST_F(CommandLeafTest, TheVariableAnswersItsReadersItselfOutsideTheTree) {
  write("/level", "a");
  const std::string command = script("level.sh",
                                     "echo run >> \"$DEVICE_ROOT/runs\"\n"
                                     "cat \"$DEVICE_ROOT/level\"\n");
  std::unique_ptr<QVObservable> variable = observed(make(command));
  // A subscription alone starts the read; a reader that lets go before its
  // end is not told.
  Reader waits, leaves;
  variable->subscribe(waits, false);
  variable->subscribe(leaves, false);
  variable->unsubscribe(leaves);
  ASSERT_TRUE(serveUntil([&] { return !waits.told.empty(); }));
  EXPECT_EQ(waits.told, std::vector<std::string>{"a"});
  EXPECT_TRUE(leaves.told.empty());
  variable->unsubscribe(waits);

  // A read asked for before the reader came answers it as well.
  write("/level", "b");
  now_ += CommandReading::kFreshForMs;
  EXPECT_EQ(variable->checkGet(), -1);
  Reader later;
  variable->subscribe(later, false);
  ASSERT_TRUE(serveUntil([&] { return !later.told.empty(); }));
  EXPECT_EQ(later.told, std::vector<std::string>{"b"});
  variable->unsubscribe(later);
  EXPECT_EQ(variable->checkGet(), 0) << "fresh";
  std::string value;
  EXPECT_EQ(variable->get(value), 0);
  EXPECT_EQ(value, "b");
  EXPECT_EQ(runs(), 2);

  // A failure is told to the readers that wait, and at once to one that
  // comes before the retry.
  std::unique_ptr<QVObservable> failing =
      observed(make(devicePath("/opt/halvaine/scripts/none.sh") + " 2>/dev/null"));
  Reader failed, beforeTheRetry;
  failing->subscribe(failed, false);
  ASSERT_TRUE(serveUntil([&] { return !failed.told.empty(); }));
  EXPECT_EQ(failed.told, std::vector<std::string>{"<failed>"});
  failing->unsubscribe(failed);
  failing->subscribe(beforeTheRetry, false);
  EXPECT_EQ(beforeTheRetry.told, std::vector<std::string>{"<failed>"});
}

// A run that hangs is ended at its time limit, with every process of it,
// and the readers that waited for it are told of the failure.
TEST_F(CommandLeafTest, AHangingRunIsEndedAtItsTimeLimit) {
  constexpr long long kLimitMs = 300;
  const std::string pidFile = root_ + "/pids";
  LeftoverProcesses leftovers(pidFile);
  theQVTree.add(kPath, make(hangingCommand(pidFile), 0, kLimitMs), false);
  Reader first, second;
  theQVTree.subscribe(kPath, first, false);
  theQVTree.subscribe(kPath, second, false);
  const std::vector<pid_t> pids = notedPids(pidFile, 2, std::chrono::seconds(10));
  ASSERT_TRUE(serveUntil([&] { return !first.told.empty() && !second.told.empty(); }));
  EXPECT_EQ(first.told, std::vector<std::string>{"<failed>"});
  EXPECT_EQ(second.told, std::vector<std::string>{"<failed>"});
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(processesEnd(pids, std::chrono::seconds(3)));
  theQVTree.unsubscribe(kPath, first);
  theQVTree.unsubscribe(kPath, second);
}

TEST_F(QVSystemCommandTest, AsyncCommandStartsOnOneAndReadsZero) {
  std::string command = script("update.sh", "echo run >> \"$DEVICE_ROOT/runs\"\n");
  QVObservable update(new QVAsyncSystemCommand(command, "InitiateUpdate"));
  update.init(update);
  IntegerWatch watch;
  update.subscribe(watch, true);

  EXPECT_EQ(update.set(1, true), 0);
  int value = -1;
  EXPECT_EQ(update.get(value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(watch.values, std::vector<int>{0});
  ASSERT_TRUE(waitFor([&] { return read("/runs") == "run\n"; }));

  EXPECT_EQ(update.set(0, true), 1);
  EXPECT_EQ(update.set(2, true), -1);
  EXPECT_EQ(watch.values.size(), 1u);
  // Give a wrongly started command time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read("/runs"), "run\n");
  update.unsubscribe(watch);
}

TEST_F(QVGpioRegTest, InputLinesAreTheBitsOfTheValue) {
  gpio(33, "in", "1");
  gpio(34, "in", "0");
  gpio(35, "in", "1");
  gpio(36, "in", "1");
  QVGpioReg idSwitch("/sys/class/gpio/gpio", 33, 4, "idSwitch", QVLeaf::ReadOnly);
  int value = 0;
  EXPECT_EQ(idSwitch.get(value), 0);
  EXPECT_EQ(value, -1);

  QVBranch parent("parent", 1);
  parent.init(parent);
  EXPECT_EQ(idSwitch.init(parent), 0);
  idSwitch.get(value);
  EXPECT_EQ(value, 13);

  // get alone does not read the lines.
  gpio(34, "in", "1");
  idSwitch.get(value);
  EXPECT_EQ(value, 13);
  EXPECT_EQ(idSwitch.checkGet(), 0);
  idSwitch.get(value);
  EXPECT_EQ(value, 15);

  EXPECT_EQ(idSwitch.set(1, false), -1);

  // A line that cannot be read ends the read with the higher bits gathered.
  std::filesystem::remove(root_ + "/sys/class/gpio/gpio34/value");
  EXPECT_EQ(idSwitch.checkGet(), -1);
  idSwitch.get(value);
  EXPECT_EQ(value, 12);
}

TEST_F(QVGpioRegTest, SingleOutputLineIsWrittenButNeverRead) {
  gpio(40, "out", "0");
  QVGpioReg trigger("/sys/class/gpio/gpio", 40, 1, "inTrigger", 0);
  QVBranch parent("parent", 1);
  parent.init(parent);
  EXPECT_EQ(trigger.init(parent), 0);

  EXPECT_EQ(trigger.set(1, true), 0);
  EXPECT_EQ(read("/sys/class/gpio/gpio40/value"), "1");
  EXPECT_EQ(trigger.set(1, true), 0);
  EXPECT_EQ(trigger.set(0, false), 0);
  EXPECT_EQ(read("/sys/class/gpio/gpio40/value"), "0");
  EXPECT_EQ(trigger.set(2, true), -1);
  EXPECT_EQ(trigger.set(-1, true), -1);
  EXPECT_EQ(read("/sys/class/gpio/gpio40/value"), "0");

  int value = 0;
  EXPECT_EQ(trigger.get(value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(trigger.checkGet(), -1);

  // A value file that cannot be opened for writing.
  std::filesystem::remove(root_ + "/sys/class/gpio/gpio40/value");
  std::filesystem::create_directory(root_ + "/sys/class/gpio/gpio40/value");
  EXPECT_EQ(trigger.set(1, true), -1);
}

TEST_F(QVGpioRegTest, GroupsThatCannotWorkRefuseEverything) {
  gpio(50, "out", "0");
  gpio(51, "out", "0");
  gpio(60, "in", "0");
  gpio(61, "out", "0");
  gpio(71, "in", "0");  // line 70 has no files at all
  struct Group {
    const char* what;
    int first;
    int count;
  };
  const Group groups[] = {
      {"two output lines", 50, 2},
      {"mixed directions", 60, 2},
      {"missing first direction file", 70, 2},
      {"missing later direction file", 71, 2},
  };
  for (const Group& g : groups) {
    SCOPED_TRACE(g.what);
    QVGpioReg group("/sys/class/gpio/gpio", g.first, g.count, g.what, 0);
    QVBranch parent("parent", 1);
    parent.init(parent);
    EXPECT_EQ(group.init(parent), -1);
    int value = 7;
    EXPECT_EQ(group.get(value), -1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(group.set(1, false), -1);
    EXPECT_EQ(group.checkGet(), -1);
  }
  EXPECT_EQ(read("/sys/class/gpio/gpio50/value"), "0\n");
}
