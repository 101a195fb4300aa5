// Child processes of the tests that run programs and stand-ins as a whole.
//
// - ChildProgram: the common part, a forked and executed command line that
//   can be signalled, waited for and stopped; stopped (SIGKILL) and reaped
//   when the object goes unless a subclass ends it more gently first.
// - StandInProcess: a stand-in script that takes command lines on its
//   standard input and reports one line per event on its standard output.
//   Ending its input ends it; it is killed when it does not end within 3 s.
// - ProgramProcess: a program under test with its standard output and error
//   in files of a folder and extra environment variables.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// "01 02 ff" for {1, 2, 0xFF}.
std::string hexText(const std::vector<uint8_t>& bytes);

// Variables set in a child before it runs its command line.
using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProgram {
 public:
  ChildProgram() = default;
  virtual ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // Sends the signal; false when nothing runs (a start that failed must never
  // turn into a signal to pid -1, every process).
  bool signal(int number) const;
  // True when the child ended within the time (at once when none runs). The
  // status is its exit code, or minus the signal that ended it.
  bool waitForExit(int timeoutMs, int* status = nullptr);
  // Sends the signal and reaps the child.
  void stop(int number = 9 /* SIGKILL */);

 protected:
  // Forks and runs argv (searched on the PATH); inChild runs first in the
  // child (redirections, environment).
  void launch(std::vector<std::string> argv, const std::function<void()>& inChild);

 private:
  pid_t pid_ = -1;
};

class StandInProcess : public ChildProgram {
 public:
  // Starts argv[0] with the arguments.
  explicit StandInProcess(std::vector<std::string> argv);
  ~StandInProcess() override;

  // True once the stand-in reported "ready ". A stand-in is a python script:
  // on a machine loaded at several times its cores, its start alone can take
  // many seconds, and the wait ends as soon as it is ready.
  static constexpr int kStartTimeoutMs = 30000;
  bool ready(int timeoutMs = kStartTimeoutMs);
  void command(const std::string& line);
  // The first report not taken yet that begins with the text, taken now;
  // empty when none came within the time.
  std::string take(const std::string& begin, int timeoutMs);
  // Every report so far (taken or not), after waiting up to the time for
  // more; the wait ends early when the stand-in ends.
  const std::vector<std::string>& lines(int timeoutMs = 0);

 private:
  bool readLines(int timeoutMs);

  int toStandIn_ = -1, fromStandIn_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
  bool ended_ = false;
};

class ProgramProcess : public ChildProgram {
 public:
  // The output files are <folder>/<name>.out and <folder>/<name>.err.
  ProgramProcess(std::string folder, std::string name);

  // Starts the command line with the environment added; the output files
  // start empty. A run still going is stopped first. lastInChild, when
  // given, runs in the child just before the program (the state its parent
  // leaves it in).
  void start(const std::vector<std::string>& argv, const Environment& environment = {},
             const std::function<void()>& lastInChild = {});
  std::string out() const;
  std::string err() const;
  // Waits until the text shows on standard output or standard error.
  bool outShows(const std::string& text, int timeoutMs) const;
  bool errShows(const std::string& text, int timeoutMs) const;

 private:
  std::string outFile_, errFile_;
};
