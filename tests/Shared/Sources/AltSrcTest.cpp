#include "AltSrc.h"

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

  // The call returns before the command ends.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(SpawnSystemCommand("sleep 0.3; touch " + marker), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
  EXPECT_TRUE(hasNoChildren());
  EXPECT_TRUE(waitForFile(marker));

  // The command's own status is not seen; many commands pile up no children.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SpawnSystemCommand("exit 3"), 0);
  EXPECT_TRUE(hasNoChildren());

  // Command status through popen still works after spawning.
  std::string output;
  EXPECT_EQ(ExecuteCommand("exit 4", output), -1);
  EXPECT_EQ(ExecuteCommand("exit 0", output), 0);

  unlink(marker.c_str());
  rmdir(dir);
}

}  // namespace
