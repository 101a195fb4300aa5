/*
 * Follows a command's processes through a file of ids that the command itself appends to, and
 * through /proc. The waits check again every 10 ms up to a deadline, since a process in the file
 * need not be a child of the test and waitpid would not work for it. LeftoverProcesses reads the
 * same file on destruction.
 */
#include "CommandProcesses.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <utility>

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll(10);

std::vector<pid_t> readPids(const std::string& pidFile) {
  std::vector<pid_t> pids;
  std::ifstream file(pidFile);
  // A missing file gives an empty list, so callers can poll before the command has written
  // anything.
  for (long pid = 0; file >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}
}  // namespace

std::string hangingCommand(const std::string& pidFile) {
  const std::string file = "\"" + pidFile + "\"";
  // The single quotes leave $$ and $! to the inner sh; expanded outside, $$ would be the outer
  // shell's id.
  return "sh -c 'echo $$ >> " + file + "; sleep 600 & echo $! >> " + file + "; wait'";
}

std::vector<pid_t> notedPids(const std::string& pidFile, size_t count,
                             std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  std::vector<pid_t> pids = readPids(pidFile);
  while (pids.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    pids = readPids(pidFile);
  }
  return pids;
}

bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) state ...": the name may hold anything but the last ')'.
  const size_t nameEnd = line.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] == 'Z';
}

bool processesEnd(const std::vector<pid_t>& pids, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  // One deadline covers the whole list; it does not start afresh for each process.
  for (pid_t pid : pids) {
    while (!processEnded(pid)) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
  }
  return true;
}

LeftoverProcesses::LeftoverProcesses(std::string pidFile) : pidFile_(std::move(pidFile)) {}

LeftoverProcesses::~LeftoverProcesses() {
  for (pid_t child : children_) {
    // Not collected yet, so its number is still its own.
    if (waitpid(child, nullptr, WNOHANG) != 0) continue;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  for (pid_t pid : readPids(pidFile_)) {
    if (processEnded(pid)) continue;
    const pid_t group = getpgid(pid);
    // Killing the group also reaches members that the file does not name.
    if (group > 0 && group != getpgrp()) kill(-group, SIGKILL);
    kill(pid, SIGKILL);
  }
}

void LeftoverProcesses::addChild(pid_t child) { children_.push_back(child); }
