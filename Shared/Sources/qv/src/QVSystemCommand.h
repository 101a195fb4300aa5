// Variables whose value lives in shell commands. The command lines come from
// the program's own schema, never from a peer.
#pragma once

#include <string>

#include "QVInteger.h"
#include "QVString.h"

// Reads its value as the output of a command: every checkGet runs the
// command and stores what it printed; get alone returns the last output.
class QVSystemCommand : public QVString {
 public:
  QVSystemCommand(const std::string& command, const std::string& name, int flags);
  ~QVSystemCommand() override;

  // 0 when the command ran and exited with status 0; the output is then the
  // value. -1 otherwise, the value left as it was.
  QVError checkGet() override;

 private:
  std::string command_;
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
