#include "ChildCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Pipe.h"
#include "SocketManager.h"
#include "dbstrm.h"

extern char** environ;

namespace {

// The largest read of one pass: a chatty command gets its share of the loop
// and no more.
constexpr size_t kReadChunk = 4096;
constexpr int kCommandFailed = -1;

void setFlag(int fd, int command, int getCommand, int flag) {
  const int flags = fcntl(fd, getCommand);
  if (flags >= 0) fcntl(fd, command, flags | flag);
}

// A descriptor that becomes readable when the process exits; -1 where the
// kernel has none.
int processDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// Waits for a child known to have exited (or killed), through signals.
int collect(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return kCommandFailed;
  }
  return status;
}

}  // namespace

// The read end of the child's standard output.
class ChildCommand::OutputPipe : public CPipe {
 public:
  explicit OutputPipe(ChildCommand* owner) : CPipe("command output"), owner_(owner) {
    setFlag(pipe_[0], F_SETFL, F_GETFL, O_NONBLOCK);
    setFlag(pipe_[0], F_SETFD, F_GETFD, FD_CLOEXEC);
    setFlag(pipe_[1], F_SETFD, F_GETFD, FD_CLOEXEC);
  }
  ~OutputPipe() override {
    if (owner_ != nullptr) owner_->output_ = nullptr;
  }
  int HandleInput(CSocketManager&) override {
    if (owner_ != nullptr) owner_->takeOutput();
    return 1;
  }
  // Only the child writes; the end stays open in the program until the
  // child has its copy.
  void closeWriteEnd() {
    close(pipe_[1]);
    pipe_[1] = -1;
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

ChildCommand::ChildCommand(CSocketManager& manager, const std::string& command, Ended ended)
    : manager_(manager), command_(command), ended_(std::move(ended)) {}

ChildCommand::~ChildCommand() {
  releaseSockets();
  if (!running()) return;
  kill(child_, SIGKILL);
  collect(child_);
}

bool ChildCommand::start() {
  if (running()) return false;
  auto* output = new OutputPipe(this);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output->GetWriteFD(), STDOUT_FILENO);
  // Nothing of the program's (its sockets, its listeners) stays open in the
  // command.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const char* const argv[] = {"sh", "-c", command_.c_str(), nullptr};
  pid_t child = -1;
  const int failed =
      posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    cnetworking << "ChildCommand: cannot start a child: " << failed << std::endl;
    delete output;
    return false;
  }
  output->closeWriteEnd();
  child_ = child;
  text_.clear();
  overflowed_ = false;
  output_ = output;
  manager_.AddConnection(output_);
  const int processFd = processDescriptor(child);
  if (processFd >= 0) {
    exitWatch_ = new ExitWatch(processFd, this);
    manager_.AddConnection(exitWatch_);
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
    finish(collect(child_));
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
  finish(collect(child_));
}

void ChildCommand::finish(int waitStatus) {
  releaseSockets();
  child_ = -1;
  const bool ok = waitStatus != kCommandFailed && WIFEXITED(waitStatus) &&
                  WEXITSTATUS(waitStatus) == 0 && !overflowed_;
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
}
