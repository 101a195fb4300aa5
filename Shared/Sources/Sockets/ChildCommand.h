// A shell command run as a child of the program whose standard output the
// select loop reads as it comes: the loop serves everything else while the
// command runs, and the owner hears of the run's end through its callback,
// called from the loop's dispatch.
//
// The child's output arrives on a pipe registered with the socket manager;
// its end is seen on a process descriptor registered beside it (readable
// once the child has exited), so the child is collected without a wait that
// could block. Where the kernel gives no process descriptor, the end of the
// output stands for the end of the child.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

class CSocketManager;

class ChildCommand {
 public:
  // Output kept of one run. A command that prints more is drained to its end
  // (it must not stall on a full pipe) and its run counts as failed.
  static constexpr size_t kOutputLimit = 65536;

  // ok: the command exited with status 0 within the output limit. output:
  // what it printed (at most kOutputLimit bytes), also when it failed. The
  // callback may start the next run.
  using Ended = std::function<void(bool ok, const std::string& output)>;

  // The command line is the owner's own, fixed text: no outside input.
  ChildCommand(CSocketManager& manager, const std::string& command, Ended ended);
  // A run still under way is stopped: its child is killed and collected.
  ~ChildCommand();

  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // Starts a run; false (and no callback) when one is under way or no child
  // could be made.
  bool start();
  bool running() const { return child_ > 0; }

 private:
  class OutputPipe;
  class ExitWatch;

  enum class Read { kMore, kNothing, kEnd };
  // One read of what the child has written, without waiting.
  Read readSome();
  // The pipe is readable.
  void takeOutput();
  // The child has exited: the rest of its output is taken, it is collected
  // and the run ends.
  void childExited();
  void finish(int waitStatus);
  // Takes the run's sockets out of the loop.
  void releaseSockets();

  CSocketManager& manager_;
  const std::string command_;
  Ended ended_;
  pid_t child_ = -1;
  OutputPipe* output_ = nullptr;
  ExitWatch* exitWatch_ = nullptr;
  std::string text_;
  bool overflowed_ = false;
};
