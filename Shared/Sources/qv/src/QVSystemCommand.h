// Variables whose value lives in shell commands. The command lines come from
// the program's own schema, never from a peer.
#pragma once

#include <string>

#include "CommandReading.h"
#include "QVInteger.h"
#include "QVString.h"

class CSocketManager;

// Reads its value as the output of a command. The command never runs on the
// loop: a read starts it as a child whose output the manager's loop
// collects, and the variable tells its observers (through the observable
// that keeps them) when the run ends, as the readers of a remote value are
// told when it arrives: a notification when it gave a value, a time-out
// when it failed and there is no earlier value. Reads during a run share it;
// a good value answers reads without a run as refresh says; a failed command
// is run again only after CommandReading::kRetryIntervalMs, and until then a
// read answers the last good output (or the failure). An output that accepts
// refuses counts as a failed run. get alone returns the last good output.
class QVSystemCommand : public QVString {
 public:
  QVSystemCommand(const std::string& command, const std::string& name, int flags,
                  CSocketManager& manager,
                  CommandReading::Refresh refresh = CommandReading::Refresh::kWhenStale,
                  CommandReading::Means means = {},
                  CommandReading::Accepts accepts = CommandReading::anyOutput);
  ~QVSystemCommand() override;

  // 0 when a value is at hand now; -1 while a run is under way (its end
  // tells the readers) or when the command failed and gave no value yet.
  QVError checkGet() override;
  // Every observer is a reader told of each run's end. One that waits for
  // the value (block false) starts a read; while the command is known to
  // fail, the observers are told so at once. A value at hand now is the
  // caller's to pass on (checkGet answers 0).
  using QVString::subscribe;
  void subscribe(QVObserver& observer, bool block) override;
  void observeThrough(QVObservers* observers) override;

 private:
  // A read: the value it gives is stored.
  CommandReading::Answer read();
  void runEnded();
  void tellFailure();

  CommandReading reading_;
  // Null while no observable wraps the variable: nobody is told.
  QVObservers* observers_ = nullptr;
};

// Starts its command when set to 1, without waiting for it; reads 0.
class QVAsyncSystemCommand : public QVInteger {
 public:
  QVAsyncSystemCommand(const std::string& command, const std::string& name);
  ~QVAsyncSystemCommand() override;

  using QVInteger::set;

  // 0 started (the value is back at 0 at once), 1 for 0 (nothing runs), or
  // the checkSet refusal.
  int set(int value, bool check) override;

 private:
  std::string command_;
};
