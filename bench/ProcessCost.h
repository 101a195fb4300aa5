// What a running process costs in processor time, measured side by side
// with a baseline process over the same windows of wall time: whatever else
// the machine does in a window weighs on both alike.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "SideBySide.h"

namespace processcost {

// A child process that runs body() and never returns; killed and reaped on
// destruction.
class BackgroundProcess {
 public:
  template <typename Body>
  explicit BackgroundProcess(Body body) {
    pid_ = fork();
    if (pid_ == 0) {
      body();
      _exit(0);
    }
  }
  ~BackgroundProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Processor milliseconds per second of wall time two processes use over the
// same window. The comparison asks for one side at a time: the first ask of
// a round measures the window for both, the second takes the figure kept.
class SameWindow {
 public:
  // window() runs while both are measured; false fails the round.
  SameWindow(pid_t subject, pid_t baseline, std::function<bool()> window)
      : pids_{subject, baseline}, window_(std::move(window)) {}
  double subject() { return take(kSubject); }
  double baseline() { return take(kBaseline); }

 private:
  static constexpr int kSubject = 0, kBaseline = 1;
  static constexpr double kMillisecondsPerSecond = 1e3;
  static constexpr double kFailedRound = -1.0;

  double take(int side) {
    if (!kept_[side]) measure();
    kept_[side] = false;
    return cost_[side];
  }
  void measure() {
    double before[2];
    for (int side : {kSubject, kBaseline})
      before[side] = sidebyside::processCpuSeconds(pids_[side]);
    bool passed = true;
    const double wall = sidebyside::secondsOf([&] { passed = window_(); });
    for (int side : {kSubject, kBaseline}) {
      const double used = sidebyside::processCpuSeconds(pids_[side]) - before[side];
      cost_[side] = passed ? kMillisecondsPerSecond * used / wall : kFailedRound;
      kept_[side] = true;
    }
  }

  pid_t pids_[2];
  std::function<bool()> window_;
  double cost_[2] = {};
  bool kept_[2] = {};
};

}  // namespace processcost
