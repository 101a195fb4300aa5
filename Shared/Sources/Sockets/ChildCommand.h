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
//
// Each run is a process group of its own, and none of its processes outlives
// the run: what the command left behind is ended when it exits, a run that
// passes its time limit is ended whole, and so is one still under way when
// its owner goes. Should the program itself die (a signal, a fatal report),
// the group learns of it and ends itself (see shell()).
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
  // A start without a time limit.
  static constexpr long long kNoTimeLimit = 0;

  // ok: the command exited with status 0 within the output limit and the
  // time limit. output: what it printed (at most kOutputLimit bytes), also
  // when it failed. The callback may start the next run.
  using Ended = std::function<void(bool ok, const std::string& output)>;

  // How a run's child is made, ended and collected: shell() for every
  // command of the program; a fuzz target's or test's stand-in makes no
  // process at all.
  class Launcher {
   public:
    virtual ~Launcher() = default;
    // Starts command with its standard output on output, a descriptor the
    // launcher neither keeps nor closes. id (above 0) names the child to end
    // and collect; exitFd is a close-on-exec descriptor that becomes
    // readable once the child has exited, which the run then owns, or -1
    // where there is none. False when no child could be made.
    virtual bool launch(const std::string& command, int output, pid_t& id, int& exitFd) = 0;
    // Ends every process of the child at once, without waiting; its exit
    // then shows as any exit does. The child may have exited already.
    virtual void end(pid_t id) = 0;
    // The child has exited (or waits until it has): ends whatever it left
    // behind and collects it. True when it exited with status 0.
    virtual bool collect(pid_t id) = 0;
  };

  // Runs each command line as a ShellChild that ends with the program: the
  // leader of a process group of its own, with a clean slate of signals and
  // descriptors. A group still there when the program dies, however it dies
  // (SIGKILL included), ends itself: its shell is told of the program's
  // death and kills the group.
  static Launcher& shell();

  // The command line is the owner's own, fixed text: no outside input.
  ChildCommand(CSocketManager& manager, const std::string& command, Ended ended,
               Launcher& launcher = shell());
  // A run still under way is ended and collected, without a callback.
  ~ChildCommand();

  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // Starts a run that is ended, and fails, once it has taken timeLimitMs
  // (measured by the loop's clock, CLOCK_MONOTONIC); false (and no callback)
  // when one is under way or no child could be made.
  bool start(long long timeLimitMs = kNoTimeLimit);
  bool running() const { return child_ > 0; }

 private:
  class OutputPipe;
  class ExitWatch;
  class RunLimit;

  enum class Read { kMore, kNothing, kEnd };
  // One read of what the child has written, without waiting.
  Read readSome();
  // The pipe is readable.
  void takeOutput();
  // The child has exited: the rest of its output is taken, it is collected
  // and the run ends.
  void childExited();
  // The run has taken its time: its processes are ended, and their exit
  // ends the run as a failure.
  void timeLimitPassed();
  void finish(bool exitedWithZero);
  // Takes the run's sockets out of the loop.
  void releaseSockets();

  CSocketManager& manager_;
  const std::string command_;
  Ended ended_;
  Launcher& launcher_;
  pid_t child_ = -1;
  OutputPipe* output_ = nullptr;
  ExitWatch* exitWatch_ = nullptr;
  RunLimit* limit_ = nullptr;
  std::string text_;
  bool overflowed_ = false;
  bool timedOut_ = false;
};
