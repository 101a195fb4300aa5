#include "QVSystemCommand.h"

#include <algorithm>

#include "AltSrc.h"
#include "QVObserver.h"
#include "dbstrm.h"

QVSystemCommand::QVSystemCommand(const std::string& command, const std::string& name, int flags,
                                 CSocketManager& manager, CommandReading::Refresh refresh,
                                 CommandReading::Means means)
    : QVString("", name, flags, 0, 0x7FFFFFFF),
      reading_(
          manager, command, refresh, [this] { runEnded(); }, CommandReading::anyOutput,
          std::move(means)) {}

QVSystemCommand::~QVSystemCommand() {}

QVError QVSystemCommand::checkGet() {
  return read() == CommandReading::Answer::kValue ? QV_OK : QV_NOT_AVAILABLE;
}

void QVSystemCommand::subscribe(QVObserver& observer, bool block) {
  if (std::find(readers_.begin(), readers_.end(), &observer) == readers_.end())
    readers_.push_back(&observer);
  if (!block && read() == CommandReading::Answer::kFailed) tellReadersOfFailure();
}

void QVSystemCommand::unsubscribe(QVObserver& observer) {
  readers_.erase(std::remove(readers_.begin(), readers_.end(), &observer), readers_.end());
}

CommandReading::Answer QVSystemCommand::read() {
  const CommandReading::Answer answer = reading_.read();
  // The variable's own set, not the tree's: no checks and no notification.
  if (answer == CommandReading::Answer::kValue) QVString::set(reading_.value(), false);
  return answer;
}

void QVSystemCommand::runEnded() {
  if (reading_.settled() == CommandReading::Answer::kValue) {
    QVString::set(reading_.value(), false);
    tellReaders(*this);
  } else {
    tellReadersOfFailure();
  }
}

// A reader may let go of its subscription, or another's, when it is told:
// one that has let go is not told.
void QVSystemCommand::tellReaders(QVBase& variable) {
  const std::vector<QVObserver*> readers(readers_);
  for (QVObserver* reader : readers) {
    if (std::find(readers_.begin(), readers_.end(), reader) != readers_.end())
      reader->notify(variable);
  }
}

void QVSystemCommand::tellReadersOfFailure() {
  cqv << "QVSystemCommand: " << name() << " gave no value" << std::endl;
  tellReaders(failure_);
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
