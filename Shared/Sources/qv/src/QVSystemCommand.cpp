#include "QVSystemCommand.h"

#include "AltSrc.h"
#include "QVTree.h"
#include "dbstrm.h"

QVSystemCommand::QVSystemCommand(const std::string& command, const std::string& name, int flags,
                                 const QVPath& path, CSocketManager& manager)
    : QVString("", name, flags, 0, 0x7FFFFFFF),
      path_(path),
      reading_(manager, command, CommandReading::Refresh::kEachRead, [this] { runEnded(); }) {}

QVSystemCommand::~QVSystemCommand() {}

QVError QVSystemCommand::checkGet() {
  const bool readerWaits = readerWaits_;
  readerWaits_ = false;
  const CommandReading::Answer answer = tellingReaders_ ? reading_.settled() : reading_.read();
  if (answer == CommandReading::Answer::kValue) {
    // The variable's own set, not the tree's: no checks and no notification.
    QVString::set(reading_.value(), false);
    return QV_OK;
  }
  if (answer == CommandReading::Answer::kFailed && readerWaits && !tellingReaders_) {
    tellReadersOfFailure();
  }
  return QV_NOT_AVAILABLE;
}

// The tree asks checkGet right after a subscription, with the new observer
// already listed.
void QVSystemCommand::subscribe(QVObserver&, bool block) {
  if (!block) readerWaits_ = true;
}

void QVSystemCommand::runEnded() {
  if (!theQVTree.exists(path_)) return;
  tellingReaders_ = true;
  if (reading_.settled() == CommandReading::Answer::kValue) {
    // A touch tells every observer, whether the text changed or not.
    theQVTree.touch(path_);
  } else {
    tellReadersOfFailure();
  }
  tellingReaders_ = false;
}

void QVSystemCommand::tellReadersOfFailure() {
  cqv << "QVSystemCommand: " << name() << " at " << path_ << " gave no value" << std::endl;
  theQVTree.getQV(path_).notifyTimeout(QV_NOT_AVAILABLE);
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
