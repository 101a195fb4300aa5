#include "ChildCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "ShellChild.h"
#include "Socket.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {

// The largest read of one pass: a chatty command gets its share of the loop
// and no more.
constexpr size_t kReadChunk = 4096;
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

// The program's own children: shells that end with the program.
class ShellLauncher : public ChildCommand::Launcher {
 public:
  bool launch(const std::string& command, int output, pid_t& id, int& exitFd) override {
    const pid_t child = ShellChild::start(command, ShellChild::Policy::kEndsWithProgram, output);
    if (child == -1) return false;
    id = child;
    exitFd = processDescriptor(child);
    return true;
  }

  void end(pid_t id) override { ShellChild::end(id); }

  bool collect(pid_t id) override { return ShellChild::collect(id); }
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
