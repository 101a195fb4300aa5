#include "ChildCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Socket.h"
#include "SocketManager.h"
#include "dbstrm.h"

extern char** environ;

namespace {

// The largest read of one pass: a chatty command gets its share of the loop
// and no more.
constexpr size_t kReadChunk = 4096;
// A child that could not become the command exits with this status.
constexpr int kNotStarted = 127;
constexpr long long kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;

// A descriptor that becomes readable when the process exits; -1 where the
// kernel has none. The kernel makes it close-on-exec.
int processDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// What the shell runs: the command as a background job it waits for. A shell
// runs a trap only once its foreground command has ended, but wait gives way
// to one at once; so the TERM that tells of the program's death ends the
// whole group at once, however long the command would still take.
std::string groupScript(const std::string& command) {
  return "trap 'kill -KILL 0' TERM\n{\n" + command + "\n} &\nwait $!\n";
}

// The forked child of a multi-threaded program, up to the shell: system
// calls only, nothing that allocates or locks.
[[noreturn]] void becomeCommand(pid_t program, int output, const char* script) {
  setpgid(0, 0);
  // A clean slate: nothing blocked and nothing ignored, as the program may
  // have it (an ignored TERM could not be trapped).
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    sigaction(signalNumber, &byDefault, nullptr);
  // The program's end reaches the shell as TERM. The kernel sends it when
  // the thread that forked ends, which is the program's loop thread.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != program) _exit(kNotStarted);  // it ended before the line above
  if (output == STDOUT_FILENO) {
    fcntl(output, F_SETFD, 0);
  } else if (dup2(output, STDOUT_FILENO) == -1) {
    _exit(kNotStarted);
  }
  // Nothing of the program's (its sockets, its listeners) stays open in the
  // command.
  closefrom(STDERR_FILENO + 1);
  const char* const argv[] = {"sh", "-c", script, nullptr};
  execve("/bin/sh", const_cast<char* const*>(argv), environ);
  _exit(kNotStarted);
}

class ShellLauncher : public ChildCommand::Launcher {
 public:
  bool launch(const std::string& command, int output, pid_t& id, int& exitFd) override {
    const std::string script = groupScript(command);
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child == -1) return false;
    if (child == 0) becomeCommand(program, output, script.c_str());
    // Both sides make the group, so it is there whichever runs first.
    setpgid(child, child);
    id = child;
    exitFd = processDescriptor(child);
    return true;
  }

  void end(pid_t id) override { kill(-id, SIGKILL); }

  bool collect(pid_t id) override {
    // Waited for without being collected: until the leader is collected the
    // group's number cannot name another group, so its leftovers can be
    // ended safely.
    siginfo_t info;
    int waited;
    while ((waited = waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOWAIT)) == -1 &&
           errno == EINTR) {
    }
    if (waited == -1) return false;
    kill(-id, SIGKILL);
    int status = 0;
    while (waitpid(id, &status, 0) == -1) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

}  // namespace

ChildCommand::Launcher& ChildCommand::shell() {
  static ShellLauncher launcher;
  return launcher;
}

// The read end of the child's standard output.
class ChildCommand::OutputPipe : public CSocket {
 public:
  OutputPipe(int readEnd, ChildCommand* owner) : CSocket(readEnd, "command output"), owner_(owner) {
    const int flags = fcntl(readEnd, F_GETFL);
    if (flags >= 0) fcntl(readEnd, F_SETFL, flags | O_NONBLOCK);
  }
  ~OutputPipe() override {
    if (owner_ != nullptr) owner_->output_ = nullptr;
  }
  int HandleInput(CSocketManager&) override {
    if (owner_ != nullptr) owner_->takeOutput();
    return 1;
  }
  void forgetOwner() { owner_ = nullptr; }

 private:
  ChildCommand* owner_;
};

// The child's process descriptor: readable once it has exited.
class ChildCommand::ExitWatch : public CSocket {
 public:
  ExitWatch(int processFd, ChildCommand* owner)
      : CSocket(processFd, "command exit"), owner_(owner) {}
  ~ExitWatch() override {
    if (owner_ != nullptr) owner_->exitWatch_ = nullptr;
  }
  // The owner takes this socket out of the loop (which deletes it) before
  // the result goes back: nothing here may be touched after the call.
  int HandleInput(CSocketManager&) override {
    if (owner_ != nullptr) owner_->childExited();
    return 1;
  }
  void forgetOwner() { owner_ = nullptr; }

 private:
  ChildCommand* owner_;
};

