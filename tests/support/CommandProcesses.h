// The processes of a command that a test runs: a command line that notes
// them as it hangs, whether they have ended, and their end however the test
// ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A command line that hangs: a shell that notes its own process id and then
// that of the sleeper it starts, one a line, in pidFile, and waits for the
// sleeper.
std::string hangingCommand(const std::string& pidFile);
// Waits until pidFile names count processes; their ids, or fewer after the
// time.
std::vector<pid_t> notedPids(const std::string& pidFile, size_t count,
                             std::chrono::milliseconds within);
// Whether the process has ended: it is gone, or it has exited and nobody has
// collected it yet.
bool processEnded(pid_t pid);
// Waits until every one has ended; false when one still runs after the time.
bool processesEnd(const std::vector<pid_t>& pids, std::chrono::milliseconds within);

// Ends, as it goes, what a test's commands left running: every process noted
// in pidFile (one id a line) that has not ended, with the process group it
// is in unless that is the test's own, and each child of the test given to
// it that has not been collected yet (it is ended and collected). A test that
// fails halfway leaves nothing behind to hold its output open, which would
// keep its runner waiting.
class LeftoverProcesses {
 public:
  explicit LeftoverProcesses(std::string pidFile);
  ~LeftoverProcesses();
  LeftoverProcesses(const LeftoverProcesses&) = delete;
  LeftoverProcesses& operator=(const LeftoverProcesses&) = delete;

  void addChild(pid_t child);

 private:
  std::string pidFile_;
  std::vector<pid_t> children_;
};
