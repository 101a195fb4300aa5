// A value read from the output of a shell command, for readers served by the
// select loop. A read never runs the command on the loop: it starts a child
// (ChildCommand) and the reader is answered when the run ends, as the reader
// of a value fetched from a peer is. Reads that come while a run is under
// way share it, and a run that takes longer than kTimeLimitMs is ended and
// fails. A good value answers reads without a run for as long as the owner
// chose (Refresh). A failed run is tried again only after kRetryIntervalMs;
// meanwhile a read is answered at once with the last good value, or with the
// failure when there has been none.
#pragma once

#include <functional>
#include <string>

#include "ChildCommand.h"

class CommandReading {
 public:
  // The wait before a failed command is run again.
  static constexpr long long kRetryIntervalMs = 5000;
  // How long a good value that may change answers reads without a run: a
  // client that polls runs the command about once a second, not once a poll.
  static constexpr long long kFreshForMs = 1000;
  // The longest a run may take; its processes are then ended and the run
  // fails, so that no reader waits for ever on a command that hangs.
  static constexpr long long kTimeLimitMs = 30000;

  // What a read gets: a run is under way and its end will tell (kPending),
  // or value() now (kValue), or the failure now (kFailed).
  enum class Answer { kPending, kValue, kFailed };

  // Whether a good value is read again: by the first read after it has been
  // kFreshForMs old, or never (a value that stays while the program runs).
  enum class Refresh { kWhenStale, kKeepFirstGood };

  // Milliseconds of a clock that only goes forward.
  using Clock = std::function<long long()>;
  static long long monotonicMilliseconds();

  // How a reading keeps time and makes its children. The clock dates the
  // runs (freshness, retries); the time limit is kept by the loop in real
  // time. Tests step the clock and shorten the limit; the fuzz target makes
  // no processes.
  struct Means {
    Clock clock = monotonicMilliseconds;
    long long timeLimitMs = kTimeLimitMs;
    ChildCommand::Launcher* launcher = &ChildCommand::shell();
  };

  // Whether a run's output is a value; a run whose output is not counts as
  // failed.
  using Accepts = std::function<bool(const std::string& output)>;
  static bool anyOutput(const std::string&) { return true; }

  // ended is called at the end of each run, after value and failure are
  // brought up to date; it may read again.
  CommandReading(CSocketManager& manager, const std::string& command, Refresh refresh,
                 std::function<void()> ended, Accepts accepts = anyOutput);
  CommandReading(CSocketManager& manager, const std::string& command, Refresh refresh,
                 std::function<void()> ended, Accepts accepts, Means means);

  Answer read();
  // What a read answers now without starting anything: kValue while a good
  // value is kept, kFailed when the last run failed and none is kept,
  // otherwise kPending.
  Answer settled() const;
  bool hasValue() const { return hasValue_; }
  const std::string& value() const { return value_; }
  bool running() const { return run_.running(); }
  // Drops the kept value and the failure: the next read runs the command.
  void forget();

 private:
  void runEnded(bool ok, const std::string& output);
  void noteFailure();
  bool fresh() const;
  bool retryDue() const;

  Refresh refresh_;
  std::function<void()> ended_;
  Accepts accepts_;
  Clock clock_;
  long long timeLimitMs_;
  std::string value_;
  bool hasValue_ = false;
  long long valueAt_ = 0;
  bool failed_ = false;
  long long failedAt_ = 0;
  ChildCommand run_;
};
