/*
 * Ties shell commands to variables. One class keeps the last output as its text: read() asks
 * reading_ for an answer and stores a value at hand, and when a run ends later, runEnded stores
 * the output and tells the observers. The other class starts its command on a non-zero write and
 * goes back to 0.
 */
#include "QVSystemCommand.h"

#include "AltSrc.h"
#include "dbstrm.h"

QVSystemCommand::QVSystemCommand(const std::string& command, const std::string& name, int flags,
                                 CSocketManager& manager, CommandReading::Refresh refresh,
                                 CommandReading::Means means, CommandReading::Accepts accepts)
    : QVString("", name, flags, 0, 0x7FFFFFFF),
      reading_(
          manager, command, refresh, [this] { runEnded(); }, std::move(accepts), std::move(means)) {
}

QVSystemCommand::~QVSystemCommand() {}

QVError QVSystemCommand::checkGet() {
  return read() == CommandReading::Answer::kValue ? QV_OK : QV_NOT_AVAILABLE;
}

void QVSystemCommand::subscribe(QVObserver&, bool block) {
  // A blocked subscriber starts nothing, because block is tested before the read.
  if (!block && read() == CommandReading::Answer::kFailed) tellFailure();
}

void QVSystemCommand::observeThrough(QVObservers* observers) { observers_ = observers; }

CommandReading::Answer QVSystemCommand::read() {
  const CommandReading::Answer answer = reading_.read();
  // The variable's own set, not the tree's: no checks and no notification.
  if (answer == CommandReading::Answer::kValue) QVString::set(reading_.value(), false);
  return answer;
}

void QVSystemCommand::runEnded() {
  if (reading_.settled() != CommandReading::Answer::kValue) {
    tellFailure();
    return;
  }
  // Stored before the observers are told, so one that reads on the notification gets the new
  // output.
  QVString::set(reading_.value(), false);
  if (observers_ != nullptr) observers_->tellValue(0);
}

void QVSystemCommand::tellFailure() {
  cqv << "QVSystemCommand: " << name() << " gave no value" << std::endl;
  if (observers_ != nullptr) observers_->tellFailure();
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
  // The command is spawned while the variable holds the written value, which drops to 0 before set
  // returns.
  value_ = value;
  SpawnSystemCommand(command_);
  value_ = 0;
  return QV_CHANGED;
}
