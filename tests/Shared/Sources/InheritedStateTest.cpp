// A program's start makes the process state its parent left it its own. Each
// case runs in a child of its own, put in the parent's state before it
// claims; it describes what it then has on a descriptor of its own, since
// its standard ones may be closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "InheritedState.h"
#include "ParentState.h"
#include "ProgramTestUtil.h"

namespace {

std::string dispositionOf(int signalNumber) {
  struct sigaction action = {};
  sigaction(signalNumber, nullptr, &action);
  if (action.sa_handler == SIG_DFL) return "default";
  return action.sa_handler == SIG_IGN ? "ignored" : "handled";
}

std::string descriptorTarget(int descriptor) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "closed";
}

// "0:<target> 1:<target> 2:<target> new:<where a new descriptor goes>
// blocked:<how many> TERM:<disposition> CHLD:<...> HUP:<...>"
std::string describeProcessState() {
  std::string text;
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    text += std::to_string(descriptor) + ":" + descriptorTarget(descriptor) + " ";
  const int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
  text += std::string("new:") + (opened > STDERR_FILENO ? "above 2" : std::to_string(opened));
  close(opened);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  int count = 0;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    count += sigismember(&blocked, signalNumber) == 1 ? 1 : 0;
  text += " blocked:" + std::to_string(count);
  text += " TERM:" + dispositionOf(SIGTERM) + " CHLD:" + dispositionOf(SIGCHLD) +
          " HUP:" + dispositionOf(SIGHUP);
  return text;
}

struct Case {
  const char* name;
  std::function<void()> enter;
  // Each must show in the description.
  std::vector<std::string> shown;
};

const std::string kClaimed = "new:above 2 blocked:0 TERM:default CHLD:default";

TEST(InheritedState, ClaimMakesWhatTheParentLeftTheProgramsOwn) {
  const Case cases[] = {
      {"standard descriptors closed",
       [] { enterParentState(ParentState::kStandardDescriptorsClosed); },
       {"0:/dev/null 1:/dev/null 2:/dev/null", kClaimed, "HUP:default"}},
      {"SIGTERM ignored",
       [] { enterParentState(ParentState::kTermIgnored); },
       {kClaimed, "HUP:default"}},
      {"every signal blocked",
       [] { enterParentState(ParentState::kEverySignalBlocked); },
       {kClaimed, "HUP:default"}},
      {"SIGCHLD ignored", [] { signal(SIGCHLD, SIG_IGN); }, {kClaimed, "HUP:default"}},
      // A parent that ignores a hang-up for the program (nohup) means it to
      // go on after one.
      {"SIGHUP ignored", [] { signal(SIGHUP, SIG_IGN); }, {kClaimed, "HUP:ignored"}},
  };
  const std::string reportFile = ::testing::TempDir() + "inherited_" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = runInChild([&] {
      const int report = open(reportFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      // The hang-up is the parent's to choose and claim leaves it as it
      // comes: the child starts from the default, not from whatever the
      // runner has (nohup ignores it).
      signal(SIGHUP, SIG_DFL);
      c.enter();
      InheritedState::claim();
      const std::string described = describeProcessState();
      _exit(write(report, described.data(), described.size()) ==
                    static_cast<ssize_t>(described.size())
                ? EXIT_SUCCESS
                : EXIT_FAILURE);
    });
    ASSERT_EQ(result.exitStatus, EXIT_SUCCESS) << result.err;
    const std::string described = readFile(reportFile);
    for (const std::string& part : c.shown)
      EXPECT_NE(described.find(part), std::string::npos) << part << " not in " << described;
  }
  unlink(reportFile.c_str());
}

// A stop request that came while the parent's mask held it ends the program
// as it claims its state, not at whatever later moment would let it in;
// ignored by the parent as well, it is taken under the program's own
// disposition, so the request is not lost.
TEST(InheritedState, ATermThatWaitedBlockedEndsTheProgramAtTheClaim) {
  constexpr int kNotPending = 3;  // the request was not left waiting at the claim
  const struct {
    const char* name;
    std::vector<ParentState> states;
  } cases[] = {
      {"at its default", {ParentState::kEverySignalBlocked}},
      {"ignored", {ParentState::kTermIgnored, ParentState::kEverySignalBlocked}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = runInChild([&] {
      signal(SIGTERM, SIG_DFL);
      for (ParentState state : c.states) enterParentState(state);
      raise(SIGTERM);
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGTERM) != 1) _exit(kNotPending);
      InheritedState::claim();
      _exit(EXIT_SUCCESS);
    });
    EXPECT_FALSE(result.exited) << "exit status " << result.exitStatus;
    EXPECT_EQ(result.signal, SIGTERM);
  }
}

}  // namespace
