// Variables whose value lives in shell commands. The command lines come from
// the program's own schema, never from a peer.
#pragma once

#include <string>

#include "CommandReading.h"
#include "QVInteger.h"
#include "QVPath.h"
#include "QVString.h"

class CSocketManager;

// Reads its value as the output of a command. The command never runs on the
// loop: a read (checkGet) starts it as a child whose output the manager's
// loop collects, and the variable's readers at path are told when the run
// ends, as the readers of a remote value are when it arrives: with a
// notification when it gave a value, with a time-out when it failed and
// there is no earlier value. Reads during a run share it; a failed command
// is run again only after CommandReading::kRetryIntervalMs, and until then a
// read answers the last good output (or the failure). get alone returns the
// last good output.
class QVSystemCommand : public QVString {
 public:
  QVSystemCommand(const std::string& command, const std::string& name, int flags,
                  const QVPath& path, CSocketManager& manager);
  ~QVSystemCommand() override;

  // 0 when a value is at hand now; -1 while a run is under way (its end
  // tells the readers) or when the command failed and gave no value yet.
  QVError checkGet() override;
  // A reader that waits for the value: one that comes while the command is
  // known to fail is told so at once.
  using QVString::subscribe;
  void subscribe(QVObserver& observer, bool block) override;

 private:
  void runEnded();
  void tellReadersOfFailure();

  QVPath path_;
  CommandReading reading_;
  // While the readers are told of a run's end, a read answers that end.
  bool tellingReaders_ = false;
  bool readerWaits_ = false;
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
