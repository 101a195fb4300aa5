#include "QVSystemCommand.h"

#include "AltSrc.h"

QVSystemCommand::QVSystemCommand(const std::string& command, const std::string& name, int flags)
    : QVString("", name, flags, 0, 0x7FFFFFFF), command_(command) {}

QVSystemCommand::~QVSystemCommand() {}

// The variable's own set, not the tree's: no checks and no notification.
QVError QVSystemCommand::checkGet() {
  std::string output;
  if (ExecuteCommand(command_, output) != 0) return -1;
  QVString::set(output, false);
  return 0;
}

QVAsyncSystemCommand::QVAsyncSystemCommand(const std::string& command, const std::string& name)
    : QVInteger(0, name, 0, 1, 0, 1), command_(command) {}

QVAsyncSystemCommand::~QVAsyncSystemCommand() {}

// A result of 0 makes the tree notify the observers, who then read 0.
int QVAsyncSystemCommand::set(int value, bool check) {
  if (check) {
    QVError refused = checkSet(value);
    if (refused != 0) return refused;
  }
  if (value == 0) return QV_UNCHANGED;
  value_ = value;
  SpawnSystemCommand(command_);
  value_ = 0;
  return QV_CHANGED;
}
