#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AltSrc.h"
#include "ChildProcess.h"
#include "CommandProcesses.h"
#include "ProgramTestUtil.h"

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

  // ExecuteCommand still sees its command's status after spawning.
  std::string output;
  EXPECT_EQ(ExecuteCommand("exit 4", output), -1);
  EXPECT_EQ(ExecuteCommand("exit 0", output), 0);

  unlink(marker.c_str());
  unlink(go.c_str());
  rmdir(dir);
}

// A field of /proc/<pid>/stat after the name: 0 is the state, 1 the parent,
// 3 the session. -1 when the process is gone.
long statField(pid_t pid, size_t field) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string value;
  for (size_t i = 0; i <= field; ++i) fields >> value;
  return fields ? std::stol(value) : -1;
}
constexpr size_t kParentField = 1;
constexpr size_t kSessionField = 3;

// The program a process runs; empty when it cannot be told.
std::string programOf(pid_t pid) {
  std::error_code unreadable;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable);
}

// The processes of a session.
std::vector<pid_t> sessionMembers(long session) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (statField(pid, kSessionField) == session) members.push_back(pid);
  }
  return members;
}

// What a program may set for itself and its commands must not take over:
// PIPE ignored (as the programs have it), USR1 ignored, USR2 blocked. Put
// back as the test ends.
// The first of the signals the C library keeps for its threads, ignored as
// make leaves it to the commands it starts: the C library will not change
// it, so only the kernel can be asked. Done where the kernel's sigaction is
// laid out as below; elsewhere the signal is left as it is.
class ReservedSignalIgnored {
 public:
  ReservedSignalIgnored() {
#if defined(__x86_64__) || defined(__aarch64__)
    KernelSigaction ignore = {};
    ignore.handler = SIG_IGN;
    syscall(SYS_rt_sigaction, kSignal, &ignore, &before_, sizeof(uint64_t));
#endif
  }
  ~ReservedSignalIgnored() {
#if defined(__x86_64__) || defined(__aarch64__)
    syscall(SYS_rt_sigaction, kSignal, &before_, nullptr, sizeof(uint64_t));
#endif
  }

 private:
  struct KernelSigaction {
    sighandler_t handler;
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
  };
  static constexpr int kSignal = 32;
  KernelSigaction before_ = {};
};

class ProgramSignalSettings {
 public:
  ProgramSignalSettings() {
    pipe_ = signal(SIGPIPE, SIG_IGN);
    user1_ = signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask_);
  }
  ~ProgramSignalSettings() {
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    signal(SIGUSR1, user1_);
    signal(SIGPIPE, pipe_);
  }

 private:
  ReservedSignalIgnored reserved_;
  sighandler_t pipe_;
  sighandler_t user1_;
  sigset_t mask_;
};

// The signal masks of "SigBlk: <mask>" and "SigIgn: <mask>" lines, as
// written, in hexadecimal.
std::map<std::string, std::string> signalMasks(const std::string& status) {
  std::map<std::string, std::string> masks;
  std::istringstream lines(status);
  std::string name, value;
  while (lines >> name >> value) masks[name] = value;
  return masks;
}

