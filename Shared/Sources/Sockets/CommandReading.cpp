/*
 * Answers each read from the outcome of earlier runs, or starts a new one. read() starts the child
 * and returns; runEnded() later records the outcome for the next read() or settled() and then
 * calls ended_. A failure leaves the last good value in place, so settled() prefers that value to
 * the failure.
 */
#include "CommandReading.h"

#include <time.h>

long long CommandReading::monotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CommandReading::CommandReading(CSocketManager& manager, const std::string& command, Refresh refresh,
                               std::function<void()> ended, Accepts accepts)
    : CommandReading(manager, command, refresh, std::move(ended), std::move(accepts), Means()) {}

CommandReading::CommandReading(CSocketManager& manager, const std::string& command, Refresh refresh,
                               std::function<void()> ended, Accepts accepts, Means means)
    : refresh_(refresh),
      ended_(std::move(ended)),
      accepts_(std::move(accepts)),
      clock_(std::move(means.clock)),
      timeLimitMs_(means.timeLimitMs),
      run_(
          manager, command, [this](bool ok, const std::string& output) { runEnded(ok, output); },
          *means.launcher) {}

CommandReading::Answer CommandReading::read() {
  // Tested first, so a read during a run gets kPending even when an older value is kept.
  if (run_.running()) return Answer::kPending;
  if (hasValue_ && fresh()) return Answer::kValue;
  if (failed_ && !retryDue()) return settled();
  if (!run_.start(timeLimitMs_)) {
    // A start that fails is dated like a failed run, so it also delays the next try.
    noteFailure();
    return settled();
  }
  return Answer::kPending;
}

CommandReading::Answer CommandReading::settled() const {
  if (hasValue_) return Answer::kValue;
  return failed_ ? Answer::kFailed : Answer::kPending;
}

// Does not stop a run under way, whose result is still recorded when it ends.
void CommandReading::forget() {
  hasValue_ = false;
  failed_ = false;
  value_.clear();
}

void CommandReading::runEnded(bool ok, const std::string& output) {
  if (ok && accepts_(output)) {
    value_ = output;
    hasValue_ = true;
    valueAt_ = clock_();
    failed_ = false;
  } else {
    noteFailure();
  }
  if (ended_) ended_();
}

void CommandReading::noteFailure() {
  failed_ = true;
  failedAt_ = clock_();
}

bool CommandReading::fresh() const {
  return refresh_ == Refresh::kKeepFirstGood || clock_() - valueAt_ < kFreshForMs;
}

// After a failure at 10000, reads start no run until 15000.
bool CommandReading::retryDue() const { return clock_() - failedAt_ >= kRetryIntervalMs; }
