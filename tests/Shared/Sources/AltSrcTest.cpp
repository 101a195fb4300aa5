#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "AltSrc.h"

namespace {

TEST(ExecuteCommand, CollectsOutputAndReportsExitStatus) {
  struct Case {
    const char* command;
    int result;
    std::string output;
  };
  const Case cases[] = {
      {"printf 'a\\nb\\n'", 0, "a\nb\n"},
      {"printf x; exit 1", -1, "x"},
      {"true", 0, ""},
      {"no-such-command-here 2>/dev/null", -1, ""},
      {"printf 'a\\0b'", 0, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    std::string output = "left from before";
    EXPECT_EQ(ExecuteCommand(c.command, output), c.result) << c.command;
    EXPECT_EQ(output, c.output) << c.command;
  }
}

TEST(ExecuteCommand, CollectsOutputLongerThanOneRead) {
  std::string output;
  ASSERT_EQ(ExecuteCommand("head -c 5000 /dev/zero | tr '\\0' y", output), 0);
  EXPECT_EQ(output, std::string(5000, 'y'));
}

TEST(ExecuteCommand, BufferCopyStopsAtItsSize) {
  char buffer[12];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(ExecuteCommand("printf 0123456789", buffer, 5), 0);
  EXPECT_STREQ(buffer, "0123");
  EXPECT_EQ(std::string(buffer + 5, 7), std::string(7, '#'));

  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(ExecuteCommand("printf ab; exit 2", buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "ab");

  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(ExecuteCommand("printf 0123456789", buffer, 0), 0);
  EXPECT_EQ(buffer[0], '#');

  EXPECT_EQ(ExecuteCommand("true", nullptr, 0), 0);
  EXPECT_EQ(ExecuteCommand(nullptr, buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "");
}

bool waitForFile(const std::string& path) {
  struct stat info;
  for (int i = 0; i < 500; ++i) {
    if (stat(path.c_str(), &info) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// waitpid of any child without blocking: -1 with ECHILD when there is none.
bool hasNoChildren() {
  errno = 0;
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(SpawnSystemCommand, RunsDetachedAndLeavesNoZombies) {
  char dir[] = "/tmp/spawnXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string marker = std::string(dir) + "/done";
  const std::string go = std::string(dir) + "/go";

  // The call returns before the command ends: the command waits for a file
  // that the test writes only once the call is back (and gives up after 30 s,
  // so that a call that waits for it fails instead of hanging).
  const std::string waitForGo =
      "i=0; while [ ! -e " + go + " ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done";
  EXPECT_EQ(SpawnSystemCommand(waitForGo + "; touch " + marker), 0);
  struct stat info;
  EXPECT_NE(stat(marker.c_str(), &info), 0) << "the call waited for the command";
  EXPECT_TRUE(hasNoChildren());
  close(open(go.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_TRUE(waitForFile(marker));

  // The command's own status is not seen; many commands pile up no children.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SpawnSystemCommand("exit 3"), 0);
  EXPECT_TRUE(hasNoChildren());

  // Command status through popen still works after spawning.
  std::string output;
  EXPECT_EQ(ExecuteCommand("exit 4", output), -1);
  EXPECT_EQ(ExecuteCommand("exit 0", output), 0);

  unlink(marker.c_str());
  unlink(go.c_str());
  rmdir(dir);
}

}  // namespace
