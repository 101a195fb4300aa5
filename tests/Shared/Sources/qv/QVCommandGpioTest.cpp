#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "DevicePath.h"
#include "QVBranch.h"
#include "QVGpioReg.h"
#include "QVObservable.h"
#include "QVObserver.h"
#include "QVSystemCommand.h"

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

TEST_F(QVSystemCommandTest, CheckGetStoresTheWholeOutputOfEachRun) {
  write("/level", "a");
  std::string command = script("progress.sh", "cat \"$DEVICE_ROOT/level\"; echo\n");
  QVSystemCommand progress(command, "onlineUpdateProgress", QVLeaf::ReadOnly);
  std::string value = "untouched";
  EXPECT_EQ(progress.get(value), 0);
  EXPECT_EQ(value, "");

  EXPECT_EQ(progress.checkGet(), 0);
  progress.get(value);
  EXPECT_EQ(value, "a\n");
  write("/level", "bc");
  EXPECT_EQ(progress.checkGet(), 0);
  progress.get(value);
  EXPECT_EQ(value, "bc\n");
  // A read-only variable refuses checked writes; the command is its source.
  EXPECT_EQ(progress.set(std::string("x"), true), -1);
}

TEST_F(QVSystemCommandTest, FailingCommandKeepsThePreviousValue) {
  write("/status", "0");
  std::string command = script("flaky.sh",
                               "echo partial\n"
                               "exit $(cat \"$DEVICE_ROOT/status\")\n");
  QVSystemCommand flaky(command, "flaky", 0);
  EXPECT_EQ(flaky.checkGet(), 0);
  write("/status", "1");
  EXPECT_EQ(flaky.checkGet(), -1);
  std::string value;
  flaky.get(value);
  EXPECT_EQ(value, "partial\n");

  QVSystemCommand missing(devicePath("/opt/halvaine/scripts/none.sh") + " 2>/dev/null", "missing", 0);
  EXPECT_EQ(missing.checkGet(), -1);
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
