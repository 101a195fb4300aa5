// A text command client's bytes, as they arrive, into one connection of the
// server over a tree holding a variable of every kind (KindsTree.h), the
// command kinds without processes (below): line cutting, parameters, every
// command on every kind. The bytes are fed in the chunks a peer might send
// (the first byte picks the chunk size, and by its top bits what the
// command-backed text's child prints and how it ends) and the replies are
// drained as a client would read them. A byte 0x80 + k stands for the k-th
// path of the tree, so mutations reach real variables as easily as any other
// text.
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ChildCommand.h"
#include "CommandReading.h"
#include "KindsTree.h"
#include "QIOHooks.h"
#include "QVInteger.h"
#include "QVPath.h"
#include "QVSocket.h"
#include "QVSystemCommand.h"
#include "QVTree.h"
#include "QueuedSocket.h"
#include "RemoteVariableIo.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {
// Odd event ids find a machine, even ones do not.
int takeOddEvents(const QuilAddress&, uint16_t id, uint16_t, uint16_t) { return id & 1; }

// Takes every request; answers come from nobody.
class QuietIo : public RemoteVariableIo {
 public:
  int Set(const QVPathPair&, unsigned char, const unsigned char*, unsigned char,
          const unsigned char*, unsigned short) override {
    return 0;
  }
  int Get(const QVPathPair&, unsigned char, const unsigned char*) override { return 0; }
  int WaitIdle(const PATH&) override { return 1; }
} quietIo;

// The tree's command kinds start shell processes, the command-backed text
// when it is read and the starter at each start: a process or two per
// input held the target to a few dozen inputs a second. The server reaches
// the starter only through what every variable offers, so a stand-in that
// answers as it does and starts nothing takes its place. The text stays the
// real variable, its child made by a launcher that starts no process: the
// input's first byte says what the child prints and how it ends, so the
// variable's reading of a child's output and end, and the answers to its
// readers, are fuzzed with the rest.
const int kReadOnly = 1;

// A starter that starts nothing: it takes 1 and reads 0 again at once.
class QuietStarter : public QVInteger {
 public:
  QuietStarter() : QVInteger(0, "starter", 0, 1, 0, 1) {}
  using QVInteger::set;
  int set(int value, bool check) override {
    if (check) {
      const QVError refused = checkSet(value);
      if (refused != 0) return refused;
    }
    return value == 0 ? QV_UNCHANGED : QV_CHANGED;
  }
};

// A child without a process: at its start it has written its output and,
// unless it hangs until it is ended, exited. Its exit is an event counter
// that the run watches. The input's first byte, by its top bits, says what
// it prints and how it ends; 0 is the plain case, "up" and success.
class StandInChild : public ChildCommand::Launcher {
 public:
  StandInChild(uint8_t first, const std::string& input) {
    const std::string part = input.substr(0, kOutputMax);
    switch (first >> 6) {
      case 1: output_ = part; break;
      case 2: succeeds_ = false; break;
      case 3:
        output_ = part.substr(0, part.size() / 2);
        hangs_ = true;
        break;
      default: break;
    }
  }
  ~StandInChild() override { release(); }
  StandInChild(const StandInChild&) = delete;
  StandInChild& operator=(const StandInChild&) = delete;

  bool launch(const std::string&, int output, pid_t& id, int& exitFd) override {
    if (!output_.empty() && write(output, output_.data(), output_.size()) < 0) return false;
    exitFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (exitFd < 0) return false;
    release();
    exit_ = dup(exitFd);
    id = ++runs_;
    if (!hangs_) end(id);
    return true;
  }
  void end(pid_t) override {
    const uint64_t exited = 1;
    if (exit_ >= 0 && write(exit_, &exited, sizeof exited) < 0) release();
  }
  bool collect(pid_t) override {
    release();
    return succeeds_;
  }

 private:
  // What an empty pipe surely takes without a wait.
  static constexpr size_t kOutputMax = 4096;

  void release() {
    if (exit_ >= 0) close(exit_);
    exit_ = -1;
  }

  std::string output_ = "up";
  bool succeeds_ = true;
  bool hangs_ = false;
  int exit_ = -1;
  pid_t runs_ = 0;
};

// The text's runs are dated by a clock that stands still: within an input a
// good value stays fresh and a failure is not tried again, whatever the
// machine's speed.
long long stillClock() { return 0; }

void standInForCommands(CSocketManager& manager, StandInChild& child) {
  const std::string root = kindstree::kRoot;
  const QVPath text(root + ".5");
  const QVPath starter(root + ".6");
  CommandReading::Means means;
  means.clock = stillClock;
  means.timeLimitMs = ChildCommand::kNoTimeLimit;
  means.launcher = &child;
  theQVTree.remove(text);
  theQVTree.add(text,
                new QVSystemCommand("printf up", "command", kReadOnly, manager,
                                    CommandReading::Refresh::kWhenStale, means),
                false);
  theQVTree.remove(starter);
  theQVTree.add(starter, new QuietStarter, false);
}

const unsigned char kFirstPathByte = 0x80;

// The input as the client sends it: path bytes written out, and 'X', which
// would end the process, the one command left out.
std::string clientText(const uint8_t* data, size_t size) {
  const std::vector<std::string>& paths = kindstree::paths();
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const unsigned byte = data[i];
    if (byte >= kFirstPathByte && byte - kFirstPathByte < paths.size()) {
      text += paths[byte - kFirstPathByte];
    } else {
      text += byte == 'X' ? 'x' : static_cast<char>(byte);
    }
  }
  return text;
}

void drain(int fd) {
  char buffer[4096];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  const size_t chunk = 1 + data[0] % 64 * 17;
  const std::string input = clientText(data + 1, size - 1);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  QIO_InstallHooks({takeOddEvents, nullptr});
  QVIo_install(&quietIo);
  StandInChild child(data[0], input);
  CSocketManager manager;
  kindstree::add(manager);
  CSocket* socket = new CQueuedSocket(fds[0], "QVSocketF", 64 * 1024);
  new QVSocket(socket);
  standInForCommands(manager, child);

  size_t sent = 0;
  bool ended = false;
  int served = 1;
  while (served != 0) {
    if (sent < input.size()) {
      size_t count = std::min(chunk, input.size() - sent);
      ssize_t written = send(fds[1], input.data() + sent, count, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (written > 0) sent += static_cast<size_t>(written);
    }
    // The end of the input is the client's close, so a read never waits.
    if (sent == input.size() && !ended) {
      shutdown(fds[1], SHUT_WR);
      ended = true;
    }
    served = socket->HandleInput(manager);
    // The command-backed text's child: its output and end.
    manager.Wait(0);
    manager.Dispatch();
    drain(fds[1]);
  }
  delete socket;
  close(fds[1]);
  // Whatever the input redirected writes nowhere again.
  RedirectAllDebugStreams("n");
  kindstree::remove();
  if (theQVTree.exists(QVPath("10"))) theQVTree.remove(QVPath("10"));
  return 0;
}