// The detached command is the shell itself from its start: no copy of the
// program waits for it, neither among its ancestors nor in its session. It
// takes over none of the program's signal settings, so a pipeline in it ends
// quietly when its reader is done, as from a terminal, instead of its writer
// complaining of a broken pipe.
TEST(SpawnSystemCommand, TheCommandIsAShellWithNoneOfTheProgramsSettings) {
  char dir[] = "/tmp/spawnXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  LeftoverProcesses leftovers(folder + "/pid");
  const std::string go = folder + "/go";
  {
    ProgramSignalSettings programs;
    // The shell notes itself, then waits for the test to look at it (giving
    // up after 30 s, so that a test that stops halfway leaves no process).
    // Its masks are read by the shell itself: while it waits for a command
    // it has started, a shell blocks signals for a moment.
    EXPECT_EQ(SpawnSystemCommand("cd " + folder +
                                 " && echo $$ > pid"
                                 " && while read -r name value; do case $name in"
                                 " SigBlk:|SigIgn:) echo \"$name $value\";; esac;"
                                 " done < /proc/$$/status > signals"
                                 " && { yes | head -n 1 > /dev/null; } 2> complaints"
                                 " && touch ready; i=0; while [ ! -e go ] && [ $i -lt 3000 ];"
                                 " do sleep 0.01; i=$((i + 1)); done"),
              0);
  }
  ASSERT_TRUE(waitForFile(folder + "/ready"));
  const pid_t shell = static_cast<pid_t>(std::stol(readFile(folder + "/pid")));

  const std::string test = programOf(getpid());
  EXPECT_EQ(programOf(shell), std::filesystem::canonical("/bin/sh"));
  EXPECT_EQ(statField(shell, kSessionField), shell) << "a session of its own";
  for (long ancestor = statField(shell, kParentField); ancestor > 1;
       ancestor = statField(static_cast<pid_t>(ancestor), kParentField)) {
    EXPECT_NE(programOf(static_cast<pid_t>(ancestor)), test) << "ancestor " << ancestor;
  }
  for (pid_t member : sessionMembers(statField(shell, kSessionField)))
    EXPECT_NE(programOf(member), test) << "in the command's session: " << member;

  const std::map<std::string, std::string> masks = signalMasks(readFile(folder + "/signals"));
  const std::string none(16, '0');
  EXPECT_EQ(masks.count("SigBlk:") ? masks.at("SigBlk:") : "missing", none) << "blocked";
  EXPECT_EQ(masks.count("SigIgn:") ? masks.at("SigIgn:") : "missing", none) << "ignored";
  EXPECT_EQ(readFile(folder + "/complaints"), "");

  close(open(go.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_TRUE(processesEnd({shell}, std::chrono::seconds(10)));
  std::filesystem::remove_all(folder);
}

// The detached command outlives the program on purpose, so it must not share
// its session: a hang-up or a signal to the program's group would end it.
TEST(SpawnSystemCommand, TheCommandHasASessionOfItsOwn) {
  char dir[] = "/tmp/spawnXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string report = std::string(dir) + "/report";

  // Written to a scratch name and renamed, so the file is whole when seen.
  EXPECT_EQ(SpawnSystemCommand("awk '{ print $6 }' /proc/$$/stat >" + report + ".part && mv " +
                               report + ".part " + report),
            0);
  ASSERT_TRUE(waitForFile(report));

  std::istringstream text(readFile(report));
  long session = 0;
  text >> session;
  EXPECT_NE(session, 0);
  EXPECT_NE(session, static_cast<long>(getsid(0)));

  unlink(report.c_str());
  rmdir(dir);
}

// A command that lists its own descriptors, one "... N -> target" line each.
constexpr char kListDescriptors[] = "ls -l /proc/self/fd";

// The descriptors of such a listing by number, each with what it leads to;
// the lister's own hold on the folder it reads is left out.
std::map<int, std::string> listedDescriptors(const std::string& listing) {
  static const std::string kArrow = " -> ";
  std::map<int, std::string> descriptors;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find(kArrow);
    if (arrow == std::string::npos) continue;
    const std::string target = line.substr(arrow + kArrow.size());
    const bool listersFolder = target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                               target.compare(target.size() - 3, 3, "/fd") == 0;
    if (listersFolder) continue;
    const size_t number = line.rfind(' ', arrow - 1) + 1;
    descriptors[std::stoi(line.substr(number, arrow - number))] = target;
  }
  return descriptors;
}

void expectOnlyStandardDescriptors(const std::string& listing) {
  const std::map<int, std::string> held = listedDescriptors(listing);
  ASSERT_EQ(held.count(STDOUT_FILENO), 1u) << "not a listing: " << listing;
  EXPECT_LE(held.rbegin()->first, STDERR_FILENO) << listing;
}

// The program holds a listening socket that is not close-on-exec, as one a
// library opened would be: a command gets it all the same only if the
// starter passes on what it holds. A command left running with it would
// keep the port from the program's next start.
TEST(CommandDescriptors, ACommandGetsOnlyStandardInputOutputAndError) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  {
    SCOPED_TRACE("ExecuteCommand");
    std::string listing;
    EXPECT_EQ(ExecuteCommand(kListDescriptors, listing), 0);
    expectOnlyStandardDescriptors(listing);
  }

  char dir[] = "/tmp/spawnXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string part = std::string(dir) + "/part";
  const std::string done = std::string(dir) + "/done";
  {
    SCOPED_TRACE("SpawnSystemCommand");
    EXPECT_EQ(SpawnSystemCommand(std::string(kListDescriptors) + " > " + part + " && mv " + part +
                                 " " + done),
              0);
    EXPECT_TRUE(waitForFile(done));
    expectOnlyStandardDescriptors(readFile(done));
  }

  close(listener);
  unlink(done.c_str());
  rmdir(dir);
}

// A program started without standard input and error, whose own
// descriptors took their numbers (close-on-exec, as all of its own are): its
// command gets both all the same, on /dev/null. A shell started without them
// would hand their numbers to the pipes it makes.
TEST(CommandDescriptors, ACommandGetsStandardInputAndErrorWhereTheProgramHasNone) {
  const ChildResult result = runInChild([] {
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0 || ends[0] != STDIN_FILENO || ends[1] != STDERR_FILENO)
      _exit(EXIT_FAILURE);
    std::string listing;
    const int ran = ExecuteCommand(kListDescriptors, listing);
    fputs(listing.c_str(), stdout);
    fflush(stdout);
    _exit(ran == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
  });
  ASSERT_EQ(result.exitStatus, EXIT_SUCCESS) << result.out;
  std::map<int, std::string> held = listedDescriptors(result.out);
  EXPECT_EQ(held[STDIN_FILENO], "/dev/null") << result.out;
  EXPECT_EQ(held[STDERR_FILENO], "/dev/null") << result.out;
  EXPECT_EQ(held[STDOUT_FILENO].rfind("pipe:", 0), 0u) << result.out;
}

}  // namespace