// A timer descriptor that becomes readable when the run has taken its time.
class ChildCommand::RunLimit : public CSocket {
 public:
  // Null when the kernel gives no timer.
  static RunLimit* make(long long milliseconds, ChildCommand* owner) {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return nullptr;
    struct itimerspec due = {};
    due.it_value.tv_sec = static_cast<time_t>(milliseconds / kMillisecondsPerSecond);
    due.it_value.tv_nsec =
        static_cast<long>(milliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond;
    if (timerfd_settime(fd, 0, &due, nullptr) != 0) {
      close(fd);
      return nullptr;
    }
    return new RunLimit(fd, owner);
  }
  ~RunLimit() override {
    if (owner_ != nullptr) owner_->limit_ = nullptr;
  }
  int HandleInput(CSocketManager&) override {
    uint64_t expirations = 0;
    if (read(sockfd, &expirations, sizeof expirations) > 0 && owner_ != nullptr)
      owner_->timeLimitPassed();
    return 1;
  }
  void forgetOwner() { owner_ = nullptr; }

 private:
  RunLimit(int fd, ChildCommand* owner) : CSocket(fd, "command time limit"), owner_(owner) {}

  ChildCommand* owner_;
};

ChildCommand::ChildCommand(CSocketManager& manager, const std::string& command, Ended ended,
                           Launcher& launcher)
    : manager_(manager), command_(command), ended_(std::move(ended)), launcher_(launcher) {}

ChildCommand::~ChildCommand() {
  releaseSockets();
  if (!running()) return;
  launcher_.end(child_);
  launcher_.collect(child_);
}

bool ChildCommand::start(long long timeLimitMs) {
  if (running()) return false;
  RunLimit* limit = nullptr;
  if (timeLimitMs > kNoTimeLimit) {
    limit = RunLimit::make(timeLimitMs, this);
    if (limit == nullptr) {
      cnetworking << "ChildCommand: no timer for the time limit: " << errno << std::endl;
      return false;
    }
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    cnetworking << "ChildCommand: no pipe for a child: " << errno << std::endl;
    delete limit;
    return false;
  }
  pid_t child = -1;
  int exitFd = -1;
  const bool launched = launcher_.launch(command_, ends[1], child, exitFd);
  const int launchError = errno;
  // Only the child writes.
  close(ends[1]);
  if (!launched) {
    cnetworking << "ChildCommand: cannot start a child: " << launchError << std::endl;
    close(ends[0]);
    delete limit;
    return false;
  }
  child_ = child;
  text_.clear();
  overflowed_ = false;
  timedOut_ = false;
  output_ = new OutputPipe(ends[0], this);
  manager_.AddConnection(output_);
  if (exitFd >= 0) {
    exitWatch_ = new ExitWatch(exitFd, this);
    manager_.AddConnection(exitWatch_);
  }
  if (limit != nullptr) {
    limit_ = limit;
    manager_.AddConnection(limit_);
  }
  return true;
}

ChildCommand::Read ChildCommand::readSome() {
  char chunk[kReadChunk];
  const ssize_t count = read(output_->GetSocketFD(), chunk, sizeof chunk);
  if (count < 0) return errno == EAGAIN || errno == EINTR ? Read::kNothing : Read::kEnd;
  if (count == 0) return Read::kEnd;
  const size_t room = kOutputLimit - text_.size();
  const size_t kept = static_cast<size_t>(count) < room ? static_cast<size_t>(count) : room;
  text_.append(chunk, kept);
  if (kept < static_cast<size_t>(count)) overflowed_ = true;
  return Read::kMore;
}

void ChildCommand::takeOutput() {
  if (readSome() != Read::kEnd) return;
  if (exitWatch_ == nullptr) {
    // No process descriptor: the child closes its output as it exits.
    finish(launcher_.collect(child_));
    return;
  }
  // The end stays readable: the pipe leaves the wait until the child's exit.
  manager_.StopReading(output_);
}

void ChildCommand::childExited() {
  // Whatever the child wrote before it exited is in the pipe now (a child
  // of its own that still holds the pipe is not waited for, nor read past
  // the output limit: one that keeps writing must not hold the loop here).
  while (output_ != nullptr && !overflowed_ && readSome() == Read::kMore) {
  }
  finish(launcher_.collect(child_));
}

void ChildCommand::timeLimitPassed() {
  cnetworking << "ChildCommand: \"" << command_ << "\" ran past its time limit: ended" << std::endl;
  timedOut_ = true;
  launcher_.end(child_);
}

void ChildCommand::finish(bool exitedWithZero) {
  releaseSockets();
  child_ = -1;
  const bool ok = exitedWithZero && !overflowed_ && !timedOut_;
  const std::string output = std::move(text_);
  text_.clear();
  ended_(ok, output);
}

void ChildCommand::releaseSockets() {
  if (output_ != nullptr) {
    output_->forgetOwner();
    manager_.RemoveConnection(output_);
    output_ = nullptr;
  }
  if (exitWatch_ != nullptr) {
    exitWatch_->forgetOwner();
    manager_.RemoveConnection(exitWatch_);
    exitWatch_ = nullptr;
  }
  if (limit_ != nullptr) {
    limit_->forgetOwner();
    manager_.RemoveConnection(limit_);
    limit_ = nullptr;
  }
}
