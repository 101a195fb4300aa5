// Commands run as children read by the select loop, and the values read
// from them: the loop goes on while a command runs, reads share a run, and a
// failed command is tried again only after the retry interval.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildCommand.h"
#include "CommandProcesses.h"
#include "CommandReading.h"
#include "DeviceRoot.h"
#include "SocketManager.h"
#include "SocketTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves the loop until done holds or the deadline passes; done's last word.
bool serveUntil(CSocketManager& manager, const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(10000)) {
  const auto end = Clock::now() + deadline;
  while (!done() && Clock::now() < end) {
    manager.Wait(50);
    manager.Dispatch();
  }
  return done();
}

struct Ended {
  int count = 0;
  bool ok = false;
  std::string output;
};

TEST(ChildCommand, ReportsTheOutputAndWhetherTheCommandSucceeded) {
  const std::string big(ChildCommand::kOutputLimit, 'y');
  const struct {
    const char* command;
    bool ok;
    std::string output;
  } cases[] = {
      {"printf 'a\\nb\\n'", true, "a\nb\n"},
      {"printf x; exit 1", false, "x"},
      {"exit 0", true, ""},
      {"/nonexistent/program 2>/dev/null", false, ""},
      // Drained to its end, so it never stalls on a full pipe; too much to be a value.
      {"head -c 200000 /dev/zero | tr '\\0' y", false, big},
      // A child of the command that keeps the output open does not hold the run.
      {"(sleep 3 &); printf done", true, "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CSocketManager manager;
    Ended ended;
    ChildCommand command(manager, c.command, [&](bool ok, const std::string& output) {
      ++ended.count;
      ended.ok = ok;
      ended.output = output;
    });
    ASSERT_TRUE(command.start());
    EXPECT_TRUE(command.running());
    ASSERT_TRUE(serveUntil(manager, [&] { return ended.count > 0; }));
    EXPECT_EQ(ended.ok, c.ok);
    EXPECT_EQ(ended.output, c.output);
    EXPECT_FALSE(command.running());
    EXPECT_EQ(ended.count, 1);
  }
}

// A slow command holds nobody up: another socket is served while it runs.
TEST(ChildCommand, TheLoopServesOtherSocketsWhileACommandRuns) {
  CSocketManager manager;
  DeviceRoot root;
  const std::string release = root.path() + "/release";
  bool ended = false;
  ChildCommand slow(manager, "while [ ! -e '" + release + "' ]; do sleep 0.05; done; printf late",
                    [&](bool ok, const std::string& output) {
                      ended = true;
                      EXPECT_TRUE(ok);
                      EXPECT_EQ(output, "late");
                    });
  int calls = 0;
  auto fds = makeSocketPair();
  manager.AddConnection(makeRecordedSocket(fds.first, "other peer", &calls));
  ASSERT_TRUE(slow.start());
  EXPECT_FALSE(slow.start()) << "one run at a time";
  for (int message = 1; message <= 3; ++message) {
    ASSERT_EQ(write(fds.second, "!", 1), 1);
    ASSERT_TRUE(serveUntil(manager, [&] { return calls == message; }));
    EXPECT_FALSE(ended);
  }
  root.write("/release", "");
  EXPECT_TRUE(serveUntil(manager, [&] { return ended; }));
  close(fds.second);
}

// A command still running when its owner goes is stopped with it.
TEST(ChildCommand, GoesWithItsOwnerWhileRunning) {
  CSocketManager manager;
  DeviceRoot root;
  const std::string pidFile = root.path() + "/pid";
  auto command = std::make_unique<ChildCommand>(
      manager, "echo $$ > '" + pidFile + "'; exec sleep 30", [](bool, const std::string&) {});
  ASSERT_TRUE(command->start());
  ASSERT_TRUE(serveUntil(manager, [&] { return root.read("/pid").size() > 1; }));
  const pid_t child = std::stoi(root.read("/pid"));
  command.reset();
  EXPECT_EQ(kill(child, 0), -1) << "killed and collected";
  manager.Wait(10);
  manager.Dispatch();
}

// Each run is a process group of its own, and no process of it outlives the
// run: neither what a finished command left behind, nor a run that passed
// its time limit, nor one whose owner went.
TEST(ChildCommand, NoProcessOfARunOutlivesIt) {
  constexpr long long kLimitMs = 300;
  enum class Ending { kFinishes, kPassesItsLimit, kOwnerGoes };
  const struct {
    const char* name;
    Ending ending;
  } cases[] = {{"finishes", Ending::kFinishes},
               {"passes its limit", Ending::kPassesItsLimit},
               {"owner goes", Ending::kOwnerGoes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSocketManager manager;
    DeviceRoot root;
    const std::string pidFile = root.path() + "/pids";
    LeftoverProcesses leftovers(pidFile);
    // A finished command leaves its sleeper behind.
    const std::string command = c.ending == Ending::kFinishes
                                    ? "(" + hangingCommand(pidFile) + " &); printf done"
                                    : "printf started; " + hangingCommand(pidFile);
    Ended ended;
    auto run =
        std::make_unique<ChildCommand>(manager, command, [&](bool ok, const std::string& output) {
          ++ended.count;
          ended.ok = ok;
          ended.output = output;
        });
    ASSERT_TRUE(
        run->start(c.ending == Ending::kPassesItsLimit ? kLimitMs : ChildCommand::kNoTimeLimit));
    const std::vector<pid_t> pids = notedPids(pidFile, 2, std::chrono::seconds(10));
    ASSERT_EQ(pids.size(), 2u);
    for (pid_t pid : pids) {
      const pid_t group = getpgid(pid);
      EXPECT_TRUE(group == -1 || group != getpgrp()) << "in the test's own group";
    }
    switch (c.ending) {
      case Ending::kFinishes:
        ASSERT_TRUE(serveUntil(manager, [&] { return ended.count > 0; }));
        EXPECT_TRUE(ended.ok);
        EXPECT_EQ(ended.output, "done");
        break;
      case Ending::kPassesItsLimit:
        ASSERT_TRUE(serveUntil(manager, [&] { return ended.count > 0; }));
        EXPECT_FALSE(ended.ok);
        EXPECT_EQ(ended.output, "started");
        break;
      case Ending::kOwnerGoes:
        run.reset();
        EXPECT_EQ(ended.count, 0);
        break;
    }
    EXPECT_TRUE(processesEnd(pids, std::chrono::seconds(3)));
  }
}

// However the program that runs a command ends, the command's processes end
// with it.
TEST(ChildCommand, ARunEndsWithItsProgram) {
  for (int signalNumber : {SIGKILL, SIGTERM, SIGABRT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    DeviceRoot root;
    const std::string pidFile = root.path() + "/pids";
    LeftoverProcesses leftovers(pidFile);
    const pid_t program = fork();
    ASSERT_NE(program, -1);
    if (program == 0) {
      // A fatal report's abort writes no core file here.
      const struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      CSocketManager manager;
      ChildCommand run(manager, hangingCommand(pidFile), [](bool, const std::string&) {});
      if (!run.start()) _exit(1);
      for (;;) pause();
    }
    leftovers.addChild(program);
    const std::vector<pid_t> pids = notedPids(pidFile, 2, std::chrono::seconds(10));
    kill(program, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(processesEnd(pids, std::chrono::seconds(3)));
  }
}

// A child that has exited with more than the output limit waiting in the
// pipe, as one whose leftover writer never stops would keep it: a stand-in
// that makes no process, with a pipe that holds it all.
class OverfullChild : public ChildCommand::Launcher {
 public:
  static constexpr int kWaiting = 4 * static_cast<int>(ChildCommand::kOutputLimit);

  ~OverfullChild() override {
    if (pipe_ >= 0) close(pipe_);
  }
  bool launch(const std::string&, int output, pid_t& id, int& exitFd) override {
    if (fcntl(output, F_SETPIPE_SZ, kWaiting) < kWaiting) return false;
    const std::string text(kWaiting, 'y');
    if (write(output, text.data(), text.size()) != kWaiting) return false;
    pipe_ = dup(output);
    exitFd = eventfd(1, EFD_CLOEXEC);
    id = 1;
    return exitFd >= 0;
  }
  void end(pid_t) override {}
  bool collect(pid_t) override { return true; }
  // What is still in the pipe.
  int unread() const {
    int count = -1;
    ioctl(pipe_, FIONREAD, &count);
    return count;
  }

 private:
  int pipe_ = -1;
};

// Once the child has exited, what it left in the pipe is read up to the
// output limit and no further: a writer it left behind that never stops
// would otherwise hold the loop.
TEST(ChildCommand, AFinishedRunIsNotReadPastItsOutputLimit) {
  CSocketManager manager;
  OverfullChild child;
  Ended ended;
  ChildCommand run(
      manager, "overfull",
      [&](bool ok, const std::string& output) {
        ++ended.count;
        ended.ok = ok;
        ended.output = output;
      },
      child);
  if (!run.start()) GTEST_SKIP() << "no pipe of " << OverfullChild::kWaiting << " bytes";
  ASSERT_TRUE(serveUntil(manager, [&] { return ended.count > 0; }));
  EXPECT_FALSE(ended.ok);
  EXPECT_EQ(ended.output, std::string(ChildCommand::kOutputLimit, 'y'));
  EXPECT_GT(child.unread(),
            OverfullChild::kWaiting - 2 * static_cast<int>(ChildCommand::kOutputLimit));
}

// A command under DEVICE_ROOT that counts its runs and answers as the file
// "answer" says: the text to print, or "fail".
class CommandReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("/answer", "first");
    command_ = "echo run >> '" + root_.path() + "/runs'; answer=$(cat '" + root_.path() +
               "/answer'); [ \"$answer\" != fail ] && printf %s \"$answer\"";
  }
  int runs() const {
    const std::string text = root_.read("/runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  std::unique_ptr<CommandReading> reading(CommandReading::Refresh refresh) {
    CommandReading::Means means;
    means.clock = [this] { return now_; };
    return std::make_unique<CommandReading>(
        manager_, command_, refresh, [this] { ++ended_; },
        [](const std::string& output) { return output != "refused"; }, means);
  }
  bool serveToEnd(int ends) {
    return serveUntil(manager_, [&] { return ended_ >= ends; });
  }

  DeviceRoot root_;
  CSocketManager manager_;
  std::string command_;
  long long now_ = 1000;
  int ended_ = 0;
};

using Answer = CommandReading::Answer;
using Refresh = CommandReading::Refresh;

TEST_F(CommandReadingTest, ReadsWhileARunIsUnderWayShareIt) {
  auto value = reading(Refresh::kWhenStale);
  EXPECT_EQ(value->settled(), Answer::kPending);
  for (int reader = 0; reader < 5; ++reader) EXPECT_EQ(value->read(), Answer::kPending);
  ASSERT_TRUE(serveToEnd(1));
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(value->settled(), Answer::kValue);
  EXPECT_EQ(value->value(), "first");

  // The value answers reads at once while it is fresh; the first read after
  // that fetches it afresh.
  root_.write("/answer", "second");
  for (long long age : {0LL, CommandReading::kFreshForMs - 1}) {
    now_ = 1000 + age;
    EXPECT_EQ(value->read(), Answer::kValue) << age;
    EXPECT_FALSE(value->running());
  }
  EXPECT_EQ(value->value(), "first");
  now_ = 1000 + CommandReading::kFreshForMs;
  EXPECT_EQ(value->read(), Answer::kPending);
  EXPECT_EQ(value->read(), Answer::kPending);
  ASSERT_TRUE(serveToEnd(2));
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(value->value(), "second");
}

TEST_F(CommandReadingTest, AFailedCommandIsTriedAgainOnlyAfterTheRetryInterval) {
  root_.write("/answer", "fail");
  auto value = reading(Refresh::kWhenStale);
  EXPECT_EQ(value->read(), Answer::kPending);
  ASSERT_TRUE(serveToEnd(1));
  EXPECT_EQ(value->settled(), Answer::kFailed);
  EXPECT_FALSE(value->hasValue());

  // Within the interval the failure is answered at once, without a run.
  for (long long step : {0LL, 1000LL, CommandReading::kRetryIntervalMs - 1}) {
    now_ = 1000 + step;
    EXPECT_EQ(value->read(), Answer::kFailed) << step;
    EXPECT_FALSE(value->running());
  }
  EXPECT_EQ(runs(), 1);

  now_ = 1000 + CommandReading::kRetryIntervalMs;
  root_.write("/answer", "back");
  EXPECT_EQ(value->read(), Answer::kPending);
  ASSERT_TRUE(serveToEnd(2));
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(value->settled(), Answer::kValue);
  EXPECT_EQ(value->value(), "back");
}

// A command that fails, or prints what is not a value, leaves the last good
// value, which reads answer until the retry.
TEST_F(CommandReadingTest, AFailureIsAnsweredWithTheLastGoodValue) {
  auto value = reading(Refresh::kWhenStale);
  value->read();
  ASSERT_TRUE(serveToEnd(1));
  int ends = 1;
  for (const char* failure : {"fail", "refused"}) {
    SCOPED_TRACE(failure);
    root_.write("/answer", failure);
    now_ += CommandReading::kRetryIntervalMs;
    EXPECT_EQ(value->read(), Answer::kPending);
    ASSERT_TRUE(serveToEnd(++ends));
    EXPECT_EQ(value->settled(), Answer::kValue);
    now_ += 10;
    EXPECT_EQ(value->read(), Answer::kValue);
    EXPECT_EQ(value->value(), "first");
    EXPECT_EQ(runs(), ends);
  }
}

TEST_F(CommandReadingTest, AKeptValueIsNotReadAgainUntilForgotten) {
  auto value = reading(Refresh::kKeepFirstGood);
  value->read();
  ASSERT_TRUE(serveToEnd(1));
  root_.write("/answer", "second");
  for (int reader = 0; reader < 3; ++reader) EXPECT_EQ(value->read(), Answer::kValue);
  EXPECT_EQ(value->value(), "first");
  EXPECT_EQ(runs(), 1);

  value->forget();
  EXPECT_EQ(value->read(), Answer::kPending);
  ASSERT_TRUE(serveToEnd(2));
  EXPECT_EQ(value->value(), "second");
}

}  // namespace
